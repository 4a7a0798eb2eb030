#include "openplatform/Gateway.h"

#include <mutex>

#include "platform/Text.h"

namespace velmora::openplatform {
namespace {

struct HostSetting {
    std::mutex mutex;
    std::string host{kDefaultGatewayHost};
};

// Built on first use, so a static initialiser elsewhere may already read it.
HostSetting& Setting() {
    static HostSetting setting;
    return setting;
}

}  // namespace

void SetGatewayHost(std::string_view host) {
    HostSetting& s = Setting();
    std::lock_guard lock(s.mutex);
    s.host = host.empty() ? std::string(kDefaultGatewayHost) : std::string(host);
}

std::string GatewayHost() {
    HostSetting& s = Setting();
    std::lock_guard lock(s.mutex);
    return s.host;
}

std::string GatewayOrigin() {
    std::string host = GatewayHost();
    const std::string lower = platform::AsciiLower(host);
    for (std::string_view scheme : {"http://", "https://"}) {
        if (std::string_view(lower).starts_with(scheme)) {
            std::string origin = std::string(scheme) + host.substr(scheme.size());
            while (origin.size() > scheme.size() && origin.back() == '/') origin.pop_back();
            return origin;
        }
    }
    return "http://" + host;
}

}  // namespace velmora::openplatform
