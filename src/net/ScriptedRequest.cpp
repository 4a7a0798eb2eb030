/*
 * Performs the scripted exchange synchronously through platform::PerformHttpTransfer. Exchange
 * builds the transfer's headers, limits and proxy from RequestOptions, and copies the headers and
 * cookies out only when a whole answer came. ScriptedRequest keeps just the body, while
 * ScriptedGet also reports why nothing came.
 */
#include "net/ScriptedRequest.h"

#include "net/GuardedRequest.h"
#include "net/HeaderText.h"
#include "platform/Files.h"
#include "platform/Gbk.h"
#include "platform/Host.h"
#include "platform/Text.h"

namespace velmora::net {
namespace {

platform::HttpTransferResult Exchange(std::string_view address, const RequestOptions& o) {
    platform::HttpTransferRequest t;
    // A file:// address arrives percent-encoded in the system's own bytes
    // (app::ServiceAddress), so it goes out as it is.
    t.url = std::string(address);
    t.method = o.method.empty() ? "GET" : o.method;
    t.body = o.body;
    // The scripting object's lines, Content-Type included whatever the method.
    t.headers = {
        "Referrer: " + std::string(o.referrer.empty() ? address : o.referrer),
        kPageAccept,
        "Accept-Language: zh-cn",
        "Content-Type: application/x-www-form-urlencoded",
    };
    if (!o.cookie.empty()) t.headers.push_back("Cookie: " + o.cookie);
    // The extra lines follow the fixed ones; SplitHeaderLines drops their line ends and any empty
    // lines.
    for (std::string& line : SplitHeaderLines(o.extraHeaders)) t.headers.push_back(std::move(line));
    t.userAgent = kScriptedAgent;
    t.userName = o.userName;
    t.password = o.password;
    t.proxy = o.proxy;
    t.proxyUser = o.proxy.empty() ? std::string() : o.proxyUser;
    // The user goes only with a proxy and the password only with a user, so a proxy password alone
    // is never sent.
    t.proxyPassword = t.proxyUser.empty() ? std::string() : o.proxyPassword;
    t.protocols = "http,https,file";
    t.redirectProtocols = "http,https";
    t.maxRedirects = 10;
    t.refuseHttpsToHttp = true;
    // One value serves for connecting and for each silence: 0 gives 15000 ms and 2 gives 2000 ms.
    // The whole exchange is limited separately by totalTimeoutMs.
    int ms = o.timeoutSeconds == 0 ? 15000 : o.timeoutSeconds * 1000;
    t.connectTimeoutMs = ms;
    t.idleTimeoutMs = ms;
    t.totalTimeoutMs = o.totalTimeoutMs;

    platform::HttpTransferResult result = platform::PerformHttpTransfer(t, o.control);
    if (result.facilityMissing) {
        // These are static, so each text is converted to GBK only once per process.
        static const std::string message = platform::Gbk("系统不支持本操作");
        static const std::string title = platform::Gbk("提示");
        platform::CurrentHost().ShowMessage(message, title);
    }
    if (result.completed && o.headersOut) *o.headersOut = result.headers;
    // MergeCookies appends, so cookies already in *cookiesOut stay in front.
    if (result.completed && o.cookiesOut) MergeCookies(result.headers, *o.cookiesOut);
    return result;
}

}  // namespace

std::string ScriptedRequest(std::string_view address, const RequestOptions& options) {
    return std::move(Exchange(address, options).body);
}

ScriptedAnswer ScriptedGet(std::string_view address, int timeoutSeconds) {
    platform::HttpTransferResult r = Exchange(address, {.timeoutSeconds = timeoutSeconds});
    if (r.completed) return {true, r.status, std::move(r.body), {}, {}, {}, {}};
    // The cause is worked out only when no whole answer came, measured against
    // platform::kMaxResponseBytes.
    platform::FetchCause cause = platform::CauseOf(r, platform::kMaxResponseBytes);
    return {false, r.status, {}, std::move(r.error), r.failure, std::move(r.proxy), std::move(cause)};
}

}  // namespace velmora::net
