/*
 * Drives HttpGet against a LoopbackServer whose handler, Pictures, maps each request path to a
 * scripted answer: a picture, error pages, redirects to other schemes, redirect chains, a short or
 * endless body, or silence. The tests check that only a complete 2xx answer reached over http
 * yields bytes, and that the body cap and the whole time-out end a fetch. They also check that a
 * shared TransferControl can cancel, pause and resume fetches. Each HttpGetTest case gets its own
 * server and the short time-outs in quick_.
 */
#include <gtest/gtest.h>

#include <future>
#include <vector>

#include "LoopbackServer.h"
#include "TestSupport.h"
#include "net/HttpGet.h"

namespace velmora::net {
namespace {

using test::HttpAnswer;
using test::LoopbackServer;
using test::Reply;
using test::SecondsSince;

// The constructor takes an explicit length of 11 because the literal holds NUL bytes, which would
// end a plain C-string constructor early.
const std::string kJpeg("\xFF\xD8\xFF\xE0\0\x10JFIF\0", 11);

Reply Pictures(const std::string& req) {
    // Matches against the request line with a trailing blank, so "/a.jpg" cannot also match a
    // longer path that starts the same way.
    auto is = [&](const char* path) { return req.starts_with(std::string("GET ") + path + " "); };
    if (is("/a.jpg")) return Reply{HttpAnswer(200, kJpeg)};
    if (is("/missing.jpg")) return Reply{HttpAnswer(404, "<html>not here</html>")};
    if (is("/error.jpg")) return Reply{HttpAnswer(500, "oops")};
    if (is("/passwd.jpg")) return Reply{test::Redirect(302, "file:///etc/passwd")};
    if (is("/ftp.jpg")) return Reply{test::Redirect(301, "ftp://127.0.0.1/a.jpg")};
    // /hopN.jpg redirects N more times before the picture.
    if (req.starts_with("GET /hop")) {
        // The digits start right after "GET /hop", at offset 8; for "GET /hop4.jpg HTTP/1.1", stoi
        // reads 4 and stops at the dot. Each hop redirects to the next lower number and /hop0.jpg
        // redirects to the picture, so /hopN takes N+1 redirects.
        int n = std::stoi(req.substr(8));
        return Reply{
            test::Redirect(302, n == 0 ? "/a.jpg" : "/hop" + std::to_string(n - 1) + ".jpg")};
    }
    // Promises 5000 bytes of body but sends only the 11 bytes of kJpeg and then closes, so the
    // client sees a short body.
    if (is("/cut.jpg")) return Reply{"HTTP/1.1 200 OK\r\nContent-Length: 5000\r\n\r\n" + kJpeg};
    if (is("/endless.jpg"))
        return Reply{"HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n", 0, Reply::Then::Endless};
    if (is("/silent.jpg")) return Reply::Silent();
    if (is("/blank%20name.jpg")) return Reply{HttpAnswer(200, "blank")};
    return Reply{HttpAnswer(404, "?")};
}

class HttpGetTest : public ::testing::Test {
protected:
    LoopbackServer server_{Pictures};
    HttpGetOptions quick_{.connectTimeoutMs = 1000, .totalTimeoutMs = 2000};
};

TEST_F(HttpGetTest, OnlyA2xxAnswerOverHttpGivesBytes) {
    struct Case {
        std::string address;
        std::string expected;
    };
    std::string port = std::to_string(server_.Port());
    const Case cases[] = {
        {server_.Url("/a.jpg"), kJpeg},
        {server_.Url("/blank name.jpg"), "blank"},
        {server_.Url("/missing.jpg"), ""},  // an error page is no picture
        {server_.Url("/error.jpg"), ""},
        {server_.Url("/passwd.jpg"), ""},
        {server_.Url("/ftp.jpg"), ""},
        {server_.Url("/cut.jpg"), ""},
        {server_.Url("/hop4.jpg"), kJpeg},  // five redirects
        {server_.Url("/hop5.jpg"), ""},     // six
        {"file:///etc/passwd", ""},
        {"ftp://127.0.0.1:" + port + "/a.jpg", ""},
        {"gopher://127.0.0.1:" + port + "/a.jpg", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        EXPECT_EQ(HttpGet(c.address, quick_), c.expected);
    }
}

TEST_F(HttpGetTest, EndlessBodyStopsAtTheCap) {
    EXPECT_EQ(
        HttpGet(server_.Url("/endless.jpg"), {.connectTimeoutMs = 1000, .totalTimeoutMs = 60000}),
        "");
}

TEST_F(HttpGetTest, SilentServerGivesEmptyAtTheWholeTimeOut) {
    auto start = test::Clock::now();
    EXPECT_EQ(
        HttpGet(server_.Url("/silent.jpg"), {.connectTimeoutMs = 1000, .totalTimeoutMs = 1000}),
        "");
    EXPECT_GE(SecondsSince(start), 0.95);
    EXPECT_LT(SecondsSince(start), 1.8);
}

TEST_F(HttpGetTest, CancelEndsEveryFetchOfTheJobAtOnce) {
    platform::TransferControl job;
    HttpGetOptions options{.control = &job};
    std::vector<std::future<std::string>> fetches;
    for (int i = 0; i < 8; ++i) {
        fetches.push_back(std::async(std::launch::async,
                                     [&] { return HttpGet(server_.Url("/silent.jpg"), options); }));
    }
    // Waits until all eight connections are open, so the cancel hits fetches that are already
    // blocked on the silent server and not ones still connecting.
    ASSERT_TRUE(test::Eventually([&] { return server_.Accepted() == 8; }, 2.0));
    auto start = test::Clock::now();
    job.Cancel();
    for (auto& f : fetches) EXPECT_EQ(f.get(), "");
    // Half a second is far too short for any time-out to end them, so it shows that the cancel
    // ended them.
    EXPECT_LT(SecondsSince(start), 0.5);
    // A cancelled job starts no new download.
    EXPECT_EQ(HttpGet(server_.Url("/a.jpg"), options), "");
    job.Reset();
    EXPECT_EQ(HttpGet(server_.Url("/a.jpg"), options), kJpeg);
}

TEST_F(HttpGetTest, PauseHoldsADownloadWithoutSpendingItsTimeOut) {
    std::string body(20, 'p');
    LoopbackServer dripping([&](const std::string&) {
        return Reply{"HTTP/1.1 200 OK\r\nContent-Length: 20\r\nConnection: close\r\n\r\n", 0,
                     Reply::Then::Drip, 25, body};
    });
    platform::TransferControl job;
    auto start = test::Clock::now();
    auto fetch = std::async(std::launch::async, [&] {
        return HttpGet(dripping.Url("/p.jpg"),
                       {.connectTimeoutMs = 1000, .totalTimeoutMs = 1500, .control = &job});
    });
    // Lets the drip start before the pause. At 25 ms a byte, the 20 bytes take about 0.5 s, so the
    // fetch is still running when the pause comes.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    job.Pause();
    EXPECT_EQ(fetch.wait_for(std::chrono::milliseconds(2000)), std::future_status::timeout);
    job.Resume();
    EXPECT_EQ(fetch.get(), body);
    // 0.2 s before the pause plus 2 s paused already makes 2.2 s. The fetch still returns the full
    // body, which shows the paused time was not taken from its 1.5 s bound.
    EXPECT_GE(SecondsSince(start), 2.2);
}

// On a kept connection nothing is connected any more: an answer that comes
// later than the connect time-out is still waited for, up to the whole bound.
TEST(HttpGet, AKeptConnectionWaitsForItsAnswerBeyondTheConnectTimeOut) {
    int served = 0;
    LoopbackServer server([&](const std::string&) {
        // The first request gets "a" at once. The second, on the same kept connection, gets "b"
        // only after 1000 ms, twice the 500 ms connect time-out.
        const bool first = served++ == 0;
        return Reply{"HTTP/1.1 200 OK\r\nContent-Length: 1\r\n\r\n" + std::string(first ? "a" : "b"),
                     first ? 0 : 1000, Reply::Then::KeepOpen};
    });
    const HttpGetOptions options{.connectTimeoutMs = 500, .totalTimeoutMs = 3000};
    EXPECT_EQ(HttpGet(server.Url("/first.jpg"), options), "a");
    auto start = test::Clock::now();
    EXPECT_EQ(HttpGet(server.Url("/late.jpg"), options), "b");
    EXPECT_GE(SecondsSince(start), 0.95);
    // A single accepted connection shows that the second fetch reused the first one's connection.
    EXPECT_EQ(server.Accepted(), 1);
}

}  // namespace
}  // namespace velmora::net
