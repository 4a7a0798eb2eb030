/*
 * Exercises GuardedRequest against loopback servers that record each raw request and count
 * accepted and still-open connections. A fetch returns the answer's body or an empty text, and
 * LastFetchOutcome then tells its status and failure kind, so each check reads the outcome right
 * after the call it concerns. The tests pin down the header lines and their order byte for byte,
 * and the request line. They also cover cookies in and out, which redirects are followed, how
 * failures are classed, how time-outs and a TransferControl end a fetch, and that nothing is left
 * open afterwards.
 */
#include <gtest/gtest.h>

#include <future>
#include <vector>

#include "LoopbackServer.h"
#include "TestSupport.h"
#include "WireCases.h"
#include "net/GuardedRequest.h"
#include "platform/Gbk.h"
#include "platform/HttpTransfer.h"

namespace velmora::net {
namespace {

using platform::TransferFailure;
using test::Eventually;
using test::HttpAnswer;
using test::LoopbackServer;
using test::Reply;
using test::SecondsSince;

// The Accept and User-Agent lines go out on every request, except that a caller's own Accept line
// replaces the first.
const std::string kAccept =
    "Accept: image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, "
    "application/x-shockwave-flash, application/vnd.ms-excel, application/vnd.ms-powerpoint, "
    "application/msword, */*\r\n";
const std::string kAgent = "User-Agent: Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.0)\r\n";

class GuardedRequestTest : public ::testing::Test {
protected:
    // The cookie store is shared by all fetches in the process, so each test starts with it empty.
    void SetUp() override { platform::ClearCookieStore(); }

    // A server answering "ok" to everything.
    LoopbackServer server_{[](const std::string&) { return Reply{HttpAnswer(200, "ok")}; }};

    // The Host line carries the loopback address and the port the server happened to bind.
    std::string Host() const {
        return "Host: 127.0.0.1:" + std::to_string(server_.Port()) + "\r\n";
    }
};

// With no options, the request line is followed by Host, User-Agent, Accept, a Referer that
// repeats the address itself, and Accept-Language, then the blank line.
TEST_F(GuardedRequestTest, PlainGetSendsTheComposedHeadersInOrder) {
    std::string address = server_.Url("/search.htm?search=y");
    EXPECT_EQ(GuardedRequest(address, {.timeoutSeconds = 2}), "ok");
    EXPECT_EQ(server_.LastRequest(), "GET /search.htm?search=y HTTP/1.1\r\n" + Host() + kAgent +
                                         kAccept + "Referer: " + address +
                                         "\r\nAccept-Language: zh-cn\r\n\r\n");
    EXPECT_TRUE(LastFetchOutcome().Fetched());
}

TEST_F(GuardedRequestTest, RequestLineKeepsTheObjectAsGiven) {
    const std::string port = std::to_string(server_.Port());
    struct Case {
        std::string address;
        std::string requestLine;
    };
    // Only the blank in the query is changed, to %20; the fragment, the colons and everything else
    // go out as given.
    const Case cases[] = {
        {server_.Url("/a?x=1#anchor"), "GET /a?x=1#anchor HTTP/1.1\r\n"},
        // The signed gateway address carries a blank in its timestamp.
        {server_.Url("/router/rest?timestamp=2013-12-04 09:05:07&v=2.0"),
         "GET /router/rest?timestamp=2013-12-04%2009:05:07&v=2.0 HTTP/1.1\r\n"},
        // Without a scheme the address is taken as host, port and path.
        {"127.0.0.1:" + port + "/item.htm?id=1", "GET /item.htm?id=1 HTTP/1.1\r\n"},
        // The scheme and host in any case; nothing after the host is "/".
        {"HTTP://127.0.0.1:" + port, "GET / HTTP/1.1\r\n"},
        // A scheme in the query is data: the page is still this host's.
        {server_.Url("/item.htm?id=1&back=https://other.example/"),
         "GET /item.htm?id=1&back=https://other.example/ HTTP/1.1\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        EXPECT_EQ(GuardedRequest(c.address, {.timeoutSeconds = 2}), "ok");
        EXPECT_TRUE(server_.LastRequest().starts_with(c.requestLine)) << server_.LastRequest();
    }
}

// Every argument as it goes out: the recorded request, byte for byte.
TEST_F(GuardedRequestTest, EachArgumentOnTheWire) {
    const std::string address = server_.Url("/form");
    const std::string head = " /form HTTP/1.1\r\n" + Host();
    const std::string own = kAccept + "Referer: " + address + "\r\nAccept-Language: zh-cn\r\n";
    const std::string form = "Content-Type: application/x-www-form-urlencoded\r\n";
    // A POST body adds the form Content-Type and then Content-Length after the own lines. A
    // caller's Content-Type instead follows Content-Length with the other extra lines. A Cookie
    // line goes between User-Agent and Accept, and an Authorization line right after Host. Blank
    // cookie or log-on texts add no line. post in lower case is accepted and sent as written, and
    // a caller's accept line in any case removes the own Accept.
    const std::vector<test::WireCase> cases = {
        {"a POST with a body", {.method = "POST", .body = "a=1&b=2"},
         "POST" + head + kAgent + own + form + "Content-Length: 7\r\n\r\na=1&b=2"},
        {"a POST, in lower case, with an empty body", {.method = "post"},
         "post" + head + kAgent + own + "\r\n"},
        {"a body without POST is not sent", {.body = "a=1"}, "GET" + head + kAgent + own + "\r\n"},
        {"a Content-Type of the caller's", {.method = "POST", .body = "{}",
          .extraHeaders = "Content-Type: text/json\r\n"},
         "POST" + head + kAgent + own + "Content-Length: 2\r\nContent-Type: text/json\r\n\r\n{}"},
        {"a cookie text of blanks only", {.cookie = "   "}, "GET" + head + kAgent + own + "\r\n"},
        {"a cookie text", {.cookie = "k=v; j=w"},
         "GET" + head + kAgent + "Cookie: k=v; j=w\r\n" + own + "\r\n"},
        {"extra lines after the own ones, a lower-case Accept among them",
         {.extraHeaders = "X-B: 2\r\naccept: text/html\r\nX-A: 1\r\n"},
         "GET" + head + kAgent + "Referer: " + address +
             "\r\nAccept-Language: zh-cn\r\nX-B: 2\r\naccept: text/html\r\nX-A: 1\r\n\r\n"},
        {"a referrer of the caller's", {.referrer = "http://shop.example/"},
         "GET" + head + kAgent + kAccept +
             "Referer: http://shop.example/\r\nAccept-Language: zh-cn\r\n\r\n"},
        {"a server log-on", {.userName = "u", .password = "p"},
         "GET" + head + "Authorization: Basic dTpw\r\n" + kAgent + own + "\r\n"},
        {"a log-on of blanks only", {.userName = " ", .password = "  "},
         "GET" + head + kAgent + own + "\r\n"},
    };
    // The helper gets the server, the body every answer carries, and a call that fetches the form
    // address with one case's options.
    test::ExpectEachOnTheWire(cases, server_, "ok", [&](const RequestOptions& options) {
        return GuardedRequest(address, options);
    });
    // Any other method is not sent at all.
    const int before = server_.Accepted();
    // The accepted count staying put shows no connection was made, and the status reads 0.
    EXPECT_EQ(GuardedRequest(address, {.method = "PUT", .timeoutSeconds = 2}), "");
    EXPECT_EQ(server_.Accepted(), before);
    EXPECT_EQ(LastFetchOutcome().status, 0);
}

// headersOut receives the answer's head as sent. cookiesOut is overwritten with the name=value
// pairs kept from the Set-Cookie lines. A later answer without cookies empties it, and a fetch
// that gets no answer leaves both untouched.
TEST_F(GuardedRequestTest, HeadersAndCookiesOutComeFromTheAnswer) {
    LoopbackServer server([](const std::string& req) {
        if (req.starts_with("GET /none")) return Reply{HttpAnswer(200, "plain")};
        return Reply{HttpAnswer(200, "set",
                                "Set-Cookie: a=1; path=/\r\nSet-Cookie: b=; path=/\r\n"
                                "set-cookie: c=3; path=/\r\nSet-Cookie: d=4\r\n")};
    });
    std::string cookies = "old=1";
    std::string headers;
    EXPECT_EQ(GuardedRequest(server.Url("/set"), {.cookiesOut = &cookies, .timeoutSeconds = 2,
                                                  .headersOut = &headers}),
              "set");
    // The cleared b, the lower-case line and d without ";" add nothing.
    EXPECT_EQ(cookies, "a=1");
    EXPECT_TRUE(headers.starts_with("HTTP/1.1 200 OK\r\nSet-Cookie: a=1; path=/\r\n")) << headers;
    EXPECT_TRUE(headers.ends_with("Connection: close\r\n\r\n")) << headers;
    EXPECT_EQ(GuardedRequest(server.Url("/none"), {.cookiesOut = &cookies, .timeoutSeconds = 2}),
              "plain");
    EXPECT_EQ(cookies, "");
    // No answer: the out texts stay as they were.
    cookies = headers = "kept";
    EXPECT_EQ(GuardedRequest("http://127.0.0.1:1/", {.cookiesOut = &cookies, .timeoutSeconds = 2,
                                                     .headersOut = &headers}),
              "");
    EXPECT_EQ(cookies + headers, "keptkept");
}

TEST_F(GuardedRequestTest, ACookieTextKeepsTheStoreOutUnlessAskedIn) {
    LoopbackServer server([](const std::string& req) {
        if (req.starts_with("GET /login"))
            return Reply{HttpAnswer(200, "in", "Set-Cookie: sid=42; path=/\r\n")};
        return Reply{HttpAnswer(200, "page")};
    });
    ASSERT_EQ(GuardedRequest(server.Url("/login"), {.timeoutSeconds = 2}), "in");
    // Returns the request's Cookie line without its CRLF, or an empty text when there is none.
    auto cookieLine = [&] {
        const std::string req = server.LastRequest();
        const std::size_t at = req.find("\r\nCookie: ");
        return at == std::string::npos ? std::string()
                                       : req.substr(at + 2, req.find("\r\n", at + 2) - at - 2);
    };
    // A caller's cookie text alone is sent, and the store, which holds sid=42 from the log-in, is
    // left out. With useCookieStore the stored cookies come first, then the caller's.
    GuardedRequest(server.Url("/a"), {.cookie = "k=v", .timeoutSeconds = 2});
    EXPECT_EQ(cookieLine(), "Cookie: k=v");
    GuardedRequest(server.Url("/a"), {.cookie = "k=v", .timeoutSeconds = 2, .useCookieStore = true});
    EXPECT_EQ(cookieLine(), "Cookie: sid=42; k=v");
}

TEST_F(GuardedRequestTest, ARedirectToAnotherHostTakesNoRefererCookieOrLogOn) {
    LoopbackServer other([](const std::string&) { return Reply{HttpAnswer(200, "there")}; });
    const std::string elsewhere = "http://localhost:" + std::to_string(other.Port()) + "/next";
    LoopbackServer first([&](const std::string&) { return Reply{test::Redirect(302, elsewhere)}; });
    EXPECT_EQ(GuardedRequest(first.Url("/start"), {.cookie = "k=v", .timeoutSeconds = 2,
                                                   .userName = "u", .password = "p"}),
              "there");
    EXPECT_EQ(other.LastRequest(), "GET /next HTTP/1.1\r\nHost: localhost:" +
                                       std::to_string(other.Port()) + "\r\n" + kAgent + kAccept +
                                       "Accept-Language: zh-cn\r\n\r\n");
}

// One server answers by path, so each check below reads the outcome of the fetch just before it.
TEST_F(GuardedRequestTest, AnswersAreReturnedWhateverTheirStatusButFailuresAreEmpty) {
    LoopbackServer server([](const std::string& req) {
        if (req.starts_with("GET /missing")) return Reply{HttpAnswer(404, "<html>no</html>")};
        if (req.starts_with("GET /nul")) return Reply{HttpAnswer(200, std::string("a\0b\0", 4))};
        if (req.starts_with("GET /moved")) return Reply{test::Redirect(302, "/target")};
        if (req.starts_with("GET /target")) return Reply{HttpAnswer(200, "arrived")};
        if (req.starts_with("GET /passwd")) return Reply{test::Redirect(302, "file:///etc/passwd")};
        if (req.starts_with("GET /loop")) return Reply{test::Redirect(302, "/loop")};
        if (req.starts_with("GET /cut"))
            return Reply{"HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nonly ten b"};
        return Reply{HttpAnswer(200, "?")};
    });
    EXPECT_EQ(GuardedRequest(server.Url("/missing"), {.timeoutSeconds = 2}), "<html>no</html>");
    // The body comes whatever the status; the outcome tells the status.
    EXPECT_EQ(LastFetchOutcome().status, 404);
    EXPECT_FALSE(LastFetchOutcome().Fetched());
    // Bodies are kept as bytes: the NUL characters survive and the length stays 4.
    EXPECT_EQ(GuardedRequest(server.Url("/nul"), {.timeoutSeconds = 2}), std::string("a\0b\0", 4));
    // A relative Location is followed on the same server, and the final answer counts as fetched.
    EXPECT_EQ(GuardedRequest(server.Url("/moved"), {.timeoutSeconds = 2}), "arrived");
    EXPECT_TRUE(LastFetchOutcome().Fetched());
    // A redirect to another scheme than http or https is refused.
    EXPECT_EQ(GuardedRequest(server.Url("/passwd"), {.timeoutSeconds = 2}), "");
    EXPECT_EQ(LastFetchOutcome().failure, TransferFailure::Other);
    // Five redirects are followed, the sixth answer is taken as it is.
    int before = server.Accepted();
    // /loop redirects to itself, so six connections are made. The sixth answer's body and its 302
    // status are what the call gives.
    EXPECT_EQ(GuardedRequest(server.Url("/loop"), {.timeoutSeconds = 2}), "moved");
    EXPECT_EQ(LastFetchOutcome().status, 302);
    EXPECT_EQ(server.Accepted() - before, 6);
    // Content-Length promises 100 bytes but only 10 arrive, so the body is dropped, the status
    // reads 0, and AnswerCutShort names the cause.
    EXPECT_EQ(GuardedRequest(server.Url("/cut"), {.timeoutSeconds = 2}), "");
    EXPECT_EQ(LastFetchOutcome().status, 0);
    EXPECT_TRUE(AnswerCutShort(LastFetchOutcome()));
    std::string port = std::to_string(server.Port());
    // https to a server that speaks plain HTTP: no page.
    EXPECT_EQ(GuardedRequest("https://127.0.0.1:" + port + "/x", {.timeoutSeconds = 2}), "");
    EXPECT_FALSE(LastFetchOutcome().Fetched());
    // Any other scheme is read as a host name and reaches nothing.
    before = server.Accepted();
    EXPECT_EQ(GuardedRequest("ftp://127.0.0.1:" + port + "/x", {.timeoutSeconds = 2}), "");
    EXPECT_EQ(server.Accepted(), before);
    // Nobody listening: refused.
    EXPECT_EQ(GuardedRequest("http://127.0.0.1:1/x", {.timeoutSeconds = 2}), "");
    EXPECT_EQ(LastFetchOutcome().failure, TransferFailure::Refused);
}

// Port 0, a port above 65535 and an empty host are all classed BadAddress. The half-second bound
// shows that no time-out was waited out.
TEST_F(GuardedRequestTest, AddressesWithoutAUsableHostOrPortAreNotFetched) {
    for (const std::string address :
         {"http://127.0.0.1:0/", "http://127.0.0.1:70000/", "http:///x"}) {
        SCOPED_TRACE(address);
        auto start = test::Clock::now();
        EXPECT_EQ(GuardedRequest(address, {.timeoutSeconds = 2}), "");
        EXPECT_EQ(LastFetchOutcome().failure, TransferFailure::BadAddress);
        EXPECT_EQ(LastFetchOutcome().status, 0);
        EXPECT_LT(SecondsSince(start), 0.5);
    }
}

// The server sends a body without end, and the result is empty with status 0 rather than a partial
// body.
TEST_F(GuardedRequestTest, BodiesOverTheCapAreDropped) {
    LoopbackServer endless([](const std::string&) {
        return Reply{"HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n", 0, Reply::Then::Endless};
    });
    EXPECT_EQ(GuardedRequest(endless.Url("/big"), {.timeoutSeconds = 30}), "");
    EXPECT_EQ(LastFetchOutcome().status, 0);
}

TEST_F(GuardedRequestTest, AnswersCookiesGoBackToTheirHostOnAnyPort) {
    LoopbackServer server([](const std::string& req) {
        if (req.starts_with("GET /login"))
            return Reply{HttpAnswer(200, "in", "Set-Cookie: sid=42; path=/\r\n")};
        return Reply{HttpAnswer(200, "page")};
    });
    auto cookieLineOf = [](const std::string& req) {
        std::size_t at = req.find("\r\nCookie: ");
        if (at == std::string::npos) return std::string();
        return req.substr(at + 2, req.find("\r\n", at + 2) - at - 2);
    };
    EXPECT_EQ(GuardedRequest(server.Url("/next"), {.timeoutSeconds = 2}), "page");
    EXPECT_EQ(cookieLineOf(server.LastRequest()), "");
    EXPECT_EQ(GuardedRequest(server.Url("/login"), {.timeoutSeconds = 2}), "in");
    EXPECT_EQ(GuardedRequest(server.Url("/next"), {.timeoutSeconds = 2}), "page");
    EXPECT_EQ(cookieLineOf(server.LastRequest()), "Cookie: sid=42");
    // Cookies match by host, not by port.
    EXPECT_EQ(GuardedRequest(server_.Url("/other"), {.timeoutSeconds = 2}), "ok");
    EXPECT_EQ(cookieLineOf(server_.LastRequest()), "Cookie: sid=42");
    // Another host has its own.
    const std::string other = "http://localhost:" + std::to_string(server.Port()) + "/next";
    EXPECT_EQ(GuardedRequest(other, {.timeoutSeconds = 2}), "page");
    EXPECT_EQ(cookieLineOf(server.LastRequest()), "");
    platform::ClearCookieStore();
    EXPECT_EQ(GuardedRequest(server.Url("/next"), {.timeoutSeconds = 2}), "page");
    EXPECT_EQ(cookieLineOf(server.LastRequest()), "");
}

// A server that accepts and never answers ends the fetch at the one-second time-out, classed
// TimedOut. The reason text is the GBK words the listing crawler's failure lines use, and the
// connection is closed afterwards.
TEST(GuardedRequest, SilentServerGivesEmptyAtTheTimeOutAndTheConnectionIsClosed) {
    LoopbackServer silent([](const std::string&) { return Reply::Silent(); });
    auto start = test::Clock::now();
    EXPECT_EQ(GuardedRequest(silent.Url("/x"), {.timeoutSeconds = 1}), "");
    double elapsed = SecondsSince(start);
    EXPECT_GE(elapsed, 0.95);
    EXPECT_LT(elapsed, 1.8);
    EXPECT_EQ(LastFetchOutcome().failure, TransferFailure::TimedOut);
    EXPECT_EQ(FetchFailureReason(LastFetchOutcome()), platform::Gbk("读取超时"));
    EXPECT_EQ(silent.Accepted(), 1);
    EXPECT_TRUE(Eventually([&] { return silent.OpenConnections() == 0; }, 1.0));
}

TEST(GuardedRequest, ARefusedConnectionEndsAtOnce) {
    // The port of a server just destroyed has nobody listening, so the connection is refused well
    // within a second instead of running into the time-out.
    int port;
    {
        LoopbackServer gone([](const std::string&) { return Reply::Silent(); });
        port = gone.Port();
    }  // nothing listens there any more
    auto start = test::Clock::now();
    EXPECT_EQ(
        GuardedRequest("http://127.0.0.1:" + std::to_string(port) + "/", {.timeoutSeconds = 2}),
        "");
    EXPECT_LT(SecondsSince(start), 1.0);
    EXPECT_EQ(LastFetchOutcome().failure, TransferFailure::Refused);
}

TEST(GuardedRequest, FiftySilentFetchesLeaveNoThreadOrDescriptorBehind) {
    // One fetch first, so that what lives for the whole process (libcurl's
    // global state, a sanitizer's helper thread) exists before the baseline.
    {
        LoopbackServer warmUp([](const std::string&) { return Reply{HttpAnswer(200, "w")}; });
        ASSERT_EQ(GuardedRequest(warmUp.Url("/"), {.timeoutSeconds = 2}), "w");
    }
    // The thread and descriptor counts are taken after the warm-up. They must return to at most
    // these once the fifty fetches and their server are gone.
    std::size_t threads = test::ThreadCount();
    std::size_t fds = test::DescriptorCount();
    {
        LoopbackServer silent([](const std::string&) { return Reply::Silent(); });
        std::vector<std::future<std::pair<std::string, double>>> calls;
        // Fifty fetches start at once on their own threads, and each must end between 0.95 and 3
        // s. They therefore time out side by side; one after another would take fifty seconds.
        for (int i = 0; i < 50; ++i) {
            calls.push_back(std::async(std::launch::async, [&silent, i] {
                auto start = test::Clock::now();
                std::string body =
                    GuardedRequest(silent.Url("/p" + std::to_string(i)), {.timeoutSeconds = 1});
                return std::make_pair(body, SecondsSince(start));
            }));
        }
        for (auto& call : calls) {
            auto [body, seconds] = call.get();
            EXPECT_EQ(body, "");
            EXPECT_GE(seconds, 0.95);
            EXPECT_LT(seconds, 3.0);
        }
        EXPECT_EQ(silent.Accepted(), 50);
        EXPECT_TRUE(Eventually([&] { return silent.OpenConnections() == 0; }, 2.0));
    }
    EXPECT_TRUE(Eventually([&] { return test::ThreadCount() <= threads; }, 3.0))
        << test::ThreadCount() << " threads, " << threads << " before";
    EXPECT_TRUE(Eventually([&] { return test::DescriptorCount() <= fds; }, 3.0))
        << test::DescriptorCount() << " descriptors, " << fds << " before";
}

TEST(GuardedRequest, ACancelledControlEndsAPendingFetchAtOnce) {
    LoopbackServer silent([](const std::string&) { return Reply::Silent(); });
    platform::TransferControl control;
    auto call = std::async(std::launch::async, [&] {
        return GuardedRequest(silent.Url("/x"), {.timeoutSeconds = 2, .control = &control});
    });
    // The fetch is known to be connected before the control is touched.
    ASSERT_TRUE(Eventually([&] { return silent.Accepted() == 1; }, 1.0));
    control.Pause();  // a pause does not end the fetch
    control.Resume();
    // After the pause and resume, the fetch is still waiting on the silent server.
    EXPECT_EQ(call.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
    auto cancelledAt = test::Clock::now();
    // Cancel must end the fetch within half a second and close its connection.
    control.Cancel();
    ASSERT_EQ(call.wait_for(std::chrono::milliseconds(500)), std::future_status::ready);
    EXPECT_EQ(call.get(), "");
    EXPECT_LT(SecondsSince(cancelledAt), 0.5);
    EXPECT_TRUE(Eventually([&] { return silent.OpenConnections() == 0; }, 1.0));

    // Once cancelled, later fetches do not even connect.
    EXPECT_EQ(GuardedRequest(silent.Url("/y"), {.timeoutSeconds = 2, .control = &control}), "");
    EXPECT_EQ(LastFetchOutcome().failure, TransferFailure::Cancelled);
    EXPECT_EQ(silent.Accepted(), 1);
}

TEST(GuardedRequest, APausedControlDoesNotHoldAPage) {
    // A control paused before the call does not keep the answer from being read: the body arrives
    // and counts as fetched within 1.5 s.
    LoopbackServer late([](const std::string&) { return Reply{HttpAnswer(200, "body"), 200}; });
    platform::TransferControl control;
    control.Pause();
    auto start = test::Clock::now();
    EXPECT_EQ(GuardedRequest(late.Url("/"), {.timeoutSeconds = 2, .control = &control}), "body");
    EXPECT_LT(SecondsSince(start), 1.5);
    EXPECT_TRUE(LastFetchOutcome().Fetched());
}

}  // namespace
}  // namespace velmora::net
