#include "net/ScriptedRequest.h"

#include "net/TextBetween.h"
#include "platform/Files.h"
#include "platform/Gbk.h"
#include "platform/Host.h"
#include "platform/HttpTransfer.h"
#include "platform/Text.h"

namespace velmora::net {
namespace {

platform::HttpTransferResult Exchange(std::string_view address,
                                      const ScriptedRequestOptions& options) {
    platform::HttpTransferRequest t;
    // A file:// address arrives percent-encoded in the system's own bytes
    // (app::ServiceAddress), so it goes out as it is.
    t.url = std::string(address);
    t.method = options.method.empty() ? std::string("GET") : options.method;
    t.body = options.body;
    t.sendBody = !options.body.empty();
    t.headers = {
        "Referrer: " + std::string(options.referrer.empty() ? address : options.referrer),
        "Accept: image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, "
        "application/x-shockwave-flash, application/vnd.ms-excel, "
        "application/vnd.ms-powerpoint, application/msword, */*",
        "Accept-Language: zh-cn",
        "Content-Type: application/x-www-form-urlencoded",
    };
    if (!options.cookie.empty()) t.headers.push_back("Cookie: " + options.cookie);
    t.userAgent = kScriptedAgent;
    if (!options.proxy.empty()) {
        t.proxy = options.proxy;
        if (!options.proxyUser.empty()) {
            t.proxyUser = options.proxyUser;
            t.proxyPassword = options.proxyPassword;
        }
    }
    t.protocols = "http,https,file";
    t.redirectProtocols = "http,https";
    t.maxRedirects = 10;
    int ms = options.timeoutSeconds == 0 ? 15000 : options.timeoutSeconds * 1000;
    t.connectTimeoutMs = ms;
    t.idleTimeoutMs = ms;
    t.totalTimeoutMs = options.totalTimeoutMs;

    platform::HttpTransferResult result = platform::PerformHttpTransfer(t);
    if (result.facilityMissing) {
        static const std::string message = platform::Gbk("系统不支持本操作");
        static const std::string title = platform::Gbk("提示");
        platform::CurrentHost().ShowMessage(message, title);
    }
    return result;
}

}  // namespace

std::string ScriptedRequest(std::string_view address, std::string_view method,
                            std::string_view body, std::string_view cookie, std::string* cookiesOut,
                            std::string_view proxy, int timeoutSeconds, std::string_view proxyUser,
                            std::string_view proxyPassword, std::string_view referrer) {
    return ScriptedRequest(address, {.method = std::string(method),
                                     .body = std::string(body),
                                     .cookie = std::string(cookie),
                                     .referrer = std::string(referrer),
                                     .proxy = std::string(proxy),
                                     .proxyUser = std::string(proxyUser),
                                     .proxyPassword = std::string(proxyPassword),
                                     .timeoutSeconds = timeoutSeconds,
                                     .cookiesOut = cookiesOut});
}

std::string ScriptedRequest(std::string_view address, const ScriptedRequestOptions& options) {
    platform::HttpTransferResult result = Exchange(address, options);
    if (result.facilityMissing) return {};
    if (options.cookiesOut && result.completed) MergeCookies(result.headers, *options.cookiesOut);
    return std::move(result.body);
}

ScriptedAnswer ScriptedGet(std::string_view address, int timeoutSeconds) {
    platform::HttpTransferResult result = Exchange(address, {.timeoutSeconds = timeoutSeconds});
    ScriptedAnswer answer;
    answer.received = result.completed;
    answer.status = result.status;
    answer.body = std::move(result.body);
    if (!result.completed) {
        answer.error = std::move(result.error);
        answer.failure = result.failure;
    }
    return answer;
}

}  // namespace velmora::net
