#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "platform/TransferControl.h"

// One HTTP exchange on libcurl, shared by the page fetch, the scripted request
// and the picture fetch. Callers describe the request in full (header lines in
// the order they go out); the exchange runs on the calling thread and can be
// cancelled or paused from another one through a TransferControl.
namespace velmora::platform {

// No response body is held beyond this; a larger one makes the exchange fail.
// Real gateway answers and pages are well under 1 MB; five workers' answers
// at this size, with the copies made on their way in and one of them worked
// on, stay under 512 MB.
inline constexpr std::size_t kMaxResponseBytes = std::size_t(16) * 1024 * 1024;

struct HttpTransferRequest {
    std::string url;            // absolute; blanks are sent as %20
    std::string requestTarget;  // sent verbatim on the first hop instead of the url's path
    // Empty or "GET": a GET. "POST" (or another method with a body): the
    // body is sent. Any other method goes out as it is spelt.
    std::string method;
    std::string body;
    // "Name: value" lines in the order they go out; "Name:" keeps the
    // client's own line of that name out of the request. The client adds
    // Host, Authorization, User-Agent and the Cookie line before them.
    std::vector<std::string> headers;
    std::string cookie;                      // the Cookie line's text, sent as it is
    std::string userAgent;                   // empty: no User-Agent line
    std::string userName, password;          // server log-on, sent as HTTP Basic
    // A proxy for this request alone ("[scheme://][user[:password]@]host[:port]"),
    // used in place of the process's; its log-on may also come in proxyUser
    // and proxyPassword.
    std::string proxy{};
    std::string proxyUser, proxyPassword;
    std::string protocols = "http";          // schemes the address may use
    std::string redirectProtocols = "http";  // schemes a redirect may lead to
    int maxRedirects = 0;                    // 0: redirects are not followed
    bool refuseHttpsToHttp = false;          // a redirect from https to http fails
    bool useCookieStore = false;             // the process-wide cookie store takes part
    // Each 0 means no limit. The connect time-out bounds making a
    // connection (name lookup included) and nothing else: a kept connection
    // is there already.
    int connectTimeoutMs = 0;
    int idleTimeoutMs = 0;  // longest silence once the request is on its way
    int totalTimeoutMs = 0;
    std::size_t maxBodyBytes = kMaxResponseBytes;
    // The control's pause holds the transfer; without it only its cancel
    // counts.
    bool heldByPause = true;
};

// Why an exchange brought no whole response, in the terms a seller is told.
enum class TransferFailure {
    None,        // a whole response arrived (any status)
    Refused,     // nobody listens at that address and port
    Unresolved,  // the host name is unknown
    TimedOut,
    Certificate,  // the server's certificate did not verify
    Cancelled,
    Cut,               // the answer broke off: fewer bytes than announced, a dropped connection
    ProxyUnreachable,  // the proxy refused the connection or cannot be found
    HttpsToHttp,       // a redirect would have left https for plain http
    TooLarge,          // the body went over the request's cap
    NotAFile,          // a file: address that names no regular file
    BadAddress,        // no host, or a port outside 1..65535: nothing was sent
    Other,             // curlCode says which
};

struct HttpTransferResult {
    bool completed = false;  // a whole response arrived (any status)
    bool facilityMissing = false;
    TransferFailure failure = TransferFailure::None;
    long status = 0;
    // Raw header block of the last response: status line and header lines,
    // each ending in CR LF, then the empty line.
    std::string headers{};
    std::string body{};  // empty unless completed
    // libcurl's CURLcode of the exchange that failed (0: libcurl reported
    // none), kept so the cause is told by its code, never by its English text
    // (platform/FailureText.h).
    int curlCode = 0;
    // The proxy's status when it answered the tunnel request (CONNECT) with
    // a refusal, such as 407; 0 otherwise.
    long proxyStatus = 0;
    std::string error{};  // libcurl's own words, for tests and diagnostics only
    // The proxy the exchange went through, as ProxyShownName gives it;
    // empty when it went straight to the server.
    std::string proxy{};
};

HttpTransferResult PerformHttpTransfer(const HttpTransferRequest& request,
                                       TransferControl* control = nullptr);

// https is always verified: the peer's certificate against the system's CA
// store and the host name against the certificate. A PEM file of further CA
// certificates, trusted in addition, can be named for every later transfer
// of the process (empty: none).
void SetExtraCaFile(std::string_view path);
std::string ExtraCaFile();

// The proxy every later transfer of the process goes through:
// "[scheme://][user[:password]@]host[:port]" with the scheme http, https,
// socks5 or socks5h (none means http); the log-on ends at the last "@", so
// it may hold "/" and "@". A proxy named here (or for one request) carries
// every request, whatever no_proxy says. Empty: no proxy of the program's
// own, and libcurl reads http_proxy, https_proxy and no_proxy from the
// environment as usual.
void SetProcessProxy(std::string_view proxy);
std::string ProcessProxy();
// True for an address SetProcessProxy takes: a known scheme (or none) and a
// host.
bool IsProxyAddress(std::string_view proxy);
// The proxy as it may be shown or logged: scheme, host and port, never the
// user or password, whatever characters they hold.
std::string ProxyShownName(std::string_view proxy);

// Blanks become %20; nothing else is touched.
std::string EncodeBlanks(std::string_view address);

// Empties the process-wide cookie store of the page fetches (tests).
void ClearCookieStore();

// Makes every later transfer fail as if no HTTP facility could be set up, so
// the front end's message for that case can be exercised.
void SimulateMissingHttpFacility(bool missing);

}  // namespace velmora::platform
