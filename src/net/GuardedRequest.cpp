#include "net/GuardedRequest.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "net/PageRequest.h"
#include "net/RequestMailbox.h"
#include "platform/Gbk.h"
#include "platform/Host.h"
#include "platform/Internet.h"
#include "platform/Process.h"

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
    // Set by the transfer control's waker: cancel, pause or resume happened.
    bool poked = false;
};

thread_local FetchOutcome t_lastOutcome;

void SetOutcome(platform::TransferFailure failure, std::string error, long status = 0) {
    t_lastOutcome = {status, failure, std::move(error)};
}

}  // namespace

const FetchOutcome& LastFetchOutcome() {
    return t_lastOutcome;
}

std::string FetchFailureReason(const FetchOutcome& outcome) {
    using platform::Gbk;
    using platform::TransferFailure;
    static const std::pair<TransferFailure, const char*> kReasons[] = {
        {TransferFailure::Refused, "连接被拒绝"},
        {TransferFailure::Unresolved, "找不到服务器"},
        {TransferFailure::TimedOut, "读取超时"},
        {TransferFailure::Certificate, "证书验证失败，网站的证书不受信任"},
        {TransferFailure::Cancelled, "已取消"},
        {TransferFailure::Cut, "连接中断，回答不完整"},
    };
    if (outcome.failure == TransferFailure::ProxyUnreachable) {
        // Named by scheme, host and port: the log-on stays out of the log.
        return Gbk("代理服务器无法连接（") + platform::ProxyShownName(platform::ProcessProxy()) +
               Gbk("）");
    }
    if (outcome.failure == TransferFailure::None) {
        return Gbk("服务器返回状态 ") + std::to_string(outcome.status);
    }
    for (const auto& [failure, text] : kReasons) {
        if (failure == outcome.failure) return Gbk(text);
    }
    return Gbk("网络错误：") + outcome.error;
}

bool AnswerCutShort(const FetchOutcome& outcome) {
    return outcome.failure == platform::TransferFailure::Cut;
}

std::string GuardedRequest(std::string_view address, std::string_view method, std::string_view body,
                           std::string_view cookie, std::string* cookiesOut, std::string_view proxy,
                           int timeoutSeconds, bool pumpMessages, std::string_view extraHeaders,
                           std::string_view userName, std::string_view password,
                           std::string* headersOut, bool useCookieStore,
                           platform::TransferControl* control) {
    return GuardedRequest(address, {.method = std::string(method),
                                    .body = std::string(body),
                                    .cookie = std::string(cookie),
                                    .extraHeaders = std::string(extraHeaders),
                                    .useCookieStore = useCookieStore,
                                    .proxy = std::string(proxy),
                                    .userName = std::string(userName),
                                    .password = std::string(password),
                                    .timeoutSeconds = timeoutSeconds,
                                    .pumpMessages = pumpMessages,
                                    .control = control,
                                    .cookiesOut = cookiesOut,
                                    .headersOut = headersOut});
}

std::string GuardedRequest(std::string_view address, const GuardedRequestOptions& options) {
    platform::TransferControl* const control = options.control;
    const bool pumpMessages = options.pumpMessages;
    using platform::TransferFailure;
    if (control && control->Cancelled()) {
        SetOutcome(TransferFailure::Cancelled, "cancelled");
        return {};
    }
    auto fetch = std::make_shared<Fetch>();
    RequestRecord record;
    record.address = address;
    record.method = options.method;
    record.body = options.body;
    record.cookie = options.cookie;
    record.wantCookies = options.cookiesOut != nullptr;
    record.proxy = options.proxy;
    record.extraHeaders = options.extraHeaders;
    record.userName = options.userName;
    record.password = options.password;
    record.wantHeaders = options.headersOut != nullptr;
    record.useCookieStore = options.useCookieStore;
    fetch->mailbox.WriteRequest(record);

    const auto timeout = std::chrono::seconds(options.timeoutSeconds > 0 ? options.timeoutSeconds
                                                                         : kDefaultTimeoutSeconds);

    std::thread worker;
    try {
        worker = std::thread([fetch] {
            platform::MakeBackgroundThread();
            PageRequest(fetch->mailbox);
            std::lock_guard lock(fetch->mutex);
            fetch->done = true;
            fetch->finished.notify_all();
        });
    } catch (const std::system_error&) {
        SetOutcome(TransferFailure::Other, "no thread for the request");
        return {};
    }

    int waker = 0;
    if (control) {
        waker = control->AddWaker([fetch] {
            std::lock_guard lock(fetch->mutex);
            fetch->poked = true;
            fetch->finished.notify_all();
        });
    }
    // The control is asked with the fetch's lock released: its wakers run
    // under the control's own lock and take the fetch's.
    auto cancelled = [&] { return control && control->Cancelled(); };

    bool finished = false;
    auto deadline = Clock::now() + timeout;
    while (!cancelled()) {
        std::unique_lock lock(fetch->mutex);
        auto isDone = [&] { return fetch->done || fetch->poked; };
        auto until = pumpMessages ? std::min(deadline, Clock::now() + kPumpSlice) : deadline;
        fetch->finished.wait_until(lock, until, isDone);
        if (fetch->done) {
            finished = true;
            break;
        }
        bool poked = std::exchange(fetch->poked, false);
        lock.unlock();
        if (poked && cancelled()) break;
        if (pumpMessages && !poked && platform::CurrentHost().PumpEvents()) {
            deadline = Clock::now() + timeout;
        }
        lock.lock();
        if (fetch->done) {
            finished = true;
            break;
        }
        if (Clock::now() >= deadline) break;
    }
    if (control) control->RemoveWaker(waker);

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

    if (!finished) {
        if (cancelled()) {
            SetOutcome(TransferFailure::Cancelled, "cancelled");
        } else {
            SetOutcome(TransferFailure::TimedOut, "time-out");
        }
        return {};
    }
    if (!workerWrote || result.state != 1) {
        SetOutcome(TransferFailure::Other, "the request could not be made");
        return {};
    }
    SetOutcome(TransferFailure(result.failure), std::move(result.error), result.status);
    if (options.headersOut) *options.headersOut = std::move(result.headerText);
    if (options.cookiesOut) *options.cookiesOut = std::move(result.cookieText);
    return std::move(result.body);
}

}  // namespace velmora::net
