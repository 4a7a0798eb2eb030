#include "openplatform/Gateway.h"

#include <mutex>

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

}  // namespace velmora::openplatform
