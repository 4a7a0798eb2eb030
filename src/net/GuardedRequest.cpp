/*
 * Makes one page request and records its outcome per thread. GuardedRequest refuses a cancelled
 * request or a malformed address itself. Otherwise PageRequest builds a transfer from the address
 * and options and hands it to platform::PerformHttpTransfer. Every GuardedRequest call overwrites
 * the thread's FetchOutcome, so a caller reads LastFetchOutcome right after its own call and
 * before another on that thread. FetchOutcome::Cause and FetchFailureReason turn that outcome into
 * text.
 */
#include "net/GuardedRequest.h"

#include <utility>
#include <vector>

#include "net/HeaderText.h"
#include "net/Url.h"
#include "platform/Text.h"

namespace velmora::net {
namespace {

// Thread-local, so threads fetching at the same time each see their own outcome.
thread_local FetchOutcome t_lastOutcome;

void SetOutcome(platform::TransferFailure failure, std::string error) {
    t_lastOutcome = FetchOutcome{};
    t_lastOutcome.failure = failure;
    t_lastOutcome.error = std::move(error);
}

void SetOutcome(platform::HttpTransferResult& result) {
    // The status counts only for a completed transfer, else 0; error and proxy are moved out of
    // the result, the body is not.
    t_lastOutcome = {result.completed ? result.status : 0, result.failure, std::move(result.error),
                     std::move(result.proxy), result.curlCode, result.proxyStatus};
}

// The page request's header lines: its own, each unless the caller's extra
// lines hold one of that name, then the extra lines.
std::vector<std::string> PageHeaderLines(std::string_view address, const RequestOptions& o,
                                         bool posting) {
    using platform::Contains;
    const std::string& extra = o.extraHeaders;
    std::vector<std::string> lines;
    // A caller's line of the same name replaces the default one; Content-Length is always set from
    // the body when posting.
    if (!Contains(extra, "Accept: ", true)) lines.emplace_back(kPageAccept);
    if (!Contains(extra, "Referer: ", true)) {
        lines.push_back("Referer: " + std::string(o.referrer.empty() ? address : o.referrer));
    }
    if (!Contains(extra, "Accept-Language: ", true)) lines.emplace_back("Accept-Language: zh-cn");
    if (posting && !o.body.empty()) {
        if (!Contains(extra, "Content-Type: ", true)) {
            lines.emplace_back("Content-Type: application/x-www-form-urlencoded");
        }
        lines.push_back("Content-Length: " + std::to_string(o.body.size()));
    }
    for (std::string& line : SplitHeaderLines(extra)) lines.push_back(std::move(line));
    return lines;
}

// A text counts when something is left of it without blanks.
std::string Given(const std::string& text) {
    return platform::RemoveBlanks(text).empty() ? std::string() : text;
}

}  // namespace

platform::HttpTransferResult PageRequest(std::string_view address, const RequestOptions& o) {
    const std::string method = platform::AsciiLower(o.method);
    // An empty method passes and is handed on as given; any method other than get or post fails
    // before a transfer is made.
    if (!method.empty() && method != "get" && method != "post") {
        return {.failure = platform::TransferFailure::Other, .error = "method not sent: " + o.method};
    }
    const bool secure = UrlIsSecure(address);
    const int port = UrlPort(address);
    std::string origin = (secure ? "https://" : "http://") + UrlHost(address);
    if (port != (secure ? 443 : 80)) origin += ":" + std::to_string(port);
    std::string object = UrlPath(address);

    platform::HttpTransferRequest t;
    t.url = origin + object;
    t.requestTarget = std::move(object);
    t.method = o.method;
    t.body = method == "post" ? o.body : std::string();
    t.headers = PageHeaderLines(address, o, method == "post");
    const bool hasCookie = !platform::TrimBlanks(o.cookie).empty();
    if (hasCookie) t.cookie = o.cookie;
    // Without a cookie text, the transfer falls back to the cookie store.
    t.useCookieStore = o.useCookieStore || !hasCookie;
    t.userAgent = kPageAgent;
    t.userName = Given(o.userName);
    t.password = Given(o.password);
    t.proxy = Given(o.proxy);
    t.proxyUser = o.proxyUser;
    t.proxyPassword = o.proxyUser.empty() ? std::string() : o.proxyPassword;
    t.protocols = "http,https";
    t.redirectProtocols = "http,https";
    t.maxRedirects = 5;
    // A timeout of zero or less takes kDefaultPageTimeoutSeconds.
    t.totalTimeoutMs = (o.timeoutSeconds > 0 ? o.timeoutSeconds : kDefaultPageTimeoutSeconds) * 1000;
    t.heldByPause = false;
    return platform::PerformHttpTransfer(t, o.control);
}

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
    cause.proxy = proxy;
    return cause;
}

std::string FetchFailureReason(const FetchOutcome& outcome, std::string_view host) {
    return platform::FetchCauseText(outcome.Cause(), host);
}

bool AnswerCutShort(const FetchOutcome& outcome) {
    return outcome.failure == platform::TransferFailure::Cut;
}

std::string GuardedRequest(std::string_view address, const RequestOptions& options) {
    using platform::TransferFailure;
    if (options.control && options.control->Cancelled()) {
        SetOutcome(TransferFailure::Cancelled, "cancelled");
        return {};
    }
    const int port = UrlPort(address);
    // A missing host or a port outside 1..65535 ends the call without a transfer and returns an
    // empty text.
    if (UrlHost(address).empty() || port <= 0 || port > 65535) {
        SetOutcome(TransferFailure::BadAddress, "the request could not be made");
        return {};
    }
    platform::HttpTransferResult result = PageRequest(address, options);
    if (result.completed) {
        // Headers and cookies are handed out only for a completed transfer; the cookie list is
        // cleared first, so it holds only this answer's cookies.
        if (options.headersOut) *options.headersOut = result.headers;
        if (options.cookiesOut) {
            options.cookiesOut->clear();
            MergeCookies(result.headers, *options.cookiesOut);
        }
    }
    SetOutcome(result);
    return std::move(result.body);
}

}  // namespace velmora::net
