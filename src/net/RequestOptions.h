#pragma once

#include <string>

#include "platform/TransferControl.h"

// What a caller may ask of a page, gateway or scripted request besides the
// address. Every field defaults to "not asked for", so a caller names only
// what it needs: GuardedRequest(address, {.timeoutSeconds = 2, .control = &c}).
namespace velmora::net {

// The longest a whole scripted exchange may take.
inline constexpr int kScriptedTotalTimeoutMs = 60'000;

struct RequestOptions {
    // Empty means GET. A page request sends GET and POST only (compared in
    // any case, sent as given); any other method is not sent at all.
    std::string method{};
    // The entity of a POST.
    std::string body{};
    // Sent unchanged as the Cookie line when it is not blank.
    std::string cookie{};
    // When given, the cookies the answer sets (name=value pairs joined by
    // "; "): a page request puts them here in place of what it held, a
    // scripted request appends them. Left alone when no answer came.
    std::string* cookiesOut = nullptr;
    // "host:port" or a whole proxy address; every request of this call goes
    // through it, in place of the program's proxy and whatever the
    // environment's no_proxy says.
    std::string proxy{};
    // A page request: the whole fetch, 0 or less -> 90 s. A scripted
    // request: each phase (connecting, every silence), 0 -> 15 s.
    int timeoutSeconds = 0;
    // Header lines, each ending in CR LF, sent after the routine's own
    // lines; a page request leaves out its own Accept, Referer,
    // Accept-Language or Content-Type line when these hold one.
    std::string extraHeaders{};
    // Server log-on, sent as HTTP Basic when not blank.
    std::string userName{};
    std::string password{};
    // When given, the answer's raw header block (status line and header
    // lines, each ending in CR LF). Left alone when no answer came.
    std::string* headersOut = nullptr;
    // A page request with a cookie text of its own keeps the process's
    // cookie store out of the exchange unless this is set.
    bool useCookieStore = false;
    // The proxy's log-on; only with a proxy, the password only with a user.
    std::string proxyUser{};
    std::string proxyPassword{};
    // A scripted request's "Referrer" and a page request's "Referer"; empty
    // means the address itself.
    std::string referrer{};
    // Cancelling it ends the request at once with an empty result (a
    // request asked for after the cancel does not even connect). Its pause
    // does not hold a request.
    platform::TransferControl* control = nullptr;
    // A scripted request ends after this whatever its phases, so a server
    // that trickles one byte at a time cannot hold start-up forever.
    int totalTimeoutMs = kScriptedTotalTimeoutMs;
};

}  // namespace velmora::net
