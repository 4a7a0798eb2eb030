#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/HttpTransfer.h"

// Our stand-in for the Windows Internet functions the page request is built
// on: a session, a connection and a request handle, the exchange, reading the
// body in pieces, the raw header block and the process-wide cookie store.
//
// Handles are plain numbers that are never reused within a process, so
// closing a stale handle is harmless. Closing a handle from any thread
// cancels an exchange that is blocked in HttpSendRequest at once; closing a
// session or connection also cancels the exchanges of its requests.
namespace velmora::platform {

using InternetHandle = std::uint64_t;  // 0: no handle

inline constexpr std::uint32_t kInternetOpenTypeDirect = 1;
inline constexpr std::uint32_t kInternetOpenTypeProxy = 3;
inline constexpr int kInternetServiceHttp = 3;
inline constexpr std::uint32_t kInternetFlagReload = 0x80000000u;
inline constexpr std::uint32_t kInternetFlagNoCookies = 0x00080000u;
inline constexpr std::uint32_t kInternetFlagSecure = 0x00800000u;  // https
inline constexpr std::uint32_t kHttpQueryRawHeadersCrlf = 22;

// proxyList is used with kInternetOpenTypeProxy: "http=host:port" (several
// entries separated by blanks; an entry without "=" serves every scheme).
InternetHandle InternetOpen(std::string_view agent, std::uint32_t accessType,
                            std::string_view proxyList);
// Empty user name and password mean none. Only kInternetServiceHttp exists.
InternetHandle InternetConnect(InternetHandle session, std::string_view host, int port,
                               std::string_view user, std::string_view password, int service);
// An empty method means GET. Plain HTTP, or https with kInternetFlagSecure;
// redirects may move between the two, at most 5 times.
InternetHandle HttpOpenRequest(InternetHandle connection, std::string_view method,
                               std::string_view object, std::string_view version,
                               std::uint32_t flags);
// Lines ending in CR LF; they go out before the lines given to HttpSendRequest.
bool HttpAddRequestHeaders(InternetHandle request, std::string_view headers);
// Runs the whole exchange; false when it failed or was cancelled.
bool HttpSendRequest(InternetHandle request, std::string_view headers, std::string_view body);
// Up to `size` bytes of the body; *read is 0 at the end.
bool InternetReadFile(InternetHandle request, char* buffer, std::uint32_t size,
                      std::uint32_t* read);
// Only kHttpQueryRawHeadersCrlf. When the block does not fit, nothing is
// copied, false is returned and *length tells the size needed.
bool HttpQueryInfo(InternetHandle request, std::uint32_t level, char* buffer,
                   std::uint32_t* length);
// data: the value, optionally followed by "; path=...", "; domain=...",
// "; expires=..." and "; secure".
// How the exchange of a request ended: the status of the answer (0 when no
// whole answer came) and, when none came, why. False for an unknown handle.
bool HttpQueryOutcome(InternetHandle request, long* status, TransferFailure* failure,
                      std::string* error);
bool InternetSetCookie(std::string_view url, std::string_view name, std::string_view data);
bool InternetCloseHandle(InternetHandle handle);

// Handles not closed yet, for leak checks.
std::size_t OpenInternetHandleCount();

}  // namespace velmora::platform
