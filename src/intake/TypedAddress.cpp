#include "intake/TypedAddress.h"

#include "platform/Text.h"

namespace velmora::intake {
namespace {

constexpr std::string_view kSchemes[] = {"http://", "https://"};

// Length of the scheme prefix ("http://" or "https://", any case); 0 for none.
std::size_t SchemeLength(std::string_view address) {
    const std::string lower = platform::AsciiLower(address.substr(0, 8));
    for (std::string_view scheme : kSchemes) {
        if (std::string_view(lower).starts_with(scheme)) return scheme.size();
    }
    return 0;
}

}  // namespace

std::string CleanAddress(std::string_view typed) {
    std::string address = platform::TrimBlanks(typed);
    // A browser never sends the fragment; page parameters appended after it
    // would be lost with it.
    if (const std::size_t hash = address.find('#'); hash != std::string::npos) {
        address.erase(hash);
    }
    std::size_t schemeLength = SchemeLength(address);
    if (schemeLength == 0) {
        // With no path or query, end is npos, so the whole text is the host candidate and any
        // "://" lies before it.
        const std::size_t end = address.find_first_of("/?");
        // Another scheme (ftp://, file://) is left for the fetch to refuse.
        if (address.find("://") != std::string::npos && address.find("://") < end) {
            return address;
        }
        const std::string_view host = std::string_view(address).substr(0, end);
        const bool hostLike = !host.empty() && host.front() != ':' &&
                              host.find_first_not_of("-.:_[]0123456789abcdefghijklmnopqrstuvwxyz"
                                                     "ABCDEFGHIJKLMNOPQRSTUVWXYZ") ==
                                  std::string_view::npos;
        if (!hostLike) return address;
        address.insert(0, "http://");
        schemeLength = 7;
    }
    std::size_t hostEnd = address.find_first_of("/?", schemeLength);
    if (hostEnd == std::string::npos) hostEnd = address.size();
    // The scheme and host are lower-cased together; the path and query keep their case.
    std::string host = platform::AsciiLower(address.substr(0, hostEnd));
    if (host.size() > schemeLength && host.back() == ':') host.pop_back();  // empty port
    std::string rest = address.substr(hostEnd);
    if (!rest.starts_with("/")) rest.insert(0, "/");
    return host + rest;
}

std::string AddressScheme(std::string_view address) {
    return SchemeLength(address) == 8 ? "https" : "http";
}

std::string AddressHost(std::string_view address) {
    const std::size_t start = SchemeLength(address);
    if (start == 0) return {};
    // Without a slash after the host, everything from the host on is taken.
    return platform::TrimBlanks(address.substr(start, address.find('/', start) - start));
}

std::optional<std::string> QueryValue(std::string_view address, std::string_view name) {
    const std::size_t question = address.find('?');
    if (question == std::string_view::npos) return std::nullopt;
    std::string_view query = address.substr(question + 1);
    query = query.substr(0, query.find('#'));
    const std::string wanted = platform::AsciiLower(name);
    std::size_t pos = 0;
    // The <= lets a trailing empty pair be looked at; pos then passes the size and ends the loop.
    // Example: "?a=1&ID= 7 " with name "id" gives "7".
    while (pos <= query.size()) {
        std::size_t amp = query.find('&', pos);
        if (amp == std::string_view::npos) amp = query.size();
        const std::string_view pair = query.substr(pos, amp - pos);
        const std::size_t eq = pair.find('=');
        if (eq != std::string_view::npos && platform::AsciiLower(pair.substr(0, eq)) == wanted) {
            return platform::TrimBlanks(pair.substr(eq + 1));
        }
        pos = amp + 1;
    }
    return std::nullopt;
}

}  // namespace velmora::intake
