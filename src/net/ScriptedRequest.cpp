#include "net/ScriptedRequest.h"

#include "net/TextBetween.h"
#include "platform/Gbk.h"
#include "platform/Host.h"
#include "platform/HttpTransfer.h"

namespace velmora::net {

std::string ScriptedRequest(std::string_view address, std::string_view method,
                            std::string_view body, std::string_view cookie, std::string* cookiesOut,
                            std::string_view proxy, int timeoutSeconds, std::string_view proxyUser,
                            std::string_view proxyPassword, std::string_view referrer,
                            int totalTimeoutMs) {
    platform::HttpTransferRequest t;
    t.url = address;
    t.method = method.empty() ? std::string("GET") : std::string(method);
    t.body = body;
    t.sendBody = !body.empty();
    t.headers = {
        "Referrer: " + std::string(referrer.empty() ? address : referrer),
        "Accept: image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, "
        "application/x-shockwave-flash, application/vnd.ms-excel, "
        "application/vnd.ms-powerpoint, application/msword, */*",
        "Accept-Language: zh-cn",
        "Content-Type: application/x-www-form-urlencoded",
    };
    if (!cookie.empty()) t.headers.push_back("Cookie: " + std::string(cookie));
    t.userAgent = kScriptedAgent;
    if (!proxy.empty()) {
        t.proxy = proxy;
        if (!proxyUser.empty()) {
            t.proxyUser = proxyUser;
            t.proxyPassword = proxyPassword;
        }
    }
    t.protocols = "http,https,file";
    t.redirectProtocols = "http,https";
    t.maxRedirects = 10;
    int ms = timeoutSeconds == 0 ? 15000 : timeoutSeconds * 1000;
    t.connectTimeoutMs = ms;
    t.idleTimeoutMs = ms;
    t.totalTimeoutMs = totalTimeoutMs;

    platform::HttpTransferResult result = platform::PerformHttpTransfer(t);
    if (result.facilityMissing) {
        static const std::string message = platform::Gbk("系统不支持本操作");
        static const std::string title = platform::Gbk("提示");
        platform::CurrentHost().ShowMessage(message, title);
        return {};
    }
    if (cookiesOut && result.completed) MergeCookies(result.headers, *cookiesOut);
    return std::move(result.body);
}

}  // namespace velmora::net
