/*
 * Checks the page request path through GuardedRequest and PageRequest against LoopbackServer
 * handlers, reading back the exact bytes each request put on the wire. The tests cover header
 * order and replacement, the request line, POST bodies, methods that send nothing and status and
 * failure reporting through LastFetchOutcome. They also cover the body cap, the cookie and header
 * outputs, the process cookie store, the positional and named option forms, proxies and Basic
 * log-on. SetUp clears the cookie store before each PageRequestTest case, so cookies from one test
 * never reach another.
 */
#include <gtest/gtest.h>

#include "LoopbackServer.h"
#include "TestSupport.h"
#include "net/GuardedRequest.h"
#include "net/PageRequest.h"
#include "net/RequestMailbox.h"
#include "platform/HttpTransfer.h"
#include "platform/Internet.h"

namespace velmora::net {
namespace {

using test::HttpAnswer;
using test::LoopbackServer;
using test::Reply;

// The default Accept line with its exact spacing; the tests compare whole requests against it.
const std::string kAccept =
    "Accept: image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, "
    "application/x-shockwave-flash, application/vnd.ms-excel, application/vnd.ms-powerpoint, "
    "application/msword, */*\r\n";
// The fixed User-Agent line, which follows Host in every composed request.
const std::string kAgent = "User-Agent: Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.0)\r\n";

class PageRequestTest : public ::testing::Test {
protected:
    void SetUp() override { platform::ClearCookieStore(); }

    // A server answering "ok" to everything.
    LoopbackServer server_{[](const std::string&) { return Reply{HttpAnswer(200, "ok")}; }};

    // The Host header carries the port, because the server listens on a port picked at run time.
    std::string Host() const {
        return "Host: 127.0.0.1:" + std::to_string(server_.Port()) + "\r\n";
    }
};

TEST_F(PageRequestTest, PlainGetSendsTheComposedHeadersInOrder) {
    std::string address = server_.Url("/search.htm?search=y");
    EXPECT_EQ(GuardedRequest(address, {.timeoutSeconds = 2}), "ok");
    // The expected order is Host, User-Agent, Accept, a Referer set to the address itself, then
    // Accept-Language, and finally the blank line.
    EXPECT_EQ(server_.LastRequest(), "GET /search.htm?search=y HTTP/1.1\r\n" + Host() + kAgent +
                                         kAccept + "Referer: " + address +
                                         "\r\nAccept-Language: zh-cn\r\n\r\n");
}

TEST_F(PageRequestTest, RequestLineKeepsTheObjectAsGiven) {
    struct Case {
        std::string path;
        std::string requestLine;
    };
    // The fragment stays in the request line. In the second path only the blank becomes %20; the
    // colons, "&" and "=" pass unchanged.
    const Case cases[] = {
        {"/a?x=1#anchor", "GET /a?x=1#anchor HTTP/1.1\r\n"},
        // The signed gateway address carries a blank in its timestamp.
        {"/router/rest?timestamp=2013-12-04 09:05:07&v=2.0",
         "GET /router/rest?timestamp=2013-12-04%2009:05:07&v=2.0 HTTP/1.1\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(GuardedRequest(server_.Url(c.path), {.timeoutSeconds = 2}), "ok");
        EXPECT_TRUE(server_.LastRequest().starts_with(c.requestLine)) << server_.LastRequest();
    }
    // Without a scheme the address is taken as host, port and path.
    std::string bare = "127.0.0.1:" + std::to_string(server_.Port()) + "/item.htm?id=1";
    EXPECT_EQ(GuardedRequest(bare, {.timeoutSeconds = 2}), "ok");
    EXPECT_TRUE(server_.LastRequest().starts_with("GET /item.htm?id=1 HTTP/1.1\r\n"));
}

TEST_F(PageRequestTest, ExtraHeadersReplaceTheDefaultsTheyAlreadyHold) {
    std::string extra = "accept: text/html\r\nX-Trace: 1\r\n";
    // The caller's lower-case "accept:" line still replaces the default Accept. The extra block
    // takes Accept's place before Referer, and X-Trace comes along with it.
    EXPECT_EQ(GuardedRequest(server_.Url("/p"), {.extraHeaders = extra, .timeoutSeconds = 2}),
              "ok");
    EXPECT_EQ(server_.LastRequest(), "GET /p HTTP/1.1\r\n" + Host() + kAgent + extra + "Referer: " +
                                         server_.Url("/p") + "\r\nAccept-Language: zh-cn\r\n\r\n");
}

TEST_F(PageRequestTest, PostAddsContentTypeAndLengthOnlyWithABody) {
    EXPECT_EQ(GuardedRequest(server_.Url("/post"),
                             {.method = "POST", .body = "a=1&b=2", .timeoutSeconds = 2}),
              "ok");
    // Content-Type and Content-Length follow Accept-Language; the Content-Length of 7 is the size
    // of "a=1&b=2".
    EXPECT_TRUE(server_.LastRequest().ends_with(
        "Accept-Language: zh-cn\r\nContent-Type: application/x-www-form-urlencoded\r\n"
        "Content-Length: 7\r\n\r\na=1&b=2"))
        << server_.LastRequest();

    // A lower-case method is sent as written, and a POST without a body gets neither content
    // header.
    EXPECT_EQ(GuardedRequest(server_.Url("/post"), {.method = "post", .timeoutSeconds = 2}), "ok");
    std::string empty = server_.LastRequest();
    EXPECT_TRUE(empty.starts_with("post /post HTTP/1.1\r\n")) << empty;
    EXPECT_EQ(empty.find("Content-Type"), std::string::npos);
    EXPECT_EQ(empty.find("Content-Length"), std::string::npos);
}

TEST_F(PageRequestTest, AnotherMethodSendsNothingAndLeavesTheProgressRecord) {
    RequestMailbox box;
    RequestRecord r;
    r.address = server_.Url("/put");
    r.method = "PUT";
    box.WriteRequest(r);
    // Counting the open handles before PageRequest lets the test show that it opened exactly a
    // session, a connection and a request.
    std::size_t handlesBefore = platform::OpenInternetHandleCount();
    PageRequest(box);
    ExchangeRecord progress;
    ASSERT_TRUE(box.TakeExchange(progress));
    // For a method it does not send, PageRequest leaves state 0 and three live handles in the
    // record; the caller must close them, as the loop below does.
    EXPECT_EQ(progress.state, 0);
    EXPECT_NE(progress.request, 0u);
    EXPECT_NE(progress.connection, 0u);
    EXPECT_NE(progress.session, 0u);
    EXPECT_EQ(platform::OpenInternetHandleCount(), handlesBefore + 3);
    for (auto h : {progress.request, progress.connection, progress.session})
        EXPECT_TRUE(platform::InternetCloseHandle(h));
    // No connection reached the server, so nothing was sent for PUT.
    EXPECT_EQ(server_.Accepted(), 0);

    // Through the guarded request: empty, and the three handles are closed.
    EXPECT_EQ(
        GuardedRequest(server_.Url("/put"), {.method = "PUT", .body = "x", .timeoutSeconds = 2}),
        "");
    // GuardedRequest closes the three handles itself, which brings the count back to where it
    // started.
    EXPECT_EQ(platform::OpenInternetHandleCount(), handlesBefore);
    EXPECT_EQ(server_.Accepted(), 0);
}

TEST_F(PageRequestTest, AnswersAreReturnedWhateverTheirStatusButFailuresAreEmpty) {
    LoopbackServer server([](const std::string& req) {
        if (req.starts_with("GET /missing")) return Reply{HttpAnswer(404, "<html>no</html>")};
        if (req.starts_with("GET /nul")) return Reply{HttpAnswer(200, std::string("a\0b\0", 4))};
        if (req.starts_with("GET /moved")) return Reply{test::Redirect(302, "/target")};
        if (req.starts_with("GET /target")) return Reply{HttpAnswer(200, "arrived")};
        if (req.starts_with("GET /passwd")) return Reply{test::Redirect(302, "file:///etc/passwd")};
        if (req.starts_with("GET /cut"))
            return Reply{"HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nonly ten b"};
        return Reply{HttpAnswer(200, "?")};
    });
    EXPECT_EQ(GuardedRequest(server.Url("/missing"), {.timeoutSeconds = 2}), "<html>no</html>");
    // The body comes whatever the status; the outcome tells the status.
    EXPECT_EQ(LastFetchOutcome().status, 404);
    // The body of the 404 is returned, yet Fetched is false, so the status and not the presence of
    // a body decides success.
    EXPECT_FALSE(LastFetchOutcome().Fetched());
    // The body is built with a length of 4 so that the NUL bytes count, and it comes back with
    // them intact.
    EXPECT_EQ(GuardedRequest(server.Url("/nul"), {.timeoutSeconds = 2}), std::string("a\0b\0", 4));
    // A redirect that stays within http is followed to /target.
    EXPECT_EQ(GuardedRequest(server.Url("/moved"), {.timeoutSeconds = 2}), "arrived");
    EXPECT_TRUE(LastFetchOutcome().Fetched());
    // A redirect to another scheme than http or https is refused.
    EXPECT_EQ(GuardedRequest(server.Url("/passwd"), {.timeoutSeconds = 2}), "");
    EXPECT_EQ(LastFetchOutcome().failure, platform::TransferFailure::Other);
    // The answer promises 100 bytes, sends 10 and closes; the short body gives an empty result and
    // a status of 0.
    EXPECT_EQ(GuardedRequest(server.Url("/cut"), {.timeoutSeconds = 2}), "");
    EXPECT_EQ(LastFetchOutcome().status, 0);
    std::string port = std::to_string(server.Port());
    // https to a server that speaks plain HTTP: no page.
    EXPECT_EQ(GuardedRequest("https://127.0.0.1:" + port + "/x", {.timeoutSeconds = 2}), "");
    EXPECT_FALSE(LastFetchOutcome().Fetched());
    // Any other scheme is read as a host name and reaches nothing.
    int before = server.Accepted();
    EXPECT_EQ(GuardedRequest("ftp://127.0.0.1:" + port + "/x", {.timeoutSeconds = 2}), "");
    // The accepted count is unchanged, which shows that no connection reached this server.
    EXPECT_EQ(server.Accepted(), before);
    // Nobody listening: refused.
    EXPECT_EQ(GuardedRequest("http://127.0.0.1:1/x", {.timeoutSeconds = 2}), "");
    // Port 1 on loopback has no listener, so the outcome reads Refused.
    EXPECT_EQ(LastFetchOutcome().failure, platform::TransferFailure::Refused);
}

TEST_F(PageRequestTest, BodiesOverTheCapAreDropped) {
    LoopbackServer endless([](const std::string&) {
        return Reply{"HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n", 0, Reply::Then::Endless};
    });
    // The endless server streams without a Content-Length until the client stops. The 30-second
    // time-out leaves the body cap as what ends the fetch.
    EXPECT_EQ(GuardedRequest(endless.Url("/big"), {.timeoutSeconds = 30}), "");
}

TEST_F(PageRequestTest, CookiesAndHeadersOutAreFilledOnRequest) {
    LoopbackServer server([](const std::string& req) {
        if (req.starts_with("GET /plain")) return Reply{HttpAnswer(200, "p")};
        // A header block well over 2048 bytes.
        std::string many;
        // Sixty cookies of about 66 bytes each make a header block near 4000 bytes, which shows
        // the outputs are not cut short at 2048.
        for (int i = 0; i < 60; ++i)
            many +=
                "Set-Cookie: c" + std::to_string(i) + "=" + std::string(40, 'v') + "; path=/\r\n";
        if (req.starts_with("GET /many")) return Reply{HttpAnswer(200, "m", many)};
        return Reply{HttpAnswer(200, "s", "Set-Cookie: a=1; path=/\r\nSet-Cookie: b=; path=/\r\n")};
    });
    // Both outputs start as "stale" to show that they are overwritten and not appended to.
    std::string cookies = "stale", headers = "stale";
    EXPECT_EQ(GuardedRequest(server.Url("/set"),
                             {.timeoutSeconds = 2, .cookiesOut = &cookies, .headersOut = &headers}),
              "s");
    // b has an empty value and is left out of cookiesOut, while the raw headers still hold its
    // line.
    EXPECT_EQ(cookies, "a=1");
    EXPECT_TRUE(headers.starts_with("HTTP/1.1 200 OK\r\n")) << headers;
    EXPECT_NE(headers.find("Set-Cookie: b=; path=/\r\n"), std::string::npos);

    EXPECT_EQ(GuardedRequest(server.Url("/plain"), {.timeoutSeconds = 2, .cookiesOut = &cookies}),
              "p");
    // An answer without cookies empties cookiesOut.
    EXPECT_EQ(cookies, "");

    EXPECT_EQ(GuardedRequest(server.Url("/many"),
                             {.timeoutSeconds = 2, .cookiesOut = &cookies, .headersOut = &headers}),
              "m");
    EXPECT_GT(headers.size(), 2048u);
    EXPECT_TRUE(cookies.starts_with("c0=")) << cookies.substr(0, 40);
    EXPECT_TRUE(cookies.ends_with("c59=" + std::string(40, 'v')));
}

TEST_F(PageRequestTest, TheProcessCookieStoreTakesPartUnlessACookieTextForbidsIt) {
    LoopbackServer server([](const std::string& req) {
        if (req.starts_with("GET /login"))
            return Reply{HttpAnswer(200, "in", "Set-Cookie: sid=42; path=/\r\n")};
        return Reply{HttpAnswer(200, "page")};
    });
    // Returns the whole Cookie line of a request, or an empty text when there is none; at + 2
    // skips the CRLF before the name.
    auto cookieLineOf = [](const std::string& req) {
        std::size_t at = req.find("\r\nCookie: ");
        if (at == std::string::npos) return std::string();
        return req.substr(at + 2, req.find("\r\n", at + 2) - at - 2);
    };
    GuardedRequest(server.Url("/login"), {.timeoutSeconds = 2});
    // The sid cookie from /login was kept in the process store and is sent on the next request.
    GuardedRequest(server.Url("/next"), {.timeoutSeconds = 2});
    EXPECT_EQ(cookieLineOf(server.LastRequest()), "Cookie: sid=42");

    // A cookie text of blanks only: no Cookie line of ours, and the store
    // still answers.
    GuardedRequest(server.Url("/next"), {.cookie = "   ", .timeoutSeconds = 2});
    EXPECT_EQ(cookieLineOf(server.LastRequest()), "Cookie: sid=42");

    // A cookie text without the store: sent unchanged, the store stays out.
    GuardedRequest(server.Url("/next"), {.cookie = "k=v; w=1", .timeoutSeconds = 2});
    EXPECT_EQ(cookieLineOf(server.LastRequest()), "Cookie: k=v; w=1");
    EXPECT_EQ(server.LastRequest().find("sid=42"), std::string::npos);

    // InternetSetCookie writes into the same store.
    ASSERT_TRUE(platform::InternetSetCookie("http://127.0.0.1/", "lang", "zh; path=/"));
    GuardedRequest(server.Url("/next"), {.timeoutSeconds = 2});
    // Both cookies appear in one line; the test leaves their order open.
    std::string line = cookieLineOf(server.LastRequest());
    EXPECT_NE(line.find("sid=42"), std::string::npos) << line;
    EXPECT_NE(line.find("lang=zh"), std::string::npos) << line;
}

TEST_F(PageRequestTest, UseCookieStoreWritesTheAnswersCookiesThroughSetCookie) {
    LoopbackServer server([](const std::string& req) {
        if (req.starts_with("GET /login"))
            return Reply{HttpAnswer(200, "in", "Set-Cookie: tok=abc; path=/\r\n")};
        return Reply{HttpAnswer(200, "page")};
    });
    // The cookie text would keep the store out of this exchange, but the
    // flag lets it take part and the answer's cookie is stored.
    GuardedRequest(server.Url("/login"),
                   {.cookie = "k=v", .useCookieStore = true, .timeoutSeconds = 2});
    // The next request carries no cookie text, so tok=abc can only come from the store.
    GuardedRequest(server.Url("/next"), {.timeoutSeconds = 2});
    EXPECT_NE(server.LastRequest().find("tok=abc"), std::string::npos) << server.LastRequest();
}

// The full form puts every option in its place: it sends what the named
// form sends and hands back the same answer parts.
TEST(GuardedRequestForms, TheFullFormSendsWhatTheNamedFormSends) {
    // This test has no fixture, so it clears the store itself.
    platform::ClearCookieStore();
    LoopbackServer server([](const std::string& req) {
        // The handler answers 401 until an Authorization header appears, so each form makes two
        // requests: a first try, then one that answers the challenge.
        if (req.find("Authorization: ") == std::string::npos)
            return Reply{HttpAnswer(401, "who", "WWW-Authenticate: Basic realm=\"v\"\r\n")};
        return Reply{HttpAnswer(200, "welcome", "Set-Cookie: s=1; path=/\r\n")};
    });
    std::string fullCookies, fullHeaders;
    // The positional call passes the same values as the named call below, in its own argument
    // order.
    EXPECT_EQ(GuardedRequest(server.Url("/f"), "POST", "a=1", "k=v", &fullCookies, "", 2, false,
                             "X-Trace: 1\r\n", "user", "pw", &fullHeaders),
              "welcome");
    std::string namedCookies, namedHeaders;
    EXPECT_EQ(GuardedRequest(server.Url("/f"), {.method = "POST",
                                                .body = "a=1",
                                                .cookie = "k=v",
                                                .extraHeaders = "X-Trace: 1\r\n",
                                                .userName = "user",
                                                .password = "pw",
                                                .timeoutSeconds = 2,
                                                .cookiesOut = &namedCookies,
                                                .headersOut = &namedHeaders}),
              "welcome");
    auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 4u);
    // Requests 0 and 2 are the challenged first tries, and 1 and 3 the authorized retries; equal
    // pairs show that both forms put the same bytes on the wire.
    EXPECT_EQ(requests[0], requests[2]);
    EXPECT_EQ(requests[1], requests[3]);
    EXPECT_TRUE(requests[1].starts_with("POST /f HTTP/1.1\r\n")) << requests[1];
    EXPECT_NE(requests[1].find("X-Trace: 1\r\n"), std::string::npos) << requests[1];
    // The given cookie text goes out unchanged as the Cookie line.
    EXPECT_NE(requests[1].find("Cookie: k=v\r\n"), std::string::npos) << requests[1];
    EXPECT_TRUE(requests[1].ends_with("\r\n\r\na=1")) << requests[1];
    EXPECT_EQ(fullCookies, "s=1");
    EXPECT_EQ(namedCookies, fullCookies);
    EXPECT_EQ(namedHeaders, fullHeaders);
}

TEST_F(PageRequestTest, ProxyGetsTheAbsoluteAddress) {
    // The proxy is our loopback server; the target host is never resolved.
    EXPECT_EQ(GuardedRequest(
                  "http://item.example:8080/item.htm?id=1",
                  {.proxy = "127.0.0.1:" + std::to_string(server_.Port()), .timeoutSeconds = 2}),
              "ok");
    // Through a proxy, the request line carries the absolute address and Host names the target
    // rather than the proxy.
    std::string req = server_.LastRequest();
    EXPECT_TRUE(req.starts_with("GET http://item.example:8080/item.htm?id=1 HTTP/1.1\r\n")) << req;
    EXPECT_NE(req.find("Host: item.example:8080\r\n"), std::string::npos) << req;
}

TEST_F(PageRequestTest, ServerLogOnAnswersTheChallenge) {
    LoopbackServer server([](const std::string& req) {
        // Only a request with this exact Authorization value is let in; any other gets a 401 with
        // a Basic challenge.
        if (req.find("Authorization: Basic dXNlcjpwdw==") != std::string::npos)
            return Reply{HttpAnswer(200, "welcome")};
        return Reply{HttpAnswer(401, "who", "WWW-Authenticate: Basic realm=\"v\"\r\n")};
    });
    EXPECT_EQ(GuardedRequest(server.Url("/a"),
                             {.userName = "user", .password = "pw", .timeoutSeconds = 2}),
              "welcome");
    auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 2u);
    // The first request goes out without credentials; they are sent only after the 401.
    EXPECT_EQ(requests[0].find("Authorization"), std::string::npos);
    // A blank log-on name is no log-on.
    EXPECT_EQ(
        GuardedRequest(server.Url("/a"), {.userName = "  ", .password = "pw", .timeoutSeconds = 2}),
        "who");
}

}  // namespace
}  // namespace velmora::net
