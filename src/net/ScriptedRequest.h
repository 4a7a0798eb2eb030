#pragma once

#include <string>
#include <string_view>

// One synchronous exchange on the calling thread; used at start-up for the
// credential document. http and https addresses, and file:// for a local
// document; a redirect may lead to http or https only.
namespace velmora::net {

inline constexpr const char* kScriptedAgent =
    "Mozilla/4.0 (compatible; Win32; WinHttp.WinHttpRequest.5)";

// Returns the body exactly as received, whatever the status; empty when
// nothing was received. timeoutSeconds 0 means 15 s; the time-out applies to
// each phase (connecting, then every silence while sending or receiving).
// Whatever the phases, the whole exchange ends after totalTimeoutMs, so a
// server that trickles one byte at a time cannot hold start-up forever.
// A file:// address that is not a regular file (a FIFO, a device) gives
// nothing at once. cookiesOut, when given, gets the answer's cookies
// appended. When no HTTP facility can be set up, the front end shows
// "系统不支持本操作".
inline constexpr int kScriptedTotalTimeoutMs = 60'000;

std::string ScriptedRequest(std::string_view address, std::string_view method = {},
                            std::string_view body = {}, std::string_view cookie = {},
                            std::string* cookiesOut = nullptr, std::string_view proxy = {},
                            int timeoutSeconds = 0, std::string_view proxyUser = {},
                            std::string_view proxyPassword = {}, std::string_view referrer = {},
                            int totalTimeoutMs = kScriptedTotalTimeoutMs);

}  // namespace velmora::net
