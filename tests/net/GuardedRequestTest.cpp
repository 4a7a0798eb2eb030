#include <gtest/gtest.h>

#include <future>
#include <vector>

#include "LoopbackServer.h"
#include "TestSupport.h"
#include "net/GuardedRequest.h"
#include "platform/Internet.h"

namespace velmora::net {
namespace {

using test::Eventually;
using test::HttpAnswer;
using test::LoopbackServer;
using test::Reply;
using test::SecondsSince;

TEST(GuardedRequest, SilentServerGivesEmptyAtTheTimeOutAndTheConnectionIsClosed) {
    LoopbackServer silent([](const std::string&) { return Reply::Silent(); });
    std::string cookies = "unchanged", headers = "unchanged";
    auto start = test::Clock::now();
    EXPECT_EQ(GuardedRequest(silent.Url("/x"),
                             {.timeoutSeconds = 1, .cookiesOut = &cookies, .headersOut = &headers}),
              "");
    double elapsed = SecondsSince(start);
    EXPECT_GE(elapsed, 0.95);
    EXPECT_LT(elapsed, 1.8);
    EXPECT_EQ(LastFetchOutcome().failure, platform::TransferFailure::TimedOut);
    EXPECT_EQ(cookies, "unchanged");
    EXPECT_EQ(headers, "unchanged");
    EXPECT_EQ(silent.Accepted(), 1);
    EXPECT_TRUE(Eventually([&] { return silent.OpenConnections() == 0; }, 1.0));
}

TEST(GuardedRequest, AnAnswerAfterTheTimeOutIsNotTaken) {
    LoopbackServer late([](const std::string&) {
        return Reply{HttpAnswer(200, "late", "Set-Cookie: a=1; p\r\n"), 1500};
    });
    std::string cookies = "unchanged";
    EXPECT_EQ(GuardedRequest(late.Url("/x"), {.timeoutSeconds = 1, .cookiesOut = &cookies}), "");
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    EXPECT_EQ(cookies, "unchanged");
}

TEST(GuardedRequest, AFailedExchangeEndsAsSoonAsTheWorkerEnds) {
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
}

TEST(GuardedRequest, AWorkerThatNeverRepliedLeavesTheOutVariablesAlone) {
    std::size_t handles = platform::OpenInternetHandleCount();
    std::string cookies = "unchanged";
    EXPECT_EQ(GuardedRequest("http://127.0.0.1:0/", {.timeoutSeconds = 2, .cookiesOut = &cookies}),
              "");
    EXPECT_EQ(cookies, "unchanged");
    EXPECT_EQ(platform::OpenInternetHandleCount(), handles);
}

TEST(GuardedRequest, FiftySilentFetchesLeaveNoThreadDescriptorOrHandleBehind) {
    // One fetch first, so that what lives for the whole process (libcurl's
    // global state, a sanitizer's helper thread) exists before the baseline.
    {
        LoopbackServer warmUp([](const std::string&) { return Reply{HttpAnswer(200, "w")}; });
        ASSERT_EQ(GuardedRequest(warmUp.Url("/"), {.timeoutSeconds = 2}), "w");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    std::size_t threads = test::ThreadCount();
    std::size_t fds = test::DescriptorCount();
    std::size_t handles = platform::OpenInternetHandleCount();
    {
        LoopbackServer silent([](const std::string&) { return Reply::Silent(); });
        std::vector<std::future<std::pair<std::string, double>>> calls;
        for (int i = 0; i < 50; ++i) {
            calls.push_back(std::async(std::launch::async, [&silent, i] {
                auto start = test::Clock::now();
                std::string body = GuardedRequest(silent.Url("/p" + std::to_string(i)), "", "", "",
                                                  nullptr, "", 1);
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
    EXPECT_EQ(platform::OpenInternetHandleCount(), handles);
    EXPECT_TRUE(Eventually([&] { return test::ThreadCount() <= threads; }, 3.0))
        << test::ThreadCount() << " threads, " << threads << " before";
    EXPECT_TRUE(Eventually([&] { return test::DescriptorCount() <= fds; }, 3.0))
        << test::DescriptorCount() << " descriptors, " << fds << " before";
}

TEST(GuardedRequest, PumpingWaitHandsOutEventsAndEachEventRestartsTheTimeOut) {
    test::RecordingHost host;
    LoopbackServer silent([](const std::string&) { return Reply::Silent(); });
    host.BusyFor(std::chrono::milliseconds(1200));
    auto start = test::Clock::now();
    EXPECT_EQ(GuardedRequest(silent.Url("/x"), {.timeoutSeconds = 1, .pumpMessages = true}), "");
    double elapsed = SecondsSince(start);
    // Events until 1.2 s, then one silent second.
    EXPECT_GE(elapsed, 2.1);
    EXPECT_LT(elapsed, 3.5);
    EXPECT_GT(host.Pumps(), 10);

    LoopbackServer quick([](const std::string&) { return Reply{HttpAnswer(200, "fast")}; });
    EXPECT_EQ(GuardedRequest(quick.Url("/"), {.timeoutSeconds = 1, .pumpMessages = true}), "fast");
}

TEST(GuardedRequest, ACancelledControlEndsAPendingFetchAtOnce) {
    LoopbackServer silent([](const std::string&) { return Reply::Silent(); });
    platform::TransferControl control;
    auto start = test::Clock::now();
    auto call = std::async(std::launch::async, [&] {
        return GuardedRequest(silent.Url("/x"), {.timeoutSeconds = 2, .control = &control});
    });
    ASSERT_TRUE(Eventually([&] { return silent.Accepted() == 1; }, 1.0));
    control.Pause();  // a pause does not end the fetch
    control.Resume();
    EXPECT_EQ(call.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
    control.Cancel();
    ASSERT_EQ(call.wait_for(std::chrono::milliseconds(500)), std::future_status::ready);
    EXPECT_EQ(call.get(), "");
    EXPECT_LT(SecondsSince(start), 1.5);
    EXPECT_TRUE(Eventually([&] { return silent.OpenConnections() == 0; }, 1.0));

    // Once cancelled, later fetches do not even connect.
    EXPECT_EQ(GuardedRequest(silent.Url("/y"), {.timeoutSeconds = 2, .control = &control}), "");
    EXPECT_EQ(silent.Accepted(), 1);
}

TEST(GuardedRequest, AnUncancelledControlChangesNothing) {
    LoopbackServer quick([](const std::string&) { return Reply{HttpAnswer(200, "body")}; });
    platform::TransferControl control;
    EXPECT_EQ(GuardedRequest(quick.Url("/"), {.timeoutSeconds = 2, .control = &control}), "body");
}

}  // namespace
}  // namespace velmora::net
