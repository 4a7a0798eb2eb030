#pragma once

#include <string>
#include <string_view>

#include "platform/HttpTransfer.h"

// One synchronous exchange on the calling thread; used at start-up for the
// credential document. http and https addresses, and file:// for a local
// document; a redirect may lead to http or https only.
namespace velmora::net {

inline constexpr const char* kScriptedAgent =
    "Mozilla/4.0 (compatible; Win32; WinHttp.WinHttpRequest.5)";

// The longest a whole scripted exchange may take.
inline constexpr int kScriptedTotalTimeoutMs = 60'000;

// What a scripted request may set besides its address; a caller names only
// the fields it needs (every member has an initializer, so a designated list
// may leave any of them out): ScriptedRequest(address, {.timeoutSeconds = 2}).
struct ScriptedRequestOptions {
    // What is sent.
    std::string method{};  // empty means GET
    std::string body{};
    std::string cookie{};
    std::string referrer{};  // empty: the address itself
    // The way there.
    std::string proxy{};
    std::string proxyUser{};
    std::string proxyPassword{};
    // 0 means 15 s; the time-out applies to each phase (connecting, then
    // every silence while sending or receiving).
    int timeoutSeconds = 0;
    // Whatever the phases, the whole exchange ends after this, so a server
    // that trickles one byte at a time cannot hold start-up forever.
    int totalTimeoutMs = kScriptedTotalTimeoutMs;
    // When given, gets the answer's cookies appended.
    std::string* cookiesOut = nullptr;
};

// Returns the body exactly as received, whatever the status; empty when
// nothing was received. A file:// address that is not a regular file (a
// FIFO, a device) gives nothing at once. When no HTTP facility can be set up,
// the front end shows "系统不支持本操作".
std::string ScriptedRequest(std::string_view address, const ScriptedRequestOptions& options);

// The same with every option in its place.
std::string ScriptedRequest(std::string_view address, std::string_view method = {},
                            std::string_view body = {}, std::string_view cookie = {},
                            std::string* cookiesOut = nullptr, std::string_view proxy = {},
                            int timeoutSeconds = 0, std::string_view proxyUser = {},
                            std::string_view proxyPassword = {}, std::string_view referrer = {});

// A GET of `address` as ScriptedRequest makes it with its defaults, telling
// also whether an answer came and, when none did, why.
struct ScriptedAnswer {
    bool received = false;  // a whole answer arrived (any status)
    long status = 0;
    std::string body;
    std::string error;  // the transfer's reason when nothing was received
    platform::TransferFailure failure = platform::TransferFailure::None;
};
// timeoutSeconds as in ScriptedRequest.
ScriptedAnswer ScriptedGet(std::string_view address, int timeoutSeconds = 0);

}  // namespace velmora::net
