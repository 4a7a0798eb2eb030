#pragma once

#include <string>
#include <string_view>

#include "platform/FailureText.h"
#include "platform/HttpTransfer.h"

// One synchronous exchange on the calling thread; used at start-up for the
// credential document. http and https addresses, and file:// for a local
// document; a redirect may lead to http or https only.
namespace velmora::net {

inline constexpr const char* kScriptedAgent =
    "Mozilla/4.0 (compatible; Win32; WinHttp.WinHttpRequest.5)";

// The longest a whole scripted exchange may take.
inline constexpr int kScriptedTotalTimeoutMs = 60'000;

// A caller names only what it needs: ScriptedRequest(address, {.timeoutSeconds = 2}).
struct ScriptedRequestOptions {
    // 0 means 15 s; the time-out applies to each phase (connecting, then
    // every silence while sending or receiving).
    int timeoutSeconds = 0;
    // Whatever the phases, the whole exchange ends after this, so a server
    // that trickles one byte at a time cannot hold start-up forever.
    int totalTimeoutMs = kScriptedTotalTimeoutMs;
};

// Returns the body exactly as received, whatever the status; empty when
// nothing was received. A file:// address that is not a regular file (a
// FIFO, a device) gives nothing at once. When no HTTP facility can be set up,
// the front end shows "系统不支持本操作".
std::string ScriptedRequest(std::string_view address, const ScriptedRequestOptions& options = {});

// The same GET, telling also whether an answer came and, when none did, why.
struct ScriptedAnswer {
    bool received = false;  // a whole answer arrived (any status)
    long status = 0;
    std::string body;
    std::string error;  // the transfer's reason when nothing was received
    platform::TransferFailure failure = platform::TransferFailure::None;
    platform::FetchCause cause;  // the transfer's code and status, for the seller's words
};
// timeoutSeconds as in ScriptedRequest.
ScriptedAnswer ScriptedGet(std::string_view address, int timeoutSeconds = 0);

}  // namespace velmora::net
