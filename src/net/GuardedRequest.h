#pragma once

#include <string>
#include <string_view>

#include "platform/HttpTransfer.h"
#include "platform/TransferControl.h"

// Every web page and open platform answer is fetched here: a PageRequest runs
// on a worker thread of its own, and the caller waits for it with a time-out
// so that a server that never answers cannot hold it longer than that.
namespace velmora::net {

// Returns the response body; empty on time-out, on failure and when the
// worker produced no result. timeoutSeconds <= 0 means 90 seconds. With
// pumpMessages the wait keeps handing the front end its events
// (Host::PumpEvents), and each time there were some the time-out starts
// again. cookiesOut / headersOut, when given, ask for the answer's cookies /
// raw header text and receive them on success only.
//
// At the time-out the worker's published handles are closed, which ends its
// exchange, and the worker is left to finish on its own; it never touches
// the caller's variables afterwards.
//
// A `control`, when given, ends the wait as soon as it is cancelled (also
// before the fetch starts), exactly as the time-out does: the exchange is
// cut and the result is empty. Its pause does not hold a page fetch.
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

}  // namespace velmora::net
