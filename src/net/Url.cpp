#include "net/Url.h"

#include <charconv>

#include "platform/Text.h"

namespace velmora::net {
namespace {

using platform::Find;

// 1-based position of the scheme's "://" text and its length; -1 when the
// address names neither http nor https.
struct Scheme {
    int at = -1;
    int length = 0;
};

// The scheme is the address's first word: "https://" or "http://" (in any
// case) after leading blanks. One further on, in the path or the query, is
// data (an item address may carry a return address in its query).
Scheme SchemeOf(std::string_view address) {
    const std::size_t lead = address.size() - platform::TrimLeftBlanks(address).size();
    const std::string start = platform::AsciiLower(address.substr(lead, 8));
    if (start.starts_with("https://")) return {int(lead) + 1, 8};
    if (start.starts_with("http://")) return {int(lead) + 1, 7};
    return {};
}

}  // namespace

bool UrlIsSecure(std::string_view address) {
    return SchemeOf(address).length == 8;
}

std::string UrlHost(std::string_view address, bool keepPort) {
    const Scheme scheme = SchemeOf(address);
    std::size_t start = scheme.at == -1 ? 0 : std::size_t(scheme.at - 1 + scheme.length);
    std::string_view rest = address.substr(start);
    std::string_view host = rest.substr(0, rest.find('/'));
    if (!keepPort) host = host.substr(0, host.find(':'));
    return platform::AsciiLower(host);
}

std::string UrlPath(std::string_view address) {
    // The host is looked for where UrlHost took it from: searched from the
    // start, a short host such as "h" would be found inside "http://".
    const Scheme scheme = SchemeOf(address);
    int hostAt =
        Find(address, UrlHost(address), scheme.at == -1 ? 1 : scheme.at + scheme.length, true);
    int slash = Find(address, "/", hostAt);
    if (slash == -1) return "/";
    return std::string(address.substr(std::size_t(slash - 1)));
}

int UrlPort(std::string_view address) {
    std::string host = UrlHost(address, true);
    std::size_t colon = host.find(':');
    if (colon == std::string::npos || colon + 1 == host.size()) {
        return UrlIsSecure(address) ? 443 : 80;
    }
    // The digits after the colon, as far as they go; none gives 0.
    int port = 0;
    const char* first = host.data() + colon + 1;
    std::from_chars(first, host.data() + host.size(), port);
    return port;
}

}  // namespace velmora::net
