/*
 * Emulates a session, connection and request handle API on top of PerformHttpTransfer. Each handle
 * is a number in one process-wide table that maps to an InternetObject, and each object holds its
 * parent by shared_ptr. A request therefore keeps its connection and session alive even after
 * their handles are closed. The usual order is InternetOpen, then InternetConnect, then
 * HttpOpenRequest, then HttpSendRequest. After that, InternetReadFile, HttpQueryInfo and
 * HttpQueryOutcome read the stored result. InternetCloseHandle removes a handle and cancels the
 * transfers of its request descendants.
 */
#include "platform/Internet.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/HttpTransfer.h"
#include "platform/Text.h"

namespace velmora::platform {
namespace {

enum class Kind { Session, Connection, Request };

// One struct serves all three kinds, and only the fields of its own kind are filled. parent is set
// once at creation, so it is read without the mutex.
struct InternetObject {
    Kind kind = Kind::Session;
    std::shared_ptr<InternetObject> parent;
    // session
    std::string agent;
    std::string proxy;
    // connection
    std::string host;
    int port = 80;
    std::string user, password;
    // request
    std::string method, object;
    std::uint32_t flags = 0;
    TransferControl control;  // cancelled when the handle (or a parent) closes
    std::mutex mutex;         // guards the fields below
    std::vector<std::string> addedHeaders;
    HttpTransferResult result;
    std::size_t readPos = 0;
};

using ObjectPtr = std::shared_ptr<InternetObject>;

std::mutex g_tableMutex;
// The map is allocated once and never destroyed, so a handle call made during static destruction
// still finds it.
std::unordered_map<InternetHandle, ObjectPtr>& Table() {
    static auto* table = new std::unordered_map<InternetHandle, ObjectPtr>;
    return *table;
}
// Handles start at 0x1000 and only grow, so 0 is never issued and the opening functions can return
// it as failure.
std::atomic<InternetHandle> g_nextHandle{0x1000};

InternetHandle Publish(ObjectPtr object) {
    InternetHandle h = g_nextHandle.fetch_add(1);
    std::lock_guard lock(g_tableMutex);
    Table().emplace(h, std::move(object));
    return h;
}

// A handle of the wrong kind counts as unknown. For example, a connection handle passed where a
// request is expected yields null.
ObjectPtr Lookup(InternetHandle h, Kind kind) {
    std::lock_guard lock(g_tableMutex);
    auto it = Table().find(h);
    if (it == Table().end() || it->second->kind != kind) return nullptr;
    return it->second;
}

bool DescendsFrom(const InternetObject& child, const InternetObject* ancestor) {
    for (auto* p = child.parent.get(); p; p = p->parent.get()) {
        if (p == ancestor) return true;
    }
    return false;
}

// Splits a block of CR LF-terminated lines, dropping empty ones.
void AppendLines(std::string_view block, std::vector<std::string>& out) {
    // Example: "A: 1\r\n\r\nB: 2" gives "A: 1" and "B: 2". The empty line between them is skipped,
    // and the last line needs no terminator.
    std::size_t pos = 0;
    while (pos < block.size()) {
        std::size_t end = block.find("\r\n", pos);
        if (end == std::string_view::npos) end = block.size();
        if (end > pos) out.emplace_back(block.substr(pos, end - pos));
        pos = end + 2;
    }
}

// The proxy for http out of a list such as "http=host:port https=...".
std::string HttpProxyFromList(std::string_view list) {
    // Entries are split on blanks and semicolons. An "http=" entry wins at once, and otherwise the
    // first entry without "=" is used. For example, "ftp=f:1 c:3 http=b:2" gives "b:2", while
    // "https=a:1" alone gives an empty string.
    std::string any;
    std::size_t pos = 0;
    while (pos < list.size()) {
        std::size_t end = list.find_first_of(" ;", pos);
        if (end == std::string_view::npos) end = list.size();
        std::string_view entry = list.substr(pos, end - pos);
        std::size_t eq = entry.find('=');
        if (eq == std::string_view::npos) {
            if (any.empty()) any = entry;
        } else if (AsciiLower(entry.substr(0, eq)) == "http") {
            return std::string(entry.substr(eq + 1));
        }
        pos = end + 1;
    }
    return any;
}

}  // namespace

InternetHandle InternetOpen(std::string_view agent, std::uint32_t accessType,
                            std::string_view proxyList) {
    auto session = std::make_shared<InternetObject>();
    session->kind = Kind::Session;
    session->agent = agent;
    // A proxy session needs a usable entry for http. Access types other than direct and proxy are
    // refused with 0.
    if (accessType == kInternetOpenTypeProxy) {
        session->proxy = HttpProxyFromList(proxyList);
        if (session->proxy.empty()) return 0;
    } else if (accessType != kInternetOpenTypeDirect) {
        return 0;
    }
    return Publish(std::move(session));
}

InternetHandle InternetConnect(InternetHandle session, std::string_view host, int port,
                               std::string_view user, std::string_view password, int service) {
    ObjectPtr parent = Lookup(session, Kind::Session);
    if (!parent || service != kInternetServiceHttp || host.empty() || port <= 0 || port > 65535)
        return 0;
    auto connection = std::make_shared<InternetObject>();
    connection->kind = Kind::Connection;
    connection->parent = std::move(parent);
    connection->host = host;
    connection->port = port;
    connection->user = user;
    connection->password = password;
    return Publish(std::move(connection));
}

InternetHandle HttpOpenRequest(InternetHandle connection, std::string_view method,
                               std::string_view object, std::string_view version,
                               std::uint32_t flags) {
    ObjectPtr parent = Lookup(connection, Kind::Connection);
    // An empty version is accepted, as are exactly "HTTP/1.1" and "HTTP/1.0".
    if (!parent || (!version.empty() && version != "HTTP/1.1" && version != "HTTP/1.0")) return 0;
    auto request = std::make_shared<InternetObject>();
    request->kind = Kind::Request;
    request->parent = std::move(parent);
    request->method = method.empty() ? std::string("GET") : std::string(method);
    request->object = object.empty() ? std::string("/") : std::string(object);
    request->flags = flags;
    return Publish(std::move(request));
}

bool HttpAddRequestHeaders(InternetHandle request, std::string_view headers) {
    ObjectPtr req = Lookup(request, Kind::Request);
    if (!req) return false;
    std::lock_guard lock(req->mutex);
    AppendLines(headers, req->addedHeaders);
    return true;
}

bool HttpSendRequest(InternetHandle request, std::string_view headers, std::string_view body) {
    ObjectPtr req = Lookup(request, Kind::Request);
    if (!req) return false;
    const InternetObject& conn = *req->parent;
    const InternetObject& session = *conn.parent;

    HttpTransferRequest t;
    const bool secure = (req->flags & kInternetFlagSecure) != 0;
    std::string origin = (secure ? "https://" : "http://") + conn.host;
    if (conn.port != (secure ? 443 : 80)) origin += ":" + std::to_string(conn.port);
    t.url = origin + req->object;
    // The object goes out exactly as given (a fragment included); through a
    // proxy the request line carries the absolute address.
    t.requestTarget = session.proxy.empty() ? req->object : origin + req->object;
    t.method = req->method;
    // An empty body sends none at all, whatever the method.
    t.sendBody = !body.empty();
    t.body = body;
    {
        std::lock_guard lock(req->mutex);
        // Headers added earlier are copied under the lock, and this call's own headers are
        // appended after them.
        t.headers = req->addedHeaders;
    }
    AppendLines(headers, t.headers);
    t.userAgent = session.agent;
    t.proxy = session.proxy;
    t.user = conn.user;
    t.password = conn.password;
    t.protocols = "http,https";
    t.redirectProtocols = "http,https";
    t.maxRedirects = 5;
    t.useCookieStore = (req->flags & kInternetFlagNoCookies) == 0;
    // No time-out here: the caller bounds the exchange by closing the handle.
    HttpTransferResult result = PerformHttpTransfer(t, &req->control);
    bool ok = result.completed;
    std::lock_guard lock(req->mutex);
    req->result = std::move(result);
    // Reading restarts at the beginning of the new body.
    req->readPos = 0;
    return ok;
}

bool InternetReadFile(InternetHandle request, char* buffer, std::uint32_t size,
                      std::uint32_t* read) {
    if (read) *read = 0;
    ObjectPtr req = Lookup(request, Kind::Request);
    // A null buffer is accepted only when size is zero.
    if (!req || !read || (!buffer && size > 0)) return false;
    std::lock_guard lock(req->mutex);
    const std::string& body = req->result.body;
    // readPos never passes the body size, so at the end this copies nothing. It still returns true
    // with *read set to 0, which is how the caller sees the end of data.
    std::size_t n = std::min<std::size_t>(size, body.size() - req->readPos);
    if (n > 0) std::memcpy(buffer, body.data() + req->readPos, n);
    req->readPos += n;
    *read = std::uint32_t(n);
    return true;
}

bool HttpQueryInfo(InternetHandle request, std::uint32_t level, char* buffer,
                   std::uint32_t* length) {
    ObjectPtr req = Lookup(request, Kind::Request);
    // Only the raw CR LF header block is offered. An empty block, before any answer arrives,
    // fails.
    if (!req || !length || level != kHttpQueryRawHeadersCrlf) return false;
    std::lock_guard lock(req->mutex);
    const std::string& block = req->result.headers;
    if (block.empty()) return false;
    // When the buffer is null or too small, *length is set to the size needed, terminator
    // included, and the call fails. On success it holds the size without the terminator. For
    // example, a 20-byte block asks for 21 and then reports 20.
    if (!buffer || *length < block.size() + 1) {
        *length = std::uint32_t(block.size() + 1);
        return false;
    }
    std::memcpy(buffer, block.data(), block.size());
    buffer[block.size()] = '\0';
    *length = std::uint32_t(block.size());
    return true;
}

bool HttpQueryOutcome(InternetHandle request, long* status, TransferFailure* failure,
                      std::string* error) {
    ObjectPtr req = Lookup(request, Kind::Request);
    if (!req) return false;
    std::lock_guard lock(req->mutex);
    // Status reads 0 whenever no whole answer came, whatever status was recorded.
    if (status) *status = req->result.completed ? req->result.status : 0;
    if (failure) *failure = req->result.failure;
    if (error) *error = req->result.error;
    return true;
}

bool InternetSetCookie(std::string_view url, std::string_view name, std::string_view data) {
    std::string_view rest = url;
    std::size_t scheme = rest.find("://");
    if (scheme == std::string_view::npos) return false;
    rest.remove_prefix(scheme + 3);
    std::string_view host = rest.substr(0, rest.find_first_of("/:?#"));
    return StoreCookieLine(host, name, data);
}

// The closed handle leaves the table at once. Its request descendants stay in the table, and only
// their transfers are cancelled. Cancel runs outside the table lock, and the object outlives its
// table entry through the shared_ptr held here and by any HttpSendRequest still running.
bool InternetCloseHandle(InternetHandle handle) {
    ObjectPtr object;
    std::vector<ObjectPtr> children;
    {
        std::lock_guard lock(g_tableMutex);
        auto it = Table().find(handle);
        if (it == Table().end()) return false;
        object = std::move(it->second);
        Table().erase(it);
        if (object->kind != Kind::Request) {
            for (auto& [h, o] : Table()) {
                if (o->kind == Kind::Request && DescendsFrom(*o, object.get()))
                    children.push_back(o);
            }
        }
    }
    object->control.Cancel();
    for (auto& child : children) child->control.Cancel();
    return true;
}

// This counts every published handle that has not been closed, of all three kinds.
std::size_t OpenInternetHandleCount() {
    std::lock_guard lock(g_tableMutex);
    return Table().size();
}

}  // namespace velmora::platform
