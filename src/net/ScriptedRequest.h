#pragma once

#include <string>
#include <string_view>

#include "net/RequestOptions.h"
#include "platform/FailureText.h"
#include "platform/HttpTransfer.h"

// One synchronous exchange on the calling thread; used at start-up for the
// credential document, which holds secrets. http and https addresses, and
// file:// for a local document; a redirect may lead to http or https only,
// and never from https down to http.
namespace velmora::net {

inline constexpr const char* kScriptedAgent =
    "Mozilla/4.0 (compatible; Win32; WinHttp.WinHttpRequest.5)";

// Method (empty: GET, otherwise as given) and body sent as given. Header
// lines: Referrer (the referrer, or the address), Accept, Accept-Language,
// Content-Type: application/x-www-form-urlencoded (always), Cookie (when the
// cookie text is not empty), then the extra lines. A proxy, when given,
// carries the request, with its log-on when a proxy user is given. The
// time-out applies to each phase; the whole exchange ends after
// totalTimeoutMs. A redirect from https to plain http is refused.
//
// Returns the body exactly as received, whatever the status; empty when
// nothing was received. options.cookiesOut, when given, has the cookies the
// answer set appended; options.headersOut receives the raw header block. A
// file:// address that is not a regular file (a FIFO, a device) gives nothing
// at once. When no HTTP facility can be set up, the front end shows
// "系统不支持本操作".
std::string ScriptedRequest(std::string_view address, const RequestOptions& options = {});

// The same GET, telling also whether an answer came and, when none did, why.
struct ScriptedAnswer {
    bool received = false;  // a whole answer arrived (any status)
    long status = 0;
    std::string body;
    std::string error;  // the transfer's reason when nothing was received
    platform::TransferFailure failure = platform::TransferFailure::None;
    std::string proxy;  // the proxy it went through (no log-on); empty when none
    platform::FetchCause cause;  // the transfer's code and status, for the seller's words
};
// timeoutSeconds as in ScriptedRequest.
ScriptedAnswer ScriptedGet(std::string_view address, int timeoutSeconds = 0);

}  // namespace velmora::net
