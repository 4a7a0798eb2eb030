#include <gtest/gtest.h>

#include <future>
#include <vector>

#include "LoopbackServer.h"
#include "TestSupport.h"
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

const std::string kAccept =
    "Accept: image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, "
    "application/x-shockwave-flash, application/vnd.ms-excel, application/vnd.ms-powerpoint, "
    "application/msword, */*\r\n";
const std::string kAgent = "User-Agent: Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.0)\r\n";

class GuardedRequestTest : public ::testing::Test {
protected:
    void SetUp() override { platform::ClearCookieStore(); }

    // A server answering "ok" to everything.
    LoopbackServer server_{[](const std::string&) { return Reply{HttpAnswer(200, "ok")}; }};

    std::string Host() const {
        return "Host: 127.0.0.1:" + std::to_string(server_.Port()) + "\r\n";
    }
};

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
    const Case cases[] = {
        {server_.Url("/a?x=1#anchor"), "GET /a?x=1#anchor HTTP/1.1\r\n"},
        // The signed gateway address carries a blank in its timestamp.
        {server_.Url("/router/rest?timestamp=2013-12-04 09:05:07&v=2.0"),
         "GET /router/rest?timestamp=2013-12-04%2009:05:07&v=2.0 HTTP/1.1\r\n"},
        // Without a scheme the address is taken as host, port and path.
        {"127.0.0.1:" + port + "/item.htm?id=1", "GET /item.htm?id=1 HTTP/1.1\r\n"},
        // The scheme and host in any case; nothing after the host is "/".
        {"HTTP://127.0.0.1:" + port, "GET / HTTP/1.1\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        EXPECT_EQ(GuardedRequest(c.address, {.timeoutSeconds = 2}), "ok");
        EXPECT_TRUE(server_.LastRequest().starts_with(c.requestLine)) << server_.LastRequest();
    }
}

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
    EXPECT_EQ(GuardedRequest(server.Url("/nul"), {.timeoutSeconds = 2}), std::string("a\0b\0", 4));
    EXPECT_EQ(GuardedRequest(server.Url("/moved"), {.timeoutSeconds = 2}), "arrived");
    EXPECT_TRUE(LastFetchOutcome().Fetched());
    // A redirect to another scheme than http or https is refused.
    EXPECT_EQ(GuardedRequest(server.Url("/passwd"), {.timeoutSeconds = 2}), "");
    EXPECT_EQ(LastFetchOutcome().failure, TransferFailure::Other);
    // Five redirects are followed, the sixth answer is taken as it is.
    int before = server.Accepted();
    EXPECT_EQ(GuardedRequest(server.Url("/loop"), {.timeoutSeconds = 2}), "moved");
    EXPECT_EQ(LastFetchOutcome().status, 302);
    EXPECT_EQ(server.Accepted() - before, 6);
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
    std::size_t threads = test::ThreadCount();
    std::size_t fds = test::DescriptorCount();
    {
        LoopbackServer silent([](const std::string&) { return Reply::Silent(); });
        std::vector<std::future<std::pair<std::string, double>>> calls;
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
    ASSERT_TRUE(Eventually([&] { return silent.Accepted() == 1; }, 1.0));
    control.Pause();  // a pause does not end the fetch
    control.Resume();
    EXPECT_EQ(call.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
    auto cancelledAt = test::Clock::now();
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
