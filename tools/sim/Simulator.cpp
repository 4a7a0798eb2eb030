#include "sim/Simulator.h"

#include <httplib.h>
#include <sys/socket.h>

#include <chrono>
#include <ctime>
#include <fstream>

#include "sim/Gateway.h"
#include "sim/Pages.h"
#include "sim/Pictures.h"
#include "sim/Tls.h"

#if defined(__SANITIZE_THREAD__)
// The system's cpp-httplib is a prebuilt library without thread-sanitizer
// instrumentation; the standard-library code inlined into it publishes its
// caches through atomics the sanitizer cannot see, so concurrent requests
// show memcpy/memcmp "races" with no frame of ours in either thread. The
// simulator's own state (catalog, fault counters, log) stays checked.
extern "C" const char* __tsan_default_suppressions() {
    // Matches frames in the shared library by file name, so only the library's internals are
    // suppressed.
    return "race:libcpp-httplib.so\n";
}
#endif

namespace velmora::sim {

// Gives access to the listening socket: the library listens with a backlog
// of 5, too short for five crawler threads plus five workers connecting at
// once, so the simulator raises it after binding.
template <typename Base>
class SimServer : public Base {
public:
    using Base::Base;
    // svr_sock_ is the library's protected listening-socket field, reachable only from a derived
    // class such as this one.
    int ListeningSocket() const { return this->svr_sock_; }
};

namespace {

constexpr const char* kGbkHtml = "text/html;charset=GBK";

// "127.0.0.K" gives K, anything else 0.
int LoopbackNumber(std::string_view address) {
    constexpr std::string_view prefix = "127.0.0.";
    if (address.substr(0, prefix.size()) != prefix) return 0;
    std::string_view rest = address.substr(prefix.size());
    if (rest.empty() || rest.size() > 3) return 0;
    int k = 0;
    for (char c : rest) {
        if (c < '0' || c > '9') return 0;
        k = k * 10 + (c - '0');
    }
    return k;
}

// Local time with milliseconds, used as each log entry's timestamp.
std::string NowText() {
    auto now = std::chrono::system_clock::now();
    std::time_t t = std::chrono::system_clock::to_time_t(now);
    // The milliseconds left over after the whole seconds that to_time_t keeps.
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()) % 1000;
    std::tm local{};
    localtime_r(&t, &local);
    char buf[96];  // room for any int the compiler cannot rule out
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d.%03d", local.tm_year + 1900,
                  local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                  static_cast<int>(ms.count()));
    return buf;
}

// The page number of a listing address: the last "pageNum=" anywhere in it
// (a search listing addressed as a whole gets "&pageNum=" appended to an
// address that may carry one already), 1 when absent.
int PageNumberOf(const std::string& target) {
    // "...?pageNum=2&pageNum=3" gives 3, and a "pageNum=" with no digits gives 0, which becomes 1
    // below.
    std::size_t at = target.rfind("pageNum=");
    if (at == std::string::npos) return 1;
    int page = 0;
    for (std::size_t i = at + 8; i < target.size() && target[i] >= '0' && target[i] <= '9'; ++i) {
        page = page * 10 + (target[i] - '0');
        // Stops reading digits once the number passes a million, so a long digit run cannot
        // overflow int.
        if (page > 1000000) break;
    }
    return page < 1 ? 1 : page;
}

// "/category-123.htm" or "/categoryp-123.htm" gives "123".
std::string CategoryOfPath(const std::string& path) {
    // "/categoryp-" does not start with "/category-", so each path matches at most one prefix.
    for (std::string_view prefix : {"/category-", "/categoryp-"}) {
        if (path.compare(0, prefix.size(), prefix) == 0) {
            std::size_t end = path.find('.', prefix.size());
            // Without a dot the id runs to the end of the path: "/category-77" gives "77".
            return path.substr(prefix.size(), end == std::string::npos ? end : end - prefix.size());
        }
    }
    return {};
}

}  // namespace

// Clamps the host count to 1..254, the K values that "127.0.0.K" can take here.
Simulator::Simulator(SimOptions options) : options_(std::move(options)) {
    if (options_.hosts < 1) options_.hosts = 1;
    if (options_.hosts > 254) options_.hosts = 254;
}

Simulator::~Simulator() {
    Stop();
}

std::string Simulator::HostAddress(int k) const {
    return "127.0.0." + std::to_string(k) + ":" + std::to_string(port_);
}
std::string Simulator::TlsHostAddress(int k) const {
    return "127.0.0." + std::to_string(k) + ":" + std::to_string(tlsPort_);
}
std::string Simulator::CaPem() const {
    return tls_ ? tls_->Pem() : std::string();
}
std::string Simulator::ServiceBase() const {
    return "http://" + HostAddress(1);
}
std::string Simulator::GatewayHost() const {
    return HostAddress(1);
}
std::string Simulator::ItemHost() const {
    return HostAddress(1);
}
// The mall layout's links use "localhost", which HostOf maps to host 1.
std::string Simulator::MallHost() const {
    return "localhost:" + std::to_string(port_);
}

// One line giving every address a client needs, including each shop's host, and the TLS port when
// https is on.
std::string Simulator::ReadyLine() const {
    std::string line = "velmora-sim ready port=" + std::to_string(port_) +
                       " hosts=" + std::to_string(options_.hosts) + " service=" + ServiceBase() +
                       " gateway=" + GatewayHost() + " item_host=" + ItemHost() +
                       " mall_host=" + MallHost() + " shops=";
    for (std::size_t i = 0; i < catalog_.shops.size(); ++i) {
        if (i) line += ",";
        line += HostAddress(catalog_.shops[i].host);
    }
    if (tls_) line += " tls_port=" + std::to_string(tlsPort_);
    return line;
}

// A rule that fails to parse is not added, and `error` says why.
bool Simulator::AddFault(const std::string& text, std::string& error) {
    FaultRule rule;
    if (!ParseFaultRule(text, rule, error)) return false;
    faults_.Add(rule);
    return true;
}

bool Simulator::Start(std::string& error) {
    // A loaded catalog may place shops on any host, so each shop's host must be one this simulator
    // serves; a generated catalog is built for options_.hosts.
    if (!options_.catalogFile.empty()) {
        if (!LoadCatalogFile(options_.catalogFile, options_.seed, options_.credentials, catalog_,
                             error))
            return false;
        for (const auto& shop : catalog_.shops) {
            if (shop.host > options_.hosts) {
                error = "the catalog has a shop on host " + std::to_string(shop.host) +
                        " but only " + std::to_string(options_.hosts) + " hosts are served";
                return false;
            }
        }
    } else {
        catalog_ = GenerateCatalog(options_.seed, options_.hosts, options_.credentials,
                                   options_.shopItems, options_.descLinks);
    }
    // Collected once, before any server runs; FindPicture reads the map without a lock.
    pictures_ = CollectPictures(catalog_);
    // The first rule that fails to parse stops Start, before anything is bound.
    for (const auto& text : options_.faults) {
        if (!AddFault(text, error)) return false;
    }
    if (!options_.logFile.empty()) {
        // Truncated on each start, so the file holds only this run's requests.
        logFile_.open(options_.logFile, std::ios::out | std::ios::trunc);
        if (!logFile_) {
            error = "cannot write the request log " + options_.logFile;
            return false;
        }
    }

    servers_.clear();
    port_ = options_.port;
    // Plain servers are bound first; BindHosts with tls appends its servers after them.
    if (!BindHosts(false, port_, error)) return false;
    if (options_.tls) {
        tls_ = std::make_unique<TlsMaterial>();
        if (!tls_->Make(options_.hosts, error)) return false;
        tlsPort_ = options_.tlsPort;
        // A failed https bind also drops the plain servers, so no socket stays bound after Start
        // fails.
        if (!BindHosts(true, tlsPort_, error)) {
            servers_.clear();
            return false;
        }
        if (!options_.caOut.empty()) {
            std::ofstream out(options_.caOut, std::ios::binary | std::ios::trunc);
            out << tls_->Pem();
            if (!out.flush()) {
                servers_.clear();
                error = "cannot write the certificates to " + options_.caOut;
                return false;
            }
        }
    }
    {
        // Clears a flag a previous Stop may have set; without this, delays and hangs would end at
        // once.
        std::lock_guard lock(stopMutex_);
        stopping_ = false;
    }
    for (auto& server : servers_) {
        // Each server's accept loop runs on its own thread over a socket already bound, so the
        // port chosen above stays valid.
        threads_.emplace_back([s = server.get()] { s->listen_after_bind(); });
    }
    // stop() only reaches a server whose accept loop runs, so wait for them all.
    for (auto& server : servers_) {
        while (!server->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Adds one server for each host 1..options_.hosts to servers_, all on `port`. On success `port`
// holds the port used, which is the one host 1 was given when `port` was 0 on entry.
bool Simulator::BindHosts(bool tls, int& port, std::string& error) {
    // Servers already in servers_ (the plain ones, during the https bind) are kept; each retry
    // drops only those added by this call.
    const std::size_t first = servers_.size();
    const bool anyPort = port == 0;
    // With port 0 the first host picks a free port, and the others take the
    // same one; when one of them finds it taken, try again with another.
    for (int attempt = 0; attempt < 10; ++attempt) {
        // A retry starts from the servers that were present on entry, closing any of this
        // attempt's sockets.
        servers_.resize(first);
        bool bound = true;
        // The loop stops after the first host that fails to bind; that server is still pushed and
        // is dropped with the rest below.
        for (int k = 1; k <= options_.hosts && bound; ++k) {
            std::unique_ptr<httplib::Server> server;
            int sock = -1;
            auto bind = [&](auto* typed) {
                server.reset(typed);
                std::string address = "127.0.0." + std::to_string(k);
                // Only host 1 picks the port, and hosts 2..N must then bind that same one, which
                // another process may already hold.
                if (k == 1 && anyPort) {
                    port = typed->bind_to_any_port(address);
                    bound = port > 0;
                } else {
                    // Hosts 2..N, or every host when a fixed port was asked for, bind exactly
                    // `port`.
                    bound = typed->bind_to_port(address, port);
                }
                sock = typed->ListeningSocket();
            };
            auto configure = [&](httplib::Server& s) {
                // Host 1 takes the gateway, item and picture traffic, so it gets the larger pool.
                std::size_t threads = k == 1 ? 64 : 24;
                s.new_task_queue = [threads] { return new httplib::ThreadPool(threads); };
                // Idle kept connections close after one second.
                s.set_keep_alive_timeout(1);
                // A picture host keeps a connection for many requests (the
                // library's default closes it after five).
                s.set_keep_alive_max_count(1000);
                // Headers and body go out in two writes; on a kept connection
                // the second would wait for the client's delayed
                // acknowledgement (about 40 ms) without this.
                s.set_tcp_nodelay(true);
                // The library's default is SO_REUSEPORT, with which a second
                // simulator (or a test server) could bind the same port and
                // take a share of the connections. Allow only the reuse after
                // close.
                s.set_socket_options([](int fd) {
                    int yes = 1;
                    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
                });
                // Every request goes to one handler before the library's own
                // routing, which would run a std::regex per request for nothing.
                s.set_pre_routing_handler(
                    [this](const httplib::Request& req, httplib::Response& res) {
                        Handle(req, res);
                        return httplib::Server::HandlerResponse::Handled;
                    });
            };
            // The https server is configured before its validity check, since a server that failed
            // to load its certificate cannot bind.
            if (tls) {
                auto* typed =
                    new SimServer<httplib::SSLServer>(tls_->HostCertificate(), tls_->HostKey());
                configure(*typed);
                if (!typed->is_valid()) {
                    delete typed;
                    error = "cannot set up https";
                    servers_.resize(first);
                    return false;
                }
                bind(typed);
            } else {
                auto* typed = new SimServer<httplib::Server>();
                configure(*typed);
                bind(typed);
            }
            // A second listen on the bound socket replaces the backlog the library set with
            // SOMAXCONN.
            if (bound) ::listen(sock, SOMAXCONN);
            servers_.push_back(std::move(server));
        }
        // Every host bound; a fixed port that fails is an error at once, and only port 0 tries
        // again.
        if (bound) return true;
        servers_.resize(first);
        if (!anyPort) {
            error = "cannot listen on port " + std::to_string(port) + " of every host";
            return false;
        }
    }
    error = "cannot find a port free on every host";
    return false;
}

// Two calls in a row are harmless: the second finds no threads and no servers left.
void Simulator::Stop() {
    {
        std::lock_guard lock(stopMutex_);
        // Set under the mutex the waiters use, so a waiter cannot miss it between its check and
        // its wait.
        stopping_ = true;
    }
    stopCv_.notify_all();
    // Handlers held in WaitOrStop are released first; otherwise stop and join could wait on them
    // forever.
    for (auto& server : servers_) server->stop();
    for (auto& t : threads_) t.join();
    threads_.clear();
    servers_.clear();
}

// Waits `ms` milliseconds, or with a negative `ms` until Stop. Returns true when Stop is under way
// and false when the time ran out.
bool Simulator::WaitOrStop(int ms) {
    std::unique_lock lock(stopMutex_);
    if (ms < 0) {
        stopCv_.wait(lock, [this] { return stopping_; });
        return true;
    }
    return stopCv_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return stopping_; });
}

std::vector<LoggedRequest> Simulator::Requests() const {
    std::lock_guard lock(logMutex_);
    return log_;
}

// `done` runs under logMutex_ on each entry Log adds, so it must not call Requests or anything
// else that takes the log lock. Returns done's last result when the limit passes.
bool Simulator::AwaitRequests(const std::function<bool(const std::vector<LoggedRequest>&)>& done,
                              std::chrono::milliseconds limit) const {
    std::unique_lock lock(logMutex_);
    return logged_.wait_for(lock, limit, [&] { return done(log_); });
}

void Simulator::ClearRequests() {
    std::lock_guard lock(logMutex_);
    log_.clear();
}

// Runs before any delay or fault, so requests that hang, fail or are cut are still logged.
void Simulator::Log(const httplib::Request& req) {
    LoggedRequest entry{NowText(), req.get_header_value("Host"), req.method, req.target,
                        req.remote_port};
    std::lock_guard lock(logMutex_);
    // Tab-separated time, Host header, method, target and client port; flushed each time, so the
    // file can be read during the run.
    if (logFile_.is_open()) {
        logFile_ << entry.time << '\t' << entry.host << '\t' << entry.method << '\t' << entry.target
                 << '\t' << entry.clientPort << '\n';
        logFile_.flush();
    }
    log_.push_back(std::move(entry));
    logged_.notify_all();
}

int Simulator::HostOf(const httplib::Request& req) const {
    std::string host = req.get_header_value("Host");
    std::string name =
        host.substr(0, host.rfind(':') == std::string::npos ? host.size() : host.rfind(':'));
    if (name == "localhost") return 1;
    int k = LoopbackNumber(name);
    if (k >= 1 && k <= options_.hosts) return k;
    return LoopbackNumber(req.local_addr);
}

void Simulator::Handle(const httplib::Request& req, httplib::Response& res) {
    Log(req);
    RequestInfo info;
    info.host = HostOf(req);
    info.path = req.path;
    // The raw query after '?', still percent-encoded, for fault matching and the gateway's request
    // id.
    std::size_t question = req.target.find('?');
    if (question != std::string::npos) info.rawQuery = req.target.substr(question + 1);

    // Configured latency plus any latency fault, cut short when the simulator stops.
    int delay = options_.latencyMs + faults_.LatencyMs(info);
    if (delay > 0) WaitOrStop(delay);

    // Takes at most one transport fault for this request; the rule's kind decides what happens
    // below.
    std::optional<FaultRule> fault = faults_.TakeTransportFault(info);
    if (fault && fault->kind == FaultKind::Hang) {
        WaitOrStop(-1);
        // Shutting down: close the connection without an answer.
        res.set_content_provider(
            1, "text/plain", [](std::size_t, std::size_t, httplib::DataSink&) { return false; });
        // The content provider refuses to write, so the connection closes with no answer; this is
        // reached only once Stop has begun.
        return;
    }
    // A status fault skips the real page and sends the error page with the rule's status.
    if (fault && fault->kind == FaultKind::Status) {
        res.status = fault->status;
        res.set_content(ErrorPage(fault->status), "text/html");
        return;
    }

    // Endless and Cut faults act on the page Serve builds, so it is served first.
    Serve(info, req, res);

    if (fault && fault->kind == FaultKind::Endless) {
        // The answer's bytes, then blanks without end (chunked, no length),
        // until the client gives up or the simulator stops.
        auto body = std::make_shared<std::string>(std::move(res.body));
        // The body moves into a shared pointer that the provider lambda holds, so it outlives this
        // handler.
        res.body.clear();
        std::string type = res.get_header_value("Content-Type");
        res.set_chunked_content_provider(
            type.c_str(), [this, body](std::size_t offset, httplib::DataSink& sink) {
                // The library calls the provider again with the offset advanced by what was
                // written, so the real body goes out first, possibly over several calls.
                if (offset < body->size())
                    return sink.write(body->data() + offset, body->size() - offset);
                // After the body, 64 KiB blocks of spaces, each checked against stopping_ so that
                // Stop ends the stream.
                static const std::string filler(64 * 1024, ' ');
                {
                    std::lock_guard lock(stopMutex_);
                    if (stopping_) return false;
                }
                return sink.write(filler.data(), filler.size());
            });
        return;
    }
    if (fault && fault->kind == FaultKind::Cut) {
        // The header announces the whole body's length, but only `keep` bytes are written before
        // the provider returns false and the connection closes.
        auto body = std::make_shared<std::string>(std::move(res.body));
        res.body.clear();
        // A negative byte count means half the body: a 1000-byte page keeps 500 bytes. A count
        // larger than the body keeps all of it.
        std::size_t keep =
            fault->bytes < 0 ? body->size() / 2 : std::min<std::size_t>(body->size(), fault->bytes);
        std::string type = res.get_header_value("Content-Type");
        // The header announces the whole length; the connection closes after `keep` bytes.
        res.set_content_provider(
            body->size(), type.c_str(),
            [body, keep](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                if (offset < keep) sink.write(body->data() + offset, keep - offset);
                return false;
            });
    }
}

void Simulator::Serve(const RequestInfo& info, const httplib::Request& req,
                      httplib::Response& res) {
    // Every host other than 1 is a shop host.
    if (info.host != 1) {
        ServeShop(info, req, res);
        return;
    }
    if (info.path == "/redirect") {
        // Sends the client on to the address in "to", of any scheme, so
        // clients can show which redirects they follow.
        res.status = 302;
        res.set_header("Location", req.get_param_value("to"));
        res.set_content("", "text/html");
    } else if (info.path == "/appjiami3.xml") {
        // The credential document is built from the catalog on each request.
        res.set_content(CredentialDocument(catalog_), "text/xml");
    } else if (info.path == "/router/rest") {
        ServeGateway(info, res);
    } else if (info.path == "/item.htm") {
        // Every link host on an item page is host 1 or "localhost".
        PageHosts hosts{ItemHost(), MallHost(), HostAddress(1), HostAddress(1)};
        std::string id = req.get_param_value("id");
        res.set_content(ItemPage(catalog_.FindItem(id), id, hosts), kGbkHtml);
    } else if (auto it = FindPicture(info.path); it != pictures_.end()) {
        // The type comes from the requested path, so a thumbnail ending "_160x160.jpg" is always a
        // JPEG, and the variant comes from the picture map.
        PictureType type = PictureTypeOfPath(info.path);
        res.set_content(MakePicture(type, it->second), ContentTypeOf(type));
    } else {
        // Any other path on host 1 gets the not-found page with status 404.
        res.status = 404;
        res.set_content(NotFoundPage(), "text/html");
    }
}

// A path ending "_160x160.jpg" is looked up without that suffix: "/p/a.png_160x160.jpg" finds
// "/p/a.png".
std::map<std::string, std::uint64_t>::const_iterator Simulator::FindPicture(
    const std::string& path) const {
    // Listing pages show thumbnails: the picture's address + "_160x160.jpg".
    constexpr std::string_view thumb = "_160x160.jpg";
    if (path.size() > thumb.size() &&
        path.compare(path.size() - thumb.size(), thumb.size(), thumb) == 0)
        return pictures_.find(path.substr(0, path.size() - thumb.size()));
    return pictures_.find(path);
}

// Answers the item-get call in XML, in this order: a failed request check gives its own error,
// then a gateway fault rule may answer, then an unknown item gives error 15, and otherwise the
// item's fields.
void Simulator::ServeGateway(const RequestInfo& info, httplib::Response& res) {
    constexpr const char* kXml = "text/xml;charset=UTF-8";
    QueryParams params = ParseQuery(info.rawQuery);
    // 13 hex digits of the query's MD5, so the same query always gets the same request id.
    std::string requestId = Md5UpperHex(info.rawQuery).substr(0, 13);
    GatewayCheck check = CheckItemGet(params, catalog_);
    if (!check.ok) {
        res.set_content(ErrorAnswer(check.code, check.msg, check.subCode, check.subMsg, requestId),
                        kXml);
        return;
    }
    // Faults are matched only against requests that passed the check, with the caller's appkey and
    // item id.
    if (auto fault =
            faults_.TakeGatewayFault(info, check.credential->appkey, check.itemId, catalog_)) {
        res.set_content(
            ErrorAnswer(fault->code, fault->msg, fault->subCode, fault->subMsg, requestId), kXml);
        return;
    }
    const SimItem* item = catalog_.FindItem(check.itemId);
    if (!item) {
        res.set_content(
            ErrorAnswer(15, "Remote service error", "isv.item-get-service-error:ITEM_NOT_FOUND",
                        "item not found", requestId),
            kXml);
        return;
    }
    // Only the fields named in the "fields" parameter go into the answer.
    res.set_content(ItemGetAnswer(*item, ParamValue(params, "fields"), HostAddress(1)), kXml);
}

// Pages of the shop on the request's host: its front page, or a listing from "/search.htm" or a
// category address.
void Simulator::ServeShop(const RequestInfo& info, const httplib::Request& req,
                          httplib::Response& res) {
    const SimShop* shop = catalog_.FindShop(info.host);
    if (!shop) {
        res.status = 404;
        res.set_content(NotFoundPage(), "text/html");
        return;
    }
    // Item, mall and picture links go to host 1 and "localhost"; the shop's own links stay on its
    // host.
    PageHosts hosts{ItemHost(), MallHost(), HostAddress(1), HostAddress(info.host)};
    if (info.path == "/" || info.path == "/index.htm") {
        res.set_content(ShopHomePage(*shop, hosts), kGbkHtml);
        return;
    }
    std::string category = CategoryOfPath(info.path);
    // A path that is neither the front page, a search nor a category gets 404.
    if (info.path != "/search.htm" && category.empty()) {
        res.status = 404;
        res.set_content(NotFoundPage(), "text/html");
        return;
    }
    // A "catId" parameter overrides the category in the path, then "scid"; a search with neither
    // lists every item.
    if (req.has_param("catId")) {
        category = req.get_param_value("catId");
    } else if (req.has_param("scid")) {
        category = req.get_param_value("scid");
    }
    // A layout fault replaces the shop's layout for this one listing only.
    Layout layout = faults_.TakeLayout(info).value_or(shop->layout);
    res.set_content(ListingPage(catalog_, *shop, category, PageNumberOf(req.target), layout, hosts),
                    kGbkHtml);
}

}  // namespace velmora::sim
