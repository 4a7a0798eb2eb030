#include "net/Url.h"

#include <charconv>

#include "platform/Text.h"

namespace velmora::net {

using platform::Find;

std::string UrlHost(std::string_view address, bool keepPort) {
    int scheme = Find(address, "http://");
    std::size_t start = scheme == -1 ? 0 : std::size_t(scheme - 1) + 7;
    std::string_view rest = address.substr(start);
    std::string_view host = rest.substr(0, rest.find('/'));
    if (!keepPort) host = host.substr(0, host.find(':'));
    return platform::AsciiLower(host);
}

std::string UrlPath(std::string_view address) {
    // The host is looked for where UrlHost took it from: searched from the
    // start, a short host such as "h" would be found inside "http://".
    int scheme = Find(address, "http://");
    int hostAt = Find(address, UrlHost(address), scheme == -1 ? 1 : scheme + 7, true);
    int slash = Find(address, "/", hostAt);
    if (slash == -1) return "/";
    return std::string(address.substr(std::size_t(slash - 1)));
}

int UrlPort(std::string_view address) {
    std::string host = UrlHost(address, true);
    std::size_t colon = host.find(':');
    if (colon == std::string::npos) return 80;
    // The digits after the colon, as far as they go; none gives 0.
    int port = 0;
    const char* first = host.data() + colon + 1;
    std::from_chars(first, host.data() + host.size(), port);
    return port;
}

}  // namespace velmora::net
