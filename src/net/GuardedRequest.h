#pragma once

#include <string>
#include <string_view>

#include "platform/HttpTransfer.h"
#include "platform/TransferControl.h"

// Every web page and open platform answer is fetched here: a PageRequest runs
// on a worker thread of its own, and the caller waits for it with a time-out
// so that a server that never answers cannot hold it longer than that.
namespace velmora::net {

// What a guarded request may set besides its address; a caller names only
// the fields it needs (every member has an initializer, so a designated list
// may leave any of them out):
//   GuardedRequest(address, {.timeoutSeconds = 2, .control = &control})
struct GuardedRequestOptions {
    // What is sent.
    std::string method{};  // empty means GET
    std::string body{};
    std::string cookie{};
    std::string extraHeaders{};
    // The process cookie store takes part even when `cookie` is given, and
    // keeps the answer's cookies.
    bool useCookieStore = false;
    // The way there.
    std::string proxy{};
    std::string userName{};  // server log-on
    std::string password{};
    // How long to wait.
    int timeoutSeconds = 0;  // <= 0 means 90 seconds
    // The wait keeps handing the front end its events (Host::PumpEvents),
    // and each time there were some the time-out starts again.
    bool pumpMessages = false;
    // Ends the wait as soon as it is cancelled (also before the fetch
    // starts), exactly as the time-out does: the exchange is cut and the
    // result is empty. Its pause does not hold a page fetch.
    platform::TransferControl* control = nullptr;
    // What comes back besides the body, when given: the answer's cookies and
    // its raw header text, on success only.
    std::string* cookiesOut = nullptr;
    std::string* headersOut = nullptr;
};

// Returns the response body; empty on time-out, on failure and when the
// worker produced no result.
//
// At the time-out the worker's published handles are closed, which ends its
// exchange, and the worker is left to finish on its own; it never touches
// the caller's variables afterwards.
std::string GuardedRequest(std::string_view address, const GuardedRequestOptions& options);

// The same with every option in its place, for a caller that has them all
// at hand.
std::string GuardedRequest(std::string_view address, std::string_view method = {},
                           std::string_view body = {}, std::string_view cookie = {},
                           std::string* cookiesOut = nullptr, std::string_view proxy = {},
                           int timeoutSeconds = 0, bool pumpMessages = false,
                           std::string_view extraHeaders = {}, std::string_view userName = {},
                           std::string_view password = {}, std::string* headersOut = nullptr,
                           bool useCookieStore = false,
                           platform::TransferControl* control = nullptr);

// How the last GuardedRequest of the calling thread ended, kept per thread
// as the system's last-error value is: the answer's status (0 when no whole
// answer came) and otherwise why not. Callers that tell a seller why a page
// could not be read look here; the body alone cannot say it.
struct FetchOutcome {
    long status = 0;
    platform::TransferFailure failure = platform::TransferFailure::None;
    std::string error;
    // A whole answer with a 2xx status came.
    bool Fetched() const { return status >= 200 && status <= 299; }
};
const FetchOutcome& LastFetchOutcome();

// Why a fetch brought no usable answer, as the seller reads it (GBK): the
// transfer's failure ("连接被拒绝", "证书验证失败，网站的证书不受信任", …) or,
// when a whole answer came, its status.
std::string FetchFailureReason(const FetchOutcome& outcome);

// The answer began but broke off: fewer bytes than announced, or the
// connection dropped while it came.
bool AnswerCutShort(const FetchOutcome& outcome);

}  // namespace velmora::net
