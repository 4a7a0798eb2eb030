/*
 * Classifies gateway error answers and keeps the process-wide gateway host behind a mutex.
 * ClassifyGatewayError first looks at msg, then at the trimmed code, then at the sub-code.
 * SetGatewayHost and GatewayHost share one lazily built HostSetting, and GatewayOrigin turns the
 * stored host into a scheme-prefixed origin.
 */
#include "openplatform/Gateway.h"

#include <algorithm>
#include <mutex>

#include "platform/Text.h"

namespace velmora::openplatform {
namespace {

struct HostSetting {
    std::mutex mutex;
    // Starts as the default host, so GatewayHost gives a usable value before any SetGatewayHost.
    std::string host{kDefaultGatewayHost};
};

// Built on first use, so a static initialiser elsewhere may already read it.
HostSetting& Setting() {
    static HostSetting setting;
    return setting;
}

}  // namespace

GatewayError ClassifyGatewayError(std::string_view code, std::string_view msg,
                                  std::string_view subCode, std::string_view subMsg) {
    GatewayError error;
    // An empty msg means no error whatever the code says, so kind stays None and banSeconds stays
    // -1.
    if (msg.empty()) return error;
    const std::string c = platform::TrimBlanks(code);
    if (c == "7") {
        error.kind = GatewayErrorKind::CallLimited;
        // The first number of sub_msg; bans of many hours are seen, so the
        // digits are capped rather than allowed to overflow.
        std::size_t at = subMsg.find_first_of("0123456789");
        if (at != std::string_view::npos) {
            long long seconds = 0;
            // The loop stops at the first non-digit. "last for 2 more seconds" gives 2, while a
            // run of twelve nines stops growing at the cap, which also keeps seconds*10 within
            // long long.
            for (; at < subMsg.size() && subMsg[at] >= '0' && subMsg[at] <= '9'; ++at) {
                seconds = std::min<long long>(seconds * 10 + (subMsg[at] - '0'), 1'000'000'000);
            }
            error.banSeconds = seconds;
        }
        return error;
    }
    // This only matters for code 15. An item-gone sub-code under another code falls through to
    // KeyRefused or Other.
    const bool itemGone =
        subCode.starts_with("isv.item-is-delete") || subCode.ends_with(":ITEM_NOT_FOUND");
    if (c == "15") {
        error.kind = itemGone ? GatewayErrorKind::ItemGone : GatewayErrorKind::PassingTrouble;
        return error;
    }
    // The permission sub-code refuses the key whatever the code, but only after codes 7 and 15
    // have been tested.
    if (c == "25" || c == "29" || subCode == "isv.invalid-permission") {
        error.kind = GatewayErrorKind::KeyRefused;
        return error;
    }
    error.kind = GatewayErrorKind::Other;
    return error;
}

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
    // The host is copied out under the lock once, so the origin comes from a single setting even
    // if another thread changes it meanwhile.
    std::string host = GatewayHost();
    const std::string lower = platform::AsciiLower(host);
    for (std::string_view scheme : {"http://", "https://"}) {
        if (std::string_view(lower).starts_with(scheme)) {
            std::string origin = std::string(scheme) + host.substr(scheme.size());
            while (origin.size() > scheme.size() && origin.back() == '/') origin.pop_back();
            return origin;
        }
    }
    // A host without a scheme gets http and is otherwise returned as stored.
    return "http://" + host;
}

}  // namespace velmora::openplatform
