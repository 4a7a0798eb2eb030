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

std::string FetchFailureReason(const FetchOutcome& outcome) {
    using platform::Gbk;
    using platform::TransferFailure;
    static const std::pair<TransferFailure, const char*> kReasons[] = {
        {TransferFailure::Refused, "连接被拒绝"},
        {TransferFailure::Unresolved, "找不到服务器"},
        {TransferFailure::TimedOut, "读取超时"},
        {TransferFailure::Certificate, "证书验证失败，网站的证书不受信任"},
        {TransferFailure::Cancelled, "已取消"},
        {TransferFailure::Cut, "连接中断，回答不完整"},
    };
    if (outcome.failure == TransferFailure::ProxyUnreachable) {
        // Named by scheme, host and port: the log-on stays out of the log.
        return Gbk("代理服务器无法连接（") + platform::ProxyShownName(platform::ProcessProxy()) +
               Gbk("）");
    }
    if (outcome.failure == TransferFailure::None) {
        return Gbk("服务器返回状态 ") + std::to_string(outcome.status);
    }
    for (const auto& [failure, text] : kReasons) {
        if (failure == outcome.failure) return Gbk(text);
    }
    return Gbk("网络错误：") + outcome.error;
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
        SetOutcome(TransferFailure::Other, "the request could not be made");
        return {};
    }
    platform::HttpTransferResult result = platform::PerformHttpTransfer(
        PageExchange(address, UrlPath(address), options.timeoutSeconds), options.control);
    SetOutcome(result.failure, std::move(result.error), result.completed ? result.status : 0);
    return std::move(result.body);
}

}  // namespace velmora::net
