#include "net/GuardedRequest.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "net/PageRequest.h"
#include "net/RequestMailbox.h"
#include "platform/Host.h"
#include "platform/Internet.h"

namespace velmora::net {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kDefaultTimeoutSeconds = 90;
// How often a pumping wait hands the front end its events.
constexpr auto kPumpSlice = std::chrono::milliseconds(20);

// Owned jointly by the caller and the worker, so an abandoned worker writes
// only into memory that is still alive.
struct Fetch {
    RequestMailbox mailbox;
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
};

}  // namespace

std::string GuardedRequest(std::string_view address, std::string_view method, std::string_view body,
                           std::string_view cookie, std::string* cookiesOut, std::string_view proxy,
                           int timeoutSeconds, bool pumpMessages, std::string_view extraHeaders,
                           std::string_view userName, std::string_view password,
                           std::string* headersOut, bool useCookieStore) {
    auto fetch = std::make_shared<Fetch>();
    RequestRecord record;
    record.address = address;
    record.method = method;
    record.body = body;
    record.cookie = cookie;
    record.wantCookies = cookiesOut != nullptr;
    record.proxy = proxy;
    record.extraHeaders = extraHeaders;
    record.userName = userName;
    record.password = password;
    record.wantHeaders = headersOut != nullptr;
    record.useCookieStore = useCookieStore;
    fetch->mailbox.WriteRequest(record);

    const auto timeout =
        std::chrono::seconds(timeoutSeconds > 0 ? timeoutSeconds : kDefaultTimeoutSeconds);

    std::thread worker;
    try {
        worker = std::thread([fetch] {
            PageRequest(fetch->mailbox);
            std::lock_guard lock(fetch->mutex);
            fetch->done = true;
            fetch->finished.notify_all();
        });
    } catch (const std::system_error&) {
        return {};
    }

    bool finished = false;
    {
        std::unique_lock lock(fetch->mutex);
        auto isDone = [&] { return fetch->done; };
        if (!pumpMessages) {
            finished = fetch->finished.wait_for(lock, timeout, isDone);
        } else {
            auto deadline = Clock::now() + timeout;
            for (;;) {
                auto until = std::min(deadline, Clock::now() + kPumpSlice);
                if (fetch->finished.wait_until(lock, until, isDone)) {
                    finished = true;
                    break;
                }
                lock.unlock();
                bool hadEvents = platform::CurrentHost().PumpEvents();
                lock.lock();
                if (hadEvents) deadline = Clock::now() + timeout;
                if (fetch->done) {
                    finished = true;
                    break;
                }
                if (Clock::now() >= deadline) break;
            }
        }
    }

    // From here on the worker can no longer write into the mailbox.
    ExchangeRecord result;
    bool workerWrote = fetch->mailbox.TakeExchange(result);
    if (workerWrote) {
        for (auto handle : {result.request, result.connection, result.session}) {
            if (handle) platform::InternetCloseHandle(handle);
        }
    }
    // A worker that is done is about to return; one that is not has just had
    // its exchange cancelled and ends by itself.
    if (finished) {
        worker.join();
    } else {
        worker.detach();
    }

    if (!finished || !workerWrote || result.state != 1) return {};
    if (headersOut) *headersOut = std::move(result.headerText);
    if (cookiesOut) *cookiesOut = std::move(result.cookieText);
    return std::move(result.body);
}

}  // namespace velmora::net
