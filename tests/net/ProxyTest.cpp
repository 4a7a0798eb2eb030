/*
 * Checks how the three fetch routines choose and use an HTTP proxy: a program-wide proxy set
 * through SetProcessProxy, a per-call proxy, or the http_proxy and no_proxy environment variables.
 * Each test sends the same address through every entry of kRoutines to LoopbackServer instances
 * that play the proxy or the origin. It then inspects the raw request the server last recorded.
 * Environment puts variables back and clears the program proxy when it goes out of scope, so no
 * proxy setting outlives a test.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <optional>
#include <vector>

#include "LoopbackServer.h"
#include "net/GuardedRequest.h"
#include "net/HttpGet.h"
#include "net/ScriptedRequest.h"
#include "platform/FailureText.h"
#include "platform/Gbk.h"
#include "platform/HttpTransfer.h"

namespace velmora::net {
namespace {

using platform::TransferFailure;
using test::HttpAnswer;
using test::LoopbackServer;
using test::Reply;

// Sets environment variables for one test and puts back what was there.
class Environment {
public:
    void Set(const char* name, const std::string& value) {
        // Remember runs before the change, so the destructor restores the value the variable had
        // before this test first touched it.
        Remember(name);
        ::setenv(name, value.c_str(), 1);
    }
    void Unset(const char* name) {
        Remember(name);
        ::unsetenv(name);
    }
    // Restores in first-touched order; a variable that did not exist is unset again rather than
    // set to an empty string.
    ~Environment() {
        for (const auto& [name, value] : saved_) {
            if (value) {
                ::setenv(name.c_str(), value->c_str(), 1);
            } else {
                ::unsetenv(name.c_str());
            }
        }
        // Also clears the program-wide proxy, because tests set it directly and this way none is
        // left for the next test.
        platform::SetProcessProxy("");
    }

private:
    void Remember(const char* name) {
        for (const auto& saved : saved_) {
            // Only the first call for a name records anything, so setting a variable twice still
            // restores its original value.
            if (saved.first == name) return;
        }
        const char* value = std::getenv(name);
        // nullopt marks a variable that was absent, which is different from one that was set to
        // the empty string.
        saved_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
    }
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

struct Routine {
    const char* name;
    std::function<std::string(const std::string&)> fetch;
};

// Each routine gets a 2 s bound so an unreachable proxy or a silent server fails the case quickly;
// HttpGet takes its bound as connect and total milliseconds.
const Routine kRoutines[] = {
    {"GuardedRequest", [](const std::string& a) { return GuardedRequest(a, {.timeoutSeconds = 2}); }},
    {"ScriptedRequest",
     [](const std::string& a) { return ScriptedRequest(a, {.timeoutSeconds = 2}); }},
    {"HttpGet",
     [](const std::string& a) {
         return HttpGet(a, {.connectTimeoutMs = 2000, .totalTimeoutMs = 2000});
     }},
};

// A no_proxy of "*" would exempt every host from an environment proxy, yet the named program proxy
// still carries the requests of all three routines.
TEST(Proxy, ANamedProxyCarriesEveryRequestWhateverNoProxySays) {
    LoopbackServer proxy([](const std::string&) { return Reply{HttpAnswer(200, "proxied")}; });
    Environment env;
    env.Set("no_proxy", "*");
    env.Set("NO_PROXY", "*");
    // A log-on holding "/" and "@" goes out whole, as the proxy's.
    platform::SetProcessProxy("http://alice:S3/x@y@127.0.0.1:" + std::to_string(proxy.Port()));
    for (const Routine& r : kRoutines) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(r.fetch("http://item.example/item.htm?id=1"), "proxied");
        const std::string req = proxy.LastRequest();
        // Through a proxy the request line carries the full absolute address, not just the path.
        EXPECT_TRUE(req.starts_with("GET http://item.example/item.htm?id=1 HTTP/1.1\r\n")) << req;
        EXPECT_NE(req.find("Proxy-Authorization: Basic YWxpY2U6UzMveEB5\r\n"), std::string::npos);
    }
    // The page request's own proxy takes the program's place.
    platform::SetProcessProxy("http://127.0.0.1:1");
    // The program proxy now points at port 1, where nothing listens, so "proxied" can only come
    // through the per-call proxy, whose proxyUser and proxyPassword supply the credential.
    EXPECT_EQ(GuardedRequest("http://item.example/a",
                             {.proxy = "127.0.0.1:" + std::to_string(proxy.Port()),
                              .timeoutSeconds = 2, .proxyUser = "pu", .proxyPassword = "p/@w"}),
              "proxied");
    EXPECT_NE(proxy.LastRequest().find("Proxy-Authorization: Basic cHU6cC9Adw==\r\n"),
              std::string::npos);
}

// With no named proxy, http_proxy decides, and no_proxy can switch one host to a direct
// connection; the request line is an absolute address through the proxy and a bare path when
// direct.
TEST(Proxy, WithoutANamedProxyTheEnvironmentDecidesAndTheRequestLineFollows) {
    LoopbackServer proxy([](const std::string&) { return Reply{HttpAnswer(200, "proxied")}; });
    LoopbackServer origin([](const std::string&) { return Reply{HttpAnswer(200, "direct")}; });
    Environment env;
    // NO_PROXY is removed so that only the lower-case no_proxy, set per case below, can exempt the
    // host.
    env.Unset("NO_PROXY");
    env.Set("http_proxy", "http://127.0.0.1:" + std::to_string(proxy.Port()));
    const std::string address = origin.Url("/a?x=1");
    for (const Routine& r : kRoutines) {
        SCOPED_TRACE(r.name);
        // An empty no_proxy exempts nothing.
        env.Set("no_proxy", "");
        EXPECT_EQ(r.fetch(address), "proxied");
        EXPECT_TRUE(proxy.LastRequest().starts_with("GET " + address + " HTTP/1.1\r\n"));
        // Naming the loopback host exempts it, so the same address now reaches origin directly.
        env.Set("no_proxy", "127.0.0.1");
        EXPECT_EQ(r.fetch(address), "direct");
        EXPECT_TRUE(origin.LastRequest().starts_with("GET /a?x=1 HTTP/1.1\r\n"));
    }
}

// A proxy that cannot be connected is reported as ProxyUnreachable, not as a failure of the
// target. The text names the proxy by scheme, host and port only, whether it came from
// SetProcessProxy or http_proxy.
TEST(Proxy, AFailedConnectThroughAnyProxyIsTheProxysAndNeverShowsTheLogOn) {
    Environment env;
    env.Unset("no_proxy");
    env.Unset("NO_PROXY");
    const std::string named = "http://alice:S3/x@y@127.0.0.1:1";
    // This log-on also holds "@" and "/", so the shown name must cut at the last "@".
    const std::string fromEnvironment = "http://bob:p@ss/w@127.0.0.1:1";
    for (const std::string way : {"named", "environment"}) {
        SCOPED_TRACE(way);
        if (way == "named") {
            platform::SetProcessProxy(named);
        } else {
            // The named proxy is cleared so that the environment one is the proxy in use.
            platform::SetProcessProxy("");
            env.Set("http_proxy", fromEnvironment);
        }
        // An empty body is the failure signal, and its cause is then read from LastFetchOutcome.
        EXPECT_EQ(GuardedRequest("http://item.example/a", {.timeoutSeconds = 2}), "");
        EXPECT_EQ(LastFetchOutcome().failure, TransferFailure::ProxyUnreachable);
        EXPECT_EQ(FetchFailureReason(LastFetchOutcome()),
                  platform::Gbk("代理服务器无法连接（http://127.0.0.1:1）"));
        // ScriptedGet reports the same cause and gives the proxy in its shown form, without the
        // log-on.
        const ScriptedAnswer answer = ScriptedGet("http://service.example/appjiami3.xml", 2);
        EXPECT_EQ(answer.failure, TransferFailure::ProxyUnreachable);
        EXPECT_EQ(answer.proxy, "http://127.0.0.1:1");
        EXPECT_EQ(platform::FetchCauseText(answer.cause),
                  platform::Gbk("代理服务器无法连接（http://127.0.0.1:1）"));
    }
}

TEST(Proxy, ShownNamesAndAddresses) {
    struct Case {
        const char* proxy;
        const char* shown;
        bool valid;
    };
    const Case cases[] = {
        {"127.0.0.1:3128", "http://127.0.0.1:3128", true},
        {"HTTPS://p.example:443", "https://p.example:443", true},
        {"socks5h://u:pw@p:1080", "socks5h://p:1080", true},
        {"http://alice:S3/x@y@p:3128", "http://p:3128", true},
        {"http://a@b:c/d@e@p:3128/", "http://p:3128", true},
        {"ftp://p:21", "ftp://p:21", false},
        {"http://u:p@", "http://", false},
        {"http://:8080", "http://:8080", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.proxy);
        EXPECT_EQ(platform::ProxyShownName(c.proxy), c.shown);
        EXPECT_EQ(platform::IsProxyAddress(c.proxy), c.valid);
    }
}

}  // namespace
}  // namespace velmora::net
