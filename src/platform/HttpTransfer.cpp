// The exchange: a pooled multi handle driven on the calling thread, its
// hops and redirects, under the control's cancel and pause and the
// request's time-outs.
#include <array>
#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>

#include "platform/FailureText.h"
#include "platform/HttpTransferParts.h"

namespace velmora::platform {
namespace {

using namespace transfer;

using SteadyClock = std::chrono::steady_clock;

// Longest single wait for socket activity; also bounds how late a missed
// wake-up would be noticed.
constexpr int kPollSliceMs = 100;

// Idle multi handles kept for reuse; more than this are closed.
constexpr std::size_t kIdleMultiHandles = 32;

struct CurlRuntime {
    bool ready = false;
    CURLSH* cookies = nullptr;  // cookies, names and TLS sessions
    CURLSH* plain = nullptr;    // names and TLS sessions
    std::array<std::mutex, CURL_LOCK_DATA_LAST> locks;
    // Each multi handle keeps the connections of the transfers run on it
    // open for the next one (libcurl cannot share one connection cache
    // between threads, so the connections stay with the handle and the
    // handles go round).
    std::mutex idleMutex;
    std::vector<CURLM*> idle;
};

void LockShare(CURL*, curl_lock_data data, curl_lock_access, void* user) {
    static_cast<CurlRuntime*>(user)->locks[std::size_t(data)].lock();
}

void UnlockShare(CURL*, curl_lock_data data, void* user) {
    static_cast<CurlRuntime*>(user)->locks[std::size_t(data)].unlock();
}

CURLSH* MakeShare(CurlRuntime* rt, bool withCookies) {
    CURLSH* share = curl_share_init();
    if (!share) return nullptr;
    curl_share_setopt(share, CURLSHOPT_LOCKFUNC, LockShare);
    curl_share_setopt(share, CURLSHOPT_UNLOCKFUNC, UnlockShare);
    curl_share_setopt(share, CURLSHOPT_USERDATA, rt);
    if (withCookies) curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
    curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
    return share;
}

// Set up once and kept for the life of the process: a work thread may still
// be finishing a transfer while static objects are being destroyed.
CurlRuntime& Runtime() {
    static CurlRuntime* runtime = [] {
        auto* rt = new CurlRuntime;
        rt->ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
        if (rt->ready) {
            rt->cookies = MakeShare(rt, true);
            rt->plain = MakeShare(rt, false);
        }
        return rt;
    }();
    return *runtime;
}

// A multi handle of the idle ones (with its open connection), or a new
// one. Handed back with Keep(true) only after an exchange that left its
// connection open, so a failed or refused exchange holds no descriptor.
class PooledMulti {
public:
    explicit PooledMulti(CurlRuntime& rt) : rt_(rt) {
        {
            std::lock_guard lock(rt_.idleMutex);
            if (!rt_.idle.empty()) {
                multi_ = rt_.idle.back();
                rt_.idle.pop_back();
                return;
            }
        }
        multi_ = curl_multi_init();
    }
    ~PooledMulti() {
        if (!multi_) return;
        if (keep_) {
            std::lock_guard lock(rt_.idleMutex);
            if (rt_.idle.size() < kIdleMultiHandles) {
                rt_.idle.push_back(multi_);
                return;
            }
        }
        curl_multi_cleanup(multi_);
    }
    PooledMulti(const PooledMulti&) = delete;
    PooledMulti& operator=(const PooledMulti&) = delete;

    CURLM* get() const { return multi_; }
    void Keep(bool keep) { keep_ = keep; }

private:
    CurlRuntime& rt_;
    CURLM* multi_ = nullptr;
    bool keep_ = false;
};

std::atomic<bool> g_simulateMissing{false};

struct EasyDeleter {
    void operator()(CURL* e) const { curl_easy_cleanup(e); }
};

curl_off_t InfoOff(CURL* easy, CURLINFO info) {
    curl_off_t v = 0;
    curl_easy_getinfo(easy, info, &v);
    return v;
}

long InfoLong(CURL* easy, CURLINFO info) {
    long v = 0;
    curl_easy_getinfo(easy, info, &v);
    return v;
}

enum class HopEnd { Done, Failed };

// Runs one request/response on the multi handle, watching the control and
// the time-outs. Time spent paused is left out of every time-out.
HopEnd RunHop(CURLM* multi, CURL* easy, const HttpTransferRequest& req, TransferControl* control,
              SteadyClock::time_point& activeStart, SteadyClock::duration& pausedTotal,
              HttpTransferResult& result) {
    std::string& error = result.error;
    auto active = [&] { return SteadyClock::now() - activeStart - pausedTotal; };
    auto hopStart = active();
    auto lastActivity = hopStart;
    curl_off_t lastBytes = -1;
    bool connected = false;
    curl_multi_add_handle(multi, easy);
    HopEnd end = HopEnd::Failed;
    for (;;) {
        if (control && control->Cancelled()) {
            error = "cancelled";
            result.failure = TransferFailure::Cancelled;
            break;
        }
        if (control && req.heldByPause && control->Paused()) {
            auto t0 = SteadyClock::now();
            control->WaitWhilePaused(kPollSliceMs * 5);
            pausedTotal += SteadyClock::now() - t0;
            continue;
        }
        int running = 0;
        curl_multi_perform(multi, &running);
        int queued = 0;
        bool finished = false;
        while (CURLMsg* msg = curl_multi_info_read(multi, &queued)) {
            if (msg->msg != CURLMSG_DONE) continue;
            finished = true;
            if (msg->data.result == CURLE_OK) {
                end = HopEnd::Done;
            } else {
                result.curlCode = msg->data.result;
                error = curl_easy_strerror(msg->data.result);
                // A proxy that would not open the tunnel answered CONNECT.
                result.proxyStatus = InfoLong(easy, CURLINFO_HTTP_CONNECTCODE);
            }
        }
        if (finished) break;

        auto now = active();
        curl_off_t bytes = InfoOff(easy, CURLINFO_SIZE_DOWNLOAD_T) +
                           InfoOff(easy, CURLINFO_SIZE_UPLOAD_T) +
                           InfoLong(easy, CURLINFO_HEADER_SIZE);
        // Connected once the request is on its way: a kept connection has no
        // connect time of its own, and from here on the connect time-out
        // no longer applies.
        if (!connected && (InfoOff(easy, CURLINFO_CONNECT_TIME_T) > 0 ||
                           InfoLong(easy, CURLINFO_REQUEST_SIZE) > 0 || bytes > 0)) {
            connected = true;
            lastActivity = now;
        }
        if (bytes != lastBytes) {
            lastBytes = bytes;
            lastActivity = now;
        }
        using std::chrono::milliseconds;
        if (req.totalTimeoutMs > 0 && now >= milliseconds(req.totalTimeoutMs)) {
            error = "time-out";
            result.failure = TransferFailure::TimedOut;
            break;
        }
        if (!connected && req.connectTimeoutMs > 0 &&
            now - hopStart >= milliseconds(req.connectTimeoutMs)) {
            error = "connect time-out";
            result.failure = TransferFailure::TimedOut;
            break;
        }
        if (connected && req.idleTimeoutMs > 0 &&
            now - lastActivity >= milliseconds(req.idleTimeoutMs)) {
            error = "idle time-out";
            result.failure = TransferFailure::TimedOut;
            break;
        }
        curl_multi_poll(multi, nullptr, 0, kPollSliceMs, nullptr);
    }
    curl_multi_remove_handle(multi, easy);
    return end;
}

}  // namespace

void SimulateMissingHttpFacility(bool missing) {
    g_simulateMissing.store(missing);
}

namespace {

// Follows the answers' redirects as far as the request allows; the result
// is completed when a whole answer that is not followed further came.
void RunHops(CURL* e, CURLM* multi, const HttpTransferRequest& req, Hop& hop,
             TransferControl* control, Sink& sink, HttpTransferResult& result) {
    auto activeStart = SteadyClock::now();
    SteadyClock::duration pausedTotal{};
    for (int hops = 0;; ++hops) {
        HopEnd end = RunHop(multi, e, req, control, activeStart, pausedTotal, result);
        if (sink.tooLarge) {
            result.error = "response larger than the cap";
            result.failure = TransferFailure::TooLarge;
        }
        if (end != HopEnd::Done || sink.tooLarge) return;
        const long status = InfoLong(e, CURLINFO_RESPONSE_CODE);
        char* next = nullptr;
        curl_easy_getinfo(e, CURLINFO_REDIRECT_URL, &next);
        if (status < 300 || status >= 400 || !next || !*next || hops >= req.maxRedirects) {
            result.completed = true;
            result.status = status;
            return;
        }
        if (PrepareRedirect(e, req, hop, next, status) == RedirectCheck::HttpsToHttp) {
            result.error = "redirect from https to http";
            result.failure = TransferFailure::HttpsToHttp;
            return;
        }
        sink.headers.clear();
        sink.body.clear();
    }
}

}  // namespace

HttpTransferResult PerformHttpTransfer(const HttpTransferRequest& req, TransferControl* control) {
    HttpTransferResult result;
    CurlRuntime& rt = Runtime();
    std::unique_ptr<CURL, EasyDeleter> easy(rt.ready ? curl_easy_init() : nullptr);
    std::optional<PooledMulti> multi;
    if (rt.ready) multi.emplace(rt);
    if (g_simulateMissing.load() || !easy || !multi || !multi->get()) {
        result.facilityMissing = true;
        result.error = "no HTTP facility";
        result.failure = TransferFailure::Other;
        return result;
    }
    Hop hop{EncodeBlanks(req.url), req.headers, nullptr};
    if (!FileAddressIsSafe(hop.url)) {
        result.error = "not a regular file";
        result.failure = TransferFailure::NotAFile;
        return result;
    }
    Sink sink;
    sink.maxBody = req.maxBodyBytes;
    const ProxyRoute route = ChooseProxy(req);
    const bool cookieStore = req.useCookieStore && rt.cookies;
    SetRequestOptions(easy.get(), req, hop, route, cookieStore ? rt.cookies : rt.plain, cookieStore,
                      sink);

    int waker = control ? control->AddWaker([m = multi->get()] { curl_multi_wakeup(m); }) : 0;
    RunHops(easy.get(), multi->get(), req, hop, control, sink, result);
    if (control) control->RemoveWaker(waker);
    result.proxy = route.kind == ProxyRoute::Kind::Named ? route.shown : sink.environmentProxy;
    if (!result.completed && result.failure == TransferFailure::None) {
        result.failure = FailureOfCurlCode(result.curlCode, !result.proxy.empty());
    }
    multi->Keep(result.completed && ConnectionLeftOpen(sink.headers));
    result.headers = std::move(sink.headers);
    if (result.completed) result.body = std::move(sink.body);
    return result;
}

void ClearCookieStore() {
    CurlRuntime& rt = Runtime();
    if (!rt.ready || !rt.cookies) return;
    std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
    if (!easy) return;
    curl_easy_setopt(easy.get(), CURLOPT_SHARE, rt.cookies);
    curl_easy_setopt(easy.get(), CURLOPT_COOKIELIST, "ALL");
}

}  // namespace velmora::platform
