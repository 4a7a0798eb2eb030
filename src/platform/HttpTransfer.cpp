#include "platform/HttpTransfer.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <curl/curl.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/FailureText.h"
#include "platform/Text.h"

namespace velmora::platform {
namespace {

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

// Whether the server left the connection of this answer open for another
// request: HTTP/1.1 without "Connection: close".
bool ConnectionLeftOpen(const std::string& headers) {
    std::string lower = AsciiLower(headers);
    return lower.starts_with("http/1.1") && lower.find("\r\nconnection: close") == std::string::npos;
}

std::atomic<bool> g_simulateMissing{false};

std::mutex g_caMutex;
std::string& ExtraCa() {
    static auto* path = new std::string;
    return *path;
}

// Every transfer goes through here, the first hop and each redirect alike.
// The extra CA file takes libcurl's CA file slot; the system store stays in
// through the CA directory, which libcurl keeps at its default.
void ApplyTlsOptions(CURL* e, const std::string& extraCa) {
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!extraCa.empty()) curl_easy_setopt(e, CURLOPT_CAINFO, extraCa.c_str());
}

struct Sink {
    std::string headers;
    std::string body;
    std::size_t maxBody = kMaxResponseBytes;
    bool tooLarge = false;
};

std::size_t OnBody(char* data, std::size_t size, std::size_t count, void* user) {
    auto* sink = static_cast<Sink*>(user);
    std::size_t n = size * count;
    // The size cap is enforced here: a length the server does not announce
    // would slip past CURLOPT_MAXFILESIZE.
    if (n > sink->maxBody - sink->body.size()) {
        sink->tooLarge = true;
        return 0;
    }
    // Grown by doubling, but never past the cap: a body near the cap would
    // otherwise hold up to twice the cap, per transfer.
    if (sink->body.size() + n > sink->body.capacity()) {
        sink->body.reserve(std::min(sink->maxBody,
                                    std::max(sink->body.size() + n, 2 * sink->body.capacity())));
    }
    sink->body.append(data, n);
    return n;
}

std::size_t OnHeader(char* data, std::size_t size, std::size_t count, void* user) {
    auto* sink = static_cast<Sink*>(user);
    std::size_t n = size * count;
    std::string_view line(data, n);
    // A new status line starts a new response (interim 1xx, proxy answers).
    if (line.starts_with("HTTP/")) sink->headers.clear();
    if (sink->headers.size() + n > sink->maxBody) {
        sink->tooLarge = true;
        return 0;
    }
    sink->headers.append(line);
    return n;
}

struct EasyDeleter {
    void operator()(CURL* e) const { curl_easy_cleanup(e); }
};
struct ListDeleter {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
using ListPtr = std::unique_ptr<curl_slist, ListDeleter>;

ListPtr MakeHeaderList(const std::vector<std::string>& lines) {
    curl_slist* list = nullptr;
    bool hasExpect = false;
    for (const auto& line : lines) {
        if (AsciiLower(line).starts_with("expect:")) hasExpect = true;
        list = curl_slist_append(list, line.c_str());
    }
    // No "Expect: 100-continue" round trip: the request goes out as composed.
    if (!hasExpect) list = curl_slist_append(list, "Expect:");
    return ListPtr(list);
}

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
        if (!connected && (InfoOff(easy, CURLINFO_CONNECT_TIME_T) > 0 || bytes > 0)) {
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

std::string EncodeBlanks(std::string_view address) {
    return Replace(address, " ", "%20");
}

namespace {
std::mutex g_proxyMutex;
std::string& ProxySetting() {
    static std::string proxy;
    return proxy;
}

// The scheme of a proxy address, lower case; "" when it names none.
std::string ProxyScheme(std::string_view proxy) {
    const std::size_t colon = proxy.find("://");
    return colon == std::string_view::npos ? std::string() : AsciiLower(proxy.substr(0, colon));
}
}  // namespace

void SetProcessProxy(std::string_view proxy) {
    std::lock_guard lock(g_proxyMutex);
    ProxySetting() = TrimBlanks(proxy);
}

std::string ProcessProxy() {
    std::lock_guard lock(g_proxyMutex);
    return ProxySetting();
}

bool IsProxyAddress(std::string_view proxy) {
    const std::string scheme = ProxyScheme(proxy);
    if (!scheme.empty() && scheme != "http" && scheme != "https" && scheme != "socks5" &&
        scheme != "socks5h") {
        return false;
    }
    const std::string name = ProxyShownName(proxy);
    const std::size_t hostStart = name.find("://") + 3;
    if (hostStart >= name.size()) return false;
    return name.find_first_of(" \t\r\n", hostStart) == std::string::npos && name[hostStart] != ':';
}

std::string ProxyShownName(std::string_view proxy) {
    std::string scheme = ProxyScheme(proxy);
    std::string_view rest = proxy;
    if (!scheme.empty()) rest.remove_prefix(scheme.size() + 3);
    if (scheme.empty()) scheme = "http";
    // The log-on part ends at the last "@" before the path.
    const std::size_t pathStart = rest.find('/');
    const std::string_view authority = rest.substr(0, pathStart);
    const std::size_t at = authority.rfind('@');
    const std::string_view hostPort =
        at == std::string_view::npos ? authority : authority.substr(at + 1);
    return scheme + "://" + std::string(hostPort);
}

void SetExtraCaFile(std::string_view path) {
    std::lock_guard lock(g_caMutex);
    ExtraCa() = path;
}

std::string ExtraCaFile() {
    std::lock_guard lock(g_caMutex);
    return ExtraCa();
}

void SimulateMissingHttpFacility(bool missing) {
    g_simulateMissing.store(missing);
}

namespace {

// A file: address must name a regular file. Opening a FIFO blocks until a
// writer comes (forever, for a hostile address), a device may never end, and
// neither can be cut by a time-out once libcurl sits in open() or read().
bool FileAddressIsSafe(const std::string& url) {
    std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> parsed(curl_url(), curl_url_cleanup);
    if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(),
                                CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
        return true;  // not a URL libcurl reads: it fails on its own
    char* scheme = nullptr;
    if (curl_url_get(parsed.get(), CURLUPART_SCHEME, &scheme, 0) != CURLUE_OK) return true;
    const bool isFile = AsciiLower(scheme) == "file";
    curl_free(scheme);
    if (!isFile) return true;
    char* path = nullptr;
    if (curl_url_get(parsed.get(), CURLUPART_PATH, &path, CURLU_URLDECODE) != CURLUE_OK)
        return false;
    struct stat info {};
    const bool regular = ::stat(path, &info) == 0 && S_ISREG(info.st_mode);
    curl_free(path);
    return regular;
}

bool Ipv4InNetwork(const std::string& host, const std::string& network) {
    const std::size_t slash = network.find('/');
    if (slash == std::string::npos) return false;
    in_addr address{}, base{};
    if (::inet_pton(AF_INET, host.c_str(), &address) != 1 ||
        ::inet_pton(AF_INET, network.substr(0, slash).c_str(), &base) != 1)
        return false;
    const int bits = std::atoi(network.c_str() + slash + 1);
    if (bits < 0 || bits > 32) return false;
    const std::uint32_t mask = bits == 0 ? 0 : ~std::uint32_t(0) << (32 - bits);
    return (ntohl(address.s_addr) & mask) == (ntohl(base.s_addr) & mask);
}

// Whether the environment's no_proxy (or NO_PROXY) sends `url` straight to
// its host, as libcurl decides it: "*" for every host, else a comma list of
// names that match the host itself or a domain above it.
bool EnvironmentSkipsProxy(const std::string& url) {
    const char* list = std::getenv("no_proxy");
    if (!list || !*list) list = std::getenv("NO_PROXY");
    if (!list || !*list) return false;
    std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> parsed(curl_url(), curl_url_cleanup);
    char* hostPart = nullptr;
    if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK ||
        curl_url_get(parsed.get(), CURLUPART_HOST, &hostPart, 0) != CURLUE_OK)
        return false;
    std::string host = AsciiLower(hostPart);
    curl_free(hostPart);
    if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    const bool ip = host.find(':') != std::string::npos ||
                    host.find_first_not_of("0123456789.") == std::string::npos;
    std::string_view rest(list);
    while (!rest.empty()) {
        const std::size_t comma = rest.find(',');
        std::string entry = AsciiLower(TrimBlanks(rest.substr(0, comma)));
        rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
        if (entry == "*") return true;
        if (ip) {
            // An address matches itself or a network written as a.b.c.d/n.
            if (host == entry || Ipv4InNetwork(host, entry)) return true;
            continue;
        }
        while (!entry.empty() && entry.front() == '.') entry.erase(0, 1);
        if (entry.empty()) continue;
        if (host == entry) return true;
        if (host.size() > entry.size() && host.ends_with(entry) &&
            host[host.size() - entry.size() - 1] == '.')
            return true;
    }
    return false;
}

// The request line's target: a plain-http request through an HTTP proxy
// names the whole address there, since the proxy cannot route a bare path.
std::string RequestTarget(const std::string& url, std::string target,
                          const std::string& processProxy) {
    if (target.empty() || target.front() != '/' || AsciiLower(url.substr(0, 7)) != "http://") {
        return target;
    }
    std::string via = processProxy;
    if (via.empty() && !EnvironmentSkipsProxy(url)) {
        for (const char* name : {"http_proxy", "all_proxy", "ALL_PROXY"}) {
            const char* value = std::getenv(name);
            if (value && *value) {
                via = value;
                break;
            }
        }
    }
    const std::string scheme = ProxyScheme(via);
    if (!via.empty() && (scheme.empty() || scheme == "http" || scheme == "https")) {
        target = url.substr(0, url.find('/', 7)) + target;
    }
    return target;
}

// Everything the transfer asks of libcurl before its first hop.
void SetRequestOptions(CURL* e, const HttpTransferRequest& req, const std::string& url,
                       const std::string& target, const std::string& processProxy,
                       curl_slist* headers, Sink& sink) {
    CurlRuntime& rt = Runtime();
    const std::string extraCa = ExtraCaFile();
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_URL, url.c_str());
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, req.protocols.c_str());
    curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, req.redirectProtocols.c_str());
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(e, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_1));
    ApplyTlsOptions(e, extraCa);
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, OnBody);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, &sink);
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, OnHeader);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, &sink);
    if (!target.empty()) curl_easy_setopt(e, CURLOPT_REQUEST_TARGET, target.c_str());
    if (!req.userAgent.empty()) curl_easy_setopt(e, CURLOPT_USERAGENT, req.userAgent.c_str());
    // The program's proxy; without one libcurl takes the environment's
    // (http_proxy, https_proxy, no_proxy).
    if (!processProxy.empty()) {
        // libcurl reads the scheme (http, https, socks5, socks5h) and the
        // log-on from the address itself. The proxy's own certificate is
        // checked like a server's.
        curl_easy_setopt(e, CURLOPT_PROXY, processProxy.c_str());
        if (!extraCa.empty()) curl_easy_setopt(e, CURLOPT_PROXY_CAINFO, extraCa.c_str());
    }
    if (req.useCookieStore && rt.cookies) {
        curl_easy_setopt(e, CURLOPT_SHARE, rt.cookies);
        curl_easy_setopt(e, CURLOPT_COOKIEFILE, "");
    } else if (rt.plain) {
        curl_easy_setopt(e, CURLOPT_SHARE, rt.plain);
    }
    curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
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
    CURL* e = easy.get();
    Sink sink;
    sink.maxBody = req.maxBodyBytes;

    std::string url = EncodeBlanks(req.url);
    if (!FileAddressIsSafe(url)) {
        result.error = "not a regular file";
        result.failure = TransferFailure::NotAFile;
        return result;
    }
    const std::string processProxy = ProcessProxy();
    const bool viaProxy = !processProxy.empty();
    const std::string target = RequestTarget(url, EncodeBlanks(req.requestTarget), processProxy);
    ListPtr headers = MakeHeaderList(req.headers);
    SetRequestOptions(e, req, url, target, processProxy, headers.get(), sink);

    int waker = control ? control->AddWaker([m = multi->get()] { curl_multi_wakeup(m); }) : 0;
    auto activeStart = SteadyClock::now();
    SteadyClock::duration pausedTotal{};
    int hops = 0;
    for (;;) {
        HopEnd end = RunHop(multi->get(), e, req, control, activeStart, pausedTotal, result);
        if (sink.tooLarge) {
            result.error = "response larger than the cap";
            result.failure = TransferFailure::TooLarge;
        }
        if (end != HopEnd::Done || sink.tooLarge) break;
        long status = InfoLong(e, CURLINFO_RESPONSE_CODE);
        char* next = nullptr;
        curl_easy_getinfo(e, CURLINFO_REDIRECT_URL, &next);
        bool redirect = status >= 300 && status < 400 && next && *next;
        if (!redirect || hops >= req.maxRedirects) {
            result.completed = true;
            result.status = status;
            break;
        }
        ++hops;
        url = next;
        curl_easy_setopt(e, CURLOPT_URL, url.c_str());
        curl_easy_setopt(e, CURLOPT_REQUEST_TARGET, nullptr);
        curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, req.redirectProtocols.c_str());
        sink.headers.clear();
        sink.body.clear();
    }
    if (control) control->RemoveWaker(waker);
    if (!result.completed && result.failure == TransferFailure::None) {
        result.failure = FailureOfCurlCode(result.curlCode, viaProxy);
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
