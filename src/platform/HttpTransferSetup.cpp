// What a transfer asks of libcurl: the request line and its target, the
// header lines, method and body, log-ons, the proxy, TLS, and what changes
// when a redirect is followed.
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>

#include "platform/HttpTransferParts.h"
#include "platform/Text.h"

namespace velmora::platform {
namespace {

std::mutex g_settingsMutex;
std::string& ProxySetting() {
    static auto* proxy = new std::string;
    return *proxy;
}
std::string& ExtraCa() {
    static auto* path = new std::string;
    return *path;
}

// A proxy address taken apart. The log-on ends at the last "@": a host
// holds none, a password may hold "@" and "/".
struct ProxyParts {
    std::string scheme;  // lower case; empty when the address names none
    std::string hostPort;
    std::string user, password;
    bool logOn = false;
};

ProxyParts SplitProxy(std::string_view proxy) {
    ProxyParts parts;
    std::string_view rest = proxy;
    if (const std::size_t colon = proxy.find("://"); colon != std::string_view::npos) {
        parts.scheme = AsciiLower(proxy.substr(0, colon));
        rest.remove_prefix(colon + 3);
    }
    if (const std::size_t at = rest.rfind('@'); at != std::string_view::npos) {
        const std::string_view logOn = rest.substr(0, at);
        const std::size_t colon = logOn.find(':');
        parts.user = logOn.substr(0, colon);
        if (colon != std::string_view::npos) parts.password = logOn.substr(colon + 1);
        parts.logOn = true;
        rest.remove_prefix(at + 1);
    }
    parts.hostPort = rest.substr(0, rest.find('/'));
    return parts;
}

}  // namespace

void SetProcessProxy(std::string_view proxy) {
    std::lock_guard lock(g_settingsMutex);
    ProxySetting() = TrimBlanks(proxy);
}

std::string ProcessProxy() {
    std::lock_guard lock(g_settingsMutex);
    return ProxySetting();
}

void SetExtraCaFile(std::string_view path) {
    std::lock_guard lock(g_settingsMutex);
    ExtraCa() = path;
}

std::string ExtraCaFile() {
    std::lock_guard lock(g_settingsMutex);
    return ExtraCa();
}

bool IsProxyAddress(std::string_view proxy) {
    const ProxyParts parts = SplitProxy(proxy);
    const std::string& s = parts.scheme;
    if (!s.empty() && s != "http" && s != "https" && s != "socks5" && s != "socks5h") return false;
    const std::string& host = parts.hostPort;
    return !host.empty() && host.front() != ':' && host.find_first_of(" \t\r\n") == std::string::npos;
}

std::string ProxyShownName(std::string_view proxy) {
    const ProxyParts parts = SplitProxy(proxy);
    return (parts.scheme.empty() ? "http" : parts.scheme) + "://" + parts.hostPort;
}

std::string EncodeBlanks(std::string_view address) {
    return Replace(address, " ", "%20");
}

namespace transfer {
namespace {

// Whether the environment names a proxy at all. Which hosts it spares
// (no_proxy) is libcurl's to decide; the transfer hears the outcome from it.
bool EnvironmentNamesProxy() {
    for (const char* name : {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) {
        const char* value = std::getenv(name);
        if (value && *value) return true;
    }
    return false;
}

// libcurl says which environment proxy it took in its informational texts
// ("Uses proxy env variable http_proxy == '…'"); nothing else is read here.
int OnDebug(CURL*, curl_infotype type, char* data, std::size_t size, void* user) {
    if (type != CURLINFO_TEXT) return 0;
    constexpr std::string_view kSays = "Uses proxy env variable ";
    const std::string_view text(data, size);
    if (!text.starts_with(kSays)) return 0;
    const std::size_t from = text.find("== '");
    const std::size_t to = text.rfind('\'');
    if (from == std::string_view::npos || to <= from + 4) return 0;
    static_cast<Sink*>(user)->environmentProxy = ProxyShownName(text.substr(from + 4, to - from - 4));
    return 0;
}

bool IsPlainHttp(std::string_view url) {
    return AsciiLower(url.substr(0, 7)) == "http://";
}

// The request line's target. Through an HTTP proxy a plain-http request
// names the whole address there, since the proxy cannot route a bare path.
// When the environment decides, libcurl composes the target itself, so the
// line always matches whether a proxy is used.
std::string RequestTarget(const std::string& url, std::string target, const ProxyRoute& route) {
    if (route.kind == ProxyRoute::Kind::Environment) return {};
    if (route.kind == ProxyRoute::Kind::Direct || target.empty() || target.front() != '/' ||
        !IsPlainHttp(url)) {
        return target;
    }
    const std::string scheme = route.address.substr(0, route.address.find("://"));
    if (scheme != "http" && scheme != "https") return target;
    return url.substr(0, url.find('/', 7)) + target;
}

void SetProxyOptions(CURL* e, const ProxyRoute& route, const std::string& extraCa, Sink& sink) {
    switch (route.kind) {
        case ProxyRoute::Kind::Direct:
            // An empty proxy keeps the environment's out as well.
            curl_easy_setopt(e, CURLOPT_PROXY, "");
            return;
        case ProxyRoute::Kind::Environment:
            curl_easy_setopt(e, CURLOPT_DEBUGFUNCTION, OnDebug);
            curl_easy_setopt(e, CURLOPT_DEBUGDATA, &sink);
            curl_easy_setopt(e, CURLOPT_VERBOSE, 1L);
            return;
        case ProxyRoute::Kind::Named:
            break;
    }
    curl_easy_setopt(e, CURLOPT_PROXY, route.address.c_str());
    // An empty list: no host goes around the named proxy.
    curl_easy_setopt(e, CURLOPT_NOPROXY, "");
    if (route.logOn) {
        curl_easy_setopt(e, CURLOPT_PROXYUSERNAME, route.user.c_str());
        curl_easy_setopt(e, CURLOPT_PROXYPASSWORD, route.password.c_str());
    }
    // The proxy's own certificate is checked like a server's.
    if (!extraCa.empty()) curl_easy_setopt(e, CURLOPT_PROXY_CAINFO, extraCa.c_str());
}

bool Posts(const HttpTransferRequest& req) {
    return AsciiLower(req.method) == "post" || (!req.method.empty() && !req.body.empty() &&
                                                AsciiLower(req.method) != "get");
}

void SetMethod(CURL* e, const HttpTransferRequest& req) {
    if (Posts(req)) {
        curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(req.body.size()));
        curl_easy_setopt(e, CURLOPT_POSTFIELDS, req.body.c_str());
    } else {
        curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
    }
    if (!req.method.empty() && req.method != "GET" && req.method != "POST") {
        curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, req.method.c_str());
    }
}

std::string LineName(std::string_view line) {
    return AsciiLower(TrimBlanks(line.substr(0, line.find(':'))));
}

bool HasLine(const std::vector<std::string>& lines, std::string_view name) {
    for (const auto& line : lines) {
        if (LineName(line) == name) return true;
    }
    return false;
}

// Scheme, host and port of an address, as libcurl reads it.
std::string OriginOf(const std::string& url) {
    std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> u(curl_url(), curl_url_cleanup);
    if (!u || curl_url_set(u.get(), CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
        return {};
    std::string origin;
    for (CURLUPart part : {CURLUPART_SCHEME, CURLUPART_HOST, CURLUPART_PORT}) {
        char* text = nullptr;
        if (curl_url_get(u.get(), part, &text, CURLU_DEFAULT_PORT) == CURLUE_OK) {
            origin += AsciiLower(text);
            curl_free(text);
        }
        origin += '|';
    }
    return origin;
}

}  // namespace

ProxyRoute ChooseProxy(const HttpTransferRequest& req) {
    ProxyRoute route;
    const std::string named = IsBlank(req.proxy) ? ProcessProxy() : TrimBlanks(req.proxy);
    if (named.empty()) {
        route.kind = EnvironmentNamesProxy() ? ProxyRoute::Kind::Environment : ProxyRoute::Kind::Direct;
        return route;
    }
    const ProxyParts parts = SplitProxy(named);
    route.kind = ProxyRoute::Kind::Named;
    route.address = (parts.scheme.empty() ? "http" : parts.scheme) + "://" + parts.hostPort;
    route.shown = route.address;
    route.logOn = parts.logOn;
    route.user = parts.user;
    route.password = parts.password;
    if (!IsBlank(req.proxy) && !req.proxyUser.empty()) {
        route.logOn = true;
        route.user = req.proxyUser;
        route.password = req.proxyPassword;
    }
    return route;
}

// A FIFO blocks open() until a writer comes (forever, for a hostile
// address), a device may never end, and neither can be cut by a time-out
// once libcurl sits in open() or read().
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

ListPtr MakeHeaderList(const std::vector<std::string>& lines, const HttpTransferRequest& req) {
    curl_slist* list = nullptr;
    for (const auto& line : lines) list = curl_slist_append(list, line.c_str());
    // No "Expect: 100-continue" round trip: the request goes out as composed.
    if (!HasLine(lines, "expect")) list = curl_slist_append(list, "Expect:");
    // A body goes with the lines the caller composed for it, or none.
    if (Posts(req) && !HasLine(lines, "content-type")) list = curl_slist_append(list, "Content-Type:");
    if (Posts(req) && req.body.empty() && !HasLine(lines, "content-length")) {
        list = curl_slist_append(list, "Content-Length:");
    }
    return ListPtr(list);
}

void SetRequestOptions(CURL* e, const HttpTransferRequest& req, Hop& hop, const ProxyRoute& route,
                       CURLSH* share, bool cookieStore, Sink& sink) {
    const std::string extraCa = ExtraCaFile();
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    // A name lookup still running when the transfer ends is left to finish
    // on its own: the threaded resolver cannot be stopped, only waited for.
    curl_easy_setopt(e, CURLOPT_QUICK_EXIT, 1L);
    curl_easy_setopt(e, CURLOPT_URL, hop.url.c_str());
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, req.protocols.c_str());
    curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, req.redirectProtocols.c_str());
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(e, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
    // The extra CA file takes libcurl's CA file slot; the system store stays
    // in through the CA directory, which libcurl keeps at its default.
    if (!extraCa.empty()) curl_easy_setopt(e, CURLOPT_CAINFO, extraCa.c_str());
    hop.list = MakeHeaderList(hop.lines, req);
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, hop.list.get());
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, OnBody);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, &sink);
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, OnHeader);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, &sink);
    const std::string target = RequestTarget(hop.url, EncodeBlanks(req.requestTarget), route);
    if (!target.empty()) curl_easy_setopt(e, CURLOPT_REQUEST_TARGET, target.c_str());
    if (route.kind == ProxyRoute::Kind::Environment) curl_easy_setopt(e, CURLOPT_PATH_AS_IS, 1L);
    if (!req.userAgent.empty()) curl_easy_setopt(e, CURLOPT_USERAGENT, req.userAgent.c_str());
    if (!req.userName.empty() || !req.password.empty()) {
        curl_easy_setopt(e, CURLOPT_HTTPAUTH, long(CURLAUTH_BASIC));
        curl_easy_setopt(e, CURLOPT_USERNAME, req.userName.c_str());
        curl_easy_setopt(e, CURLOPT_PASSWORD, req.password.c_str());
    }
    if (!req.cookie.empty()) curl_easy_setopt(e, CURLOPT_COOKIE, req.cookie.c_str());
    SetProxyOptions(e, route, extraCa, sink);
    curl_easy_setopt(e, CURLOPT_SHARE, share);
    if (cookieStore) curl_easy_setopt(e, CURLOPT_COOKIEFILE, "");
    SetMethod(e, req);
}

RedirectCheck PrepareRedirect(CURL* e, const HttpTransferRequest& req, Hop& hop,
                              const std::string& next, long status) {
    if (req.refuseHttpsToHttp && AsciiLower(hop.url.substr(0, 8)) == "https://" && IsPlainHttp(next)) {
        return RedirectCheck::HttpsToHttp;
    }
    // Which lines stay with the server first asked, and which with the body.
    std::vector<std::string_view> drop;
    if (OriginOf(next) != OriginOf(hop.url)) {
        drop = {"referer", "referrer", "cookie", "authorization"};
        curl_easy_setopt(e, CURLOPT_COOKIE, nullptr);
        curl_easy_setopt(e, CURLOPT_USERNAME, nullptr);
        curl_easy_setopt(e, CURLOPT_PASSWORD, nullptr);
    }
    if (status >= 301 && status <= 303 && Posts(req)) {
        drop.insert(drop.end(), {"content-type", "content-length"});
        curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
        curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, nullptr);
    }
    if (!drop.empty()) {
        std::erase_if(hop.lines, [&](const std::string& line) {
            return std::find(drop.begin(), drop.end(), LineName(line)) != drop.end();
        });
        hop.list = MakeHeaderList(hop.lines, req);
        curl_easy_setopt(e, CURLOPT_HTTPHEADER, hop.list.get());
    }
    hop.url = next;
    curl_easy_setopt(e, CURLOPT_URL, hop.url.c_str());
    curl_easy_setopt(e, CURLOPT_REQUEST_TARGET, nullptr);
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, req.redirectProtocols.c_str());
    return RedirectCheck::Follow;
}

}  // namespace transfer
}  // namespace velmora::platform
