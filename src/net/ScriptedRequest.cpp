#include "net/ScriptedRequest.h"

#include "net/GuardedRequest.h"
#include "platform/Files.h"
#include "platform/Gbk.h"
#include "platform/Host.h"
#include "platform/Text.h"

namespace velmora::net {
namespace {

platform::HttpTransferResult Exchange(std::string_view address,
                                      const ScriptedRequestOptions& options) {
    platform::HttpTransferRequest t;
    // A file:// address arrives percent-encoded in the system's own bytes
    // (app::ServiceAddress), so it goes out as it is.
    t.url = std::string(address);
    // The scripting object's lines, Content-Type included although nothing
    // is posted.
    t.headers = {
        "Referrer: " + std::string(address),
        kPageAccept,
        "Accept-Language: zh-cn",
        "Content-Type: application/x-www-form-urlencoded",
    };
    t.userAgent = kScriptedAgent;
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

std::string ScriptedRequest(std::string_view address, const ScriptedRequestOptions& options) {
    return std::move(Exchange(address, options).body);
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
        answer.cause = platform::CauseOf(result, platform::kMaxResponseBytes);
    }
    return answer;
}

}  // namespace velmora::net
