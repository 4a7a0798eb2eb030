#pragma once

#include <string>
#include <string_view>

#include "net/RequestOptions.h"
#include "platform/FailureText.h"
#include "platform/HttpTransfer.h"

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

// The page request: one exchange as the browser of the marketplace's own era
// made it, on the calling thread. Method GET (empty) or POST, in any case;
// header lines: Accept, Referer (the referrer, or the address) and
// Accept-Language unless the extra lines hold one of that name, for a POST
// with a body Content-Type (unless given) and Content-Length, then the extra
// lines. The Cookie line carries the cookie text when it is not blank. The
// process's cookie store takes part (its cookies sent, the answer's kept)
// unless a cookie text is given without useCookieStore. Another method is
// not sent: the result has no answer.
platform::HttpTransferResult PageRequest(std::string_view address, const RequestOptions& options);

// The body of the answer, whatever its status; empty when no whole answer
// came (refused, time-out, cancelled, cut short, over the size cap, a
// redirect to another scheme than http or https). On an answer,
// options.headersOut receives the raw header block and options.cookiesOut
// the cookies the answer set (empty when it set none).
//
// An address's scheme is its first word: "http://" or "https://" after
// leading blanks, in any case; without one it is plain http. The request
// target is the address from the first "/" after the host, sent as it is
// (fragment included). A redirect to another host carries neither the
// Referer, nor the cookie text, nor the log-on.
std::string GuardedRequest(std::string_view address, const RequestOptions& options = {});

// How the last GuardedRequest of the calling thread ended, kept per thread
// as the system's last-error value is: the answer's status (0 when no whole
// answer came) and otherwise why not. Callers that tell a seller why a page
// could not be read look here; the body alone cannot say it.
struct FetchOutcome {
    long status = 0;
    platform::TransferFailure failure = platform::TransferFailure::None;
    std::string error;
    // The proxy the fetch went through (no log-on); empty when none.
    std::string proxy;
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
