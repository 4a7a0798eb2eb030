/*
 * Builds the addresses of signed gateway calls. The caller's parameters are joined by the fixed
 * call parameters and a timestamp, sorted by name, and stripped of empty entries. The surviving
 * pairs then feed two strings at once: the text to be signed and the query. The signature is the
 * upper-case MD5 hex of secret, name/value pairs and secret again, and it is appended last as
 * sign. BuildItemGetUrl only fills in the item call's method and field list, and the origin is
 * read from the shared gateway setting at the moment of building.
 */
#include "openplatform/ApiClient.h"

#include <cctype>
#include <cstdio>
#include <utility>

#include "openplatform/Gateway.h"
#include "platform/Md5.h"

namespace velmora::openplatform {

std::string ApiClient::BuildItemGetUrl(std::string_view itemId, std::string_view appKey,
                                       std::string_view appSecret) {
    // The item call adds only its own two parameters; BuildSignedUrl supplies every common one.
    RequestParameters parameters{{"fields", std::string(kItemGetFields)},
                                 {"num_iid", std::string(itemId)}};
    // The session is passed empty, so the empty-value filter drops it from both the query and the
    // signed text.
    return BuildSignedUrl(appKey, appSecret, "", kDefaultFormat, kDefaultSignMethod, kItemGetMethod,
                          std::move(parameters));
}

std::string ApiClient::BuildSignedUrl(std::string_view appKey, std::string_view appSecret,
                                      std::string_view session, std::string_view format,
                                      std::string_view signMethod, std::string_view apiMethod,
                                      RequestParameters parameters) {
    // Without a key or a secret no signature can be made, so "" tells the caller there is nothing
    // to request.
    if (appKey.empty() || appSecret.empty()) return {};
    if (format.empty()) format = kDefaultFormat;
    if (signMethod.empty()) signMethod = kDefaultSignMethod;

    // The common parameters go after the caller's; their position does not matter, because
    // everything is sorted next.
    parameters.push_back({"app_key", std::string(appKey)});
    parameters.push_back({"format", std::string(format)});
    parameters.push_back({"sign_method", std::string(signMethod)});
    parameters.push_back({"v", std::string(kApiVersion)});
    parameters.push_back({"method", std::string(apiMethod)});
    parameters.push_back({"session", std::string(session)});
    parameters.push_back({"timestamp", RequestTimestamp()});
    // Sorting must come before the signed text and the query are built, because the gateway
    // recomputes the signature over the name-sorted pairs.
    SortParameters(parameters);
    // Walking backwards keeps the indexes of entries not yet visited valid while erasing.
    for (auto i = parameters.size(); i-- > 0;) {
        if (parameters[i].name.empty() || parameters[i].value.empty())
            parameters.erase(parameters.begin() + static_cast<std::ptrdiff_t>(i));
    }

    // The signed text has no separators: with pairs a=1, b=2 and secret S it reads "Sa1b2S".
    std::string base(appSecret);
    std::string query;
    for (const auto& p : parameters) {
        base += p.name;
        base += p.value;
        if (!query.empty()) query += '&';
        query += p.name;
        query += '=';
        query += p.value;
    }
    base += appSecret;

    std::string sign = platform::Md5Hex(base);
    // The cast to unsigned char keeps toupper defined for any byte value.
    for (char& c : sign) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));

    // The sign pair is appended after the query and is not part of the signed text.
    return GatewayOrigin() + std::string(kGatewayPath) + "?" + query + "&sign=" + sign;
}

void ApiClient::SortParameters(RequestParameters& parameters) {
    // A plain exchange sort: a call has a handful of parameters, and with
    // distinct names any correct sort gives the same signed order.
    const auto n = parameters.size();
    // Each outer pass leaves the smallest remaining name at position i, so n entries take n(n-1)/2
    // comparisons.
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t j = i + 1; j < n; ++j) {
            // char_traits<char> compares as unsigned char, as the gateway does.
            if (std::string_view(parameters[i].name) > std::string_view(parameters[j].name))
                std::swap(parameters[i], parameters[j]);
        }
    }
}

std::string ApiClient::RequestTimestamp() {
    // Reads the clock once and formats the reading through the overload below, which takes any
    // LocalTime.
    return RequestTimestamp(platform::Clock::Now());
}

std::string ApiClient::RequestTimestamp(const platform::LocalTime& t) {
    char text[64];
    // Each field except the year is zero-padded to two digits; snprintf truncates into the 64-byte
    // buffer rather than overrunning it.
    std::snprintf(text, sizeof text, "%d-%02d-%02d %02d:%02d:%02d", t.year, t.month, t.day, t.hour,
                  t.minute, t.second);
    return text;
}

}  // namespace velmora::openplatform
