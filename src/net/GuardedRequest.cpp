#include "net/GuardedRequest.h"

#include <utility>

#include "net/Url.h"
#include "platform/Gbk.h"

namespace velmora::net {
namespace {

thread_local FetchOutcome t_lastOutcome;

void SetOutcome(platform::TransferFailure failure, std::string error, long status = 0) {
    t_lastOutcome = {status, failure, std::move(error)};
}

void SetOutcome(platform::HttpTransferResult& result) {
    t_lastOutcome = {result.completed ? result.status : 0, result.failure, std::move(result.error),
                     result.curlCode, result.proxyStatus};
}

// The exchange a page fetch makes: a GET with the header lines a browser of
// the marketplace's own era sent, in that order.
platform::HttpTransferRequest PageExchange(std::string_view address, std::string object,
                                           int timeoutSeconds) {
    const bool secure = UrlIsSecure(address);
    const int port = UrlPort(address);
    std::string origin = (secure ? "https://" : "http://") + UrlHost(address);
    if (port != (secure ? 443 : 80)) origin += ":" + std::to_string(port);

    platform::HttpTransferRequest t;
    t.url = origin + object;
    t.requestTarget = std::move(object);
    t.headers = {
        kPageAccept,
        "Referer: " + std::string(address),
        "Accept-Language: zh-cn",
    };
    t.userAgent = kPageAgent;
    t.protocols = "http,https";
    t.redirectProtocols = "http,https";
    t.maxRedirects = 5;
    t.useCookieStore = true;
    t.totalTimeoutMs = (timeoutSeconds > 0 ? timeoutSeconds : kDefaultPageTimeoutSeconds) * 1000;
    t.heldByPause = false;
    return t;
}

}  // namespace

const FetchOutcome& LastFetchOutcome() {
    return t_lastOutcome;
}

platform::FetchCause FetchOutcome::Cause() const {
    platform::FetchCause cause;
    cause.failure = failure;
    cause.curlCode = curlCode;
    cause.status = status;
    cause.proxyStatus = proxyStatus;
    cause.cap = platform::kMaxResponseBytes;
    return cause;
}

std::string FetchFailureReason(const FetchOutcome& outcome, std::string_view host) {
    return platform::FetchCauseText(outcome.Cause(), host);
}

bool AnswerCutShort(const FetchOutcome& outcome) {
    return outcome.failure == platform::TransferFailure::Cut;
}

std::string GuardedRequest(std::string_view address, const GuardedRequestOptions& options) {
    using platform::TransferFailure;
    if (options.control && options.control->Cancelled()) {
        SetOutcome(TransferFailure::Cancelled, "cancelled");
        return {};
    }
    const int port = UrlPort(address);
    if (UrlHost(address).empty() || port <= 0 || port > 65535) {
        SetOutcome(TransferFailure::BadAddress, "the request could not be made");
        return {};
    }
    platform::HttpTransferResult result = platform::PerformHttpTransfer(
        PageExchange(address, UrlPath(address), options.timeoutSeconds), options.control);
    SetOutcome(result);
    return std::move(result.body);
}

}  // namespace velmora::net
