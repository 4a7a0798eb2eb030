#pragma once

#include <string>
#include <string_view>

#include "platform/FailureText.h"
#include "platform/HttpTransfer.h"
#include "platform/TransferControl.h"

// Every web page and open platform answer is fetched here, on the calling
// thread, through the same pooled exchange as the pictures. The guard is the
// time-out: a server that never answers cannot hold the caller longer.
namespace velmora::net {

inline constexpr const char* kPageAgent = "Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.0)";
inline constexpr int kDefaultPageTimeoutSeconds = 90;
// The Accept line of the browser (and of its scripting object) whose
// requests the pages and the credential document are used to.
inline constexpr const char* kPageAccept =
    "Accept: image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, "
    "application/x-shockwave-flash, application/vnd.ms-excel, "
    "application/vnd.ms-powerpoint, application/msword, */*";

// A caller names only what it needs: GuardedRequest(address, {.control = &c}).
struct GuardedRequestOptions {
    // The whole fetch, redirects included; <= 0 means 90 seconds.
    int timeoutSeconds = 0;
    // Cancelling it ends the fetch at once (a fetch asked for after the
    // cancel does not even connect) with an empty result. Its pause does not
    // hold a page: a worker waiting for its answer is already held elsewhere.
    platform::TransferControl* control = nullptr;
};

// The body of the answer, whatever its status; empty when no whole answer
// came (refused, time-out, cancelled, cut short, over the size cap, a
// redirect to another scheme than http or https).
//
// An address without "http://" or "https://" is taken as plain http; the
// request target is the address from the first "/" after the host, sent as
// it is (fragment included). Cookies the answers set are kept for the
// process and sent back to their host.
std::string GuardedRequest(std::string_view address, const GuardedRequestOptions& options = {});

// How the last GuardedRequest of the calling thread ended, kept per thread
// as the system's last-error value is: the answer's status (0 when no whole
// answer came) and otherwise why not. Callers that tell a seller why a page
// could not be read look here; the body alone cannot say it.
struct FetchOutcome {
    long status = 0;
    platform::TransferFailure failure = platform::TransferFailure::None;
    std::string error;
    int curlCode = 0;
    long proxyStatus = 0;
    // A whole answer with a 2xx status came.
    bool Fetched() const { return status >= 200 && status <= 299; }
    platform::FetchCause Cause() const;
};
const FetchOutcome& LastFetchOutcome();

// Why a fetch brought no usable answer, as the seller reads it (GBK), from
// the one table of causes (platform::FetchCauseText): the transfer's failure
// ("连接被拒绝", "证书验证失败，网站的证书不受信任", …), followed by `host` when
// given, or, when a whole answer came, its status.
std::string FetchFailureReason(const FetchOutcome& outcome, std::string_view host = {});

// The answer began but broke off: fewer bytes than announced, or the
// connection dropped while it came.
bool AnswerCutShort(const FetchOutcome& outcome);

}  // namespace velmora::net
