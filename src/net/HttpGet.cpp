#include "net/HttpGet.h"

#include "net/GuardedRequest.h"
#include "platform/HttpTransfer.h"

namespace velmora::net {

std::string HttpGet(std::string_view address, const HttpGetOptions& options) {
    platform::HttpTransferRequest t;
    t.url = address;
    t.userAgent = kPageAgent;
    t.protocols = "http,https";
    t.redirectProtocols = "http,https";
    t.maxRedirects = 5;
    t.connectTimeoutMs = options.connectTimeoutMs;
    t.totalTimeoutMs = options.totalTimeoutMs;
    t.maxBodyBytes = options.maxBodyBytes;
    platform::HttpTransferResult result = platform::PerformHttpTransfer(t, options.control);
    // An error page kept as a picture would pass for a good download.
    if (!result.completed || result.status < 200 || result.status > 299) return {};
    return std::move(result.body);
}

}  // namespace velmora::net
