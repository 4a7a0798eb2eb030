/*
 * Tests the Internet handle layer against a LoopbackServer. Closing a request, its connection or
 * its session must end a blocked HttpSendRequest at once and leave the handles invalid.
 * HttpQueryInfo must report the size it needs when the caller's buffer is too small. The handles
 * form a chain: a session from InternetOpen, a connection from InternetConnect and a request from
 * HttpOpenRequest; each test closes all three.
 */
#include <gtest/gtest.h>

#include <future>

#include "LoopbackServer.h"
#include "TestSupport.h"
#include "platform/Internet.h"

namespace velmora::platform {
namespace {

using test::LoopbackServer;
using test::Reply;

TEST(Internet, ClosingAnyPublishedHandleCancelsABlockedSendAtOnce) {
    LoopbackServer silent([](const std::string&) { return Reply::Silent(); });
    for (int which = 0; which < 3; ++which) {
        SCOPED_TRACE(which);
        InternetHandle session = InternetOpen("agent", kInternetOpenTypeDirect, "");
        InternetHandle connection =
            InternetConnect(session, "127.0.0.1", silent.Port(), "", "", kInternetServiceHttp);
        InternetHandle request = HttpOpenRequest(connection, "", "/", "HTTP/1.1", 0);
        ASSERT_NE(request, 0u);
        auto send = std::async(std::launch::async, [request] {
            return HttpSendRequest(request, "Accept: */*\r\n", "");
        });
        ASSERT_TRUE(test::Eventually([&] { return silent.Accepted() == which + 1; }, 2.0));
        // The array order matches `which`: pass 0 closes the request, pass 1 the connection and
        // pass 2 the session, each while the send waits on the silent server.
        InternetHandle handles[] = {request, connection, session};
        auto start = test::Clock::now();
        EXPECT_TRUE(InternetCloseHandle(handles[which]));
        ASSERT_EQ(send.wait_for(std::chrono::seconds(1)), std::future_status::ready);
        EXPECT_FALSE(send.get());
        EXPECT_LT(test::SecondsSince(start), 1.0);
        for (auto h : handles) InternetCloseHandle(h);
        // A closed handle stays invalid; closing it again does nothing.
        EXPECT_FALSE(InternetCloseHandle(handles[which]));
        // read starts at 7, so the check below shows that a failed read writes 0 rather than
        // leaving the value untouched.
        std::uint32_t read = 7;
        char buffer[16];
        EXPECT_FALSE(InternetReadFile(request, buffer, sizeof buffer, &read));
        EXPECT_EQ(read, 0u);
    }
}

TEST(Internet, HeaderQueryReportsTheSizeItNeeds) {
    LoopbackServer server([](const std::string&) {
        return Reply{test::HttpAnswer(200, "body", "X-Long: " + std::string(3000, 'l') + "\r\n")};
    });
    InternetHandle session = InternetOpen("agent", kInternetOpenTypeDirect, "");
    InternetHandle connection =
        InternetConnect(session, "127.0.0.1", server.Port(), "", "", kInternetServiceHttp);
    InternetHandle request = HttpOpenRequest(connection, "GET", "/", "HTTP/1.1", 0);
    ASSERT_TRUE(HttpSendRequest(request, "", ""));
    std::string buffer(2048, ' ');
    std::uint32_t length = 2048;
    // The 3000-byte X-Long header makes the headers larger than 2048 bytes. The query therefore
    // fails, sets length to the size it needs and leaves the buffer unchanged.
    EXPECT_FALSE(HttpQueryInfo(request, kHttpQueryRawHeadersCrlf, buffer.data(), &length));
    EXPECT_GT(length, 3000u);
    EXPECT_EQ(buffer, std::string(2048, ' '));
    buffer.assign(length, ' ');
    ASSERT_TRUE(HttpQueryInfo(request, kHttpQueryRawHeadersCrlf, buffer.data(), &length));
    // After a successful query, length holds the number of bytes written, so the buffer is trimmed
    // to that size.
    buffer.resize(length);
    EXPECT_TRUE(buffer.starts_with("HTTP/1.1 200 OK\r\n"));
    EXPECT_TRUE(buffer.ends_with("\r\n\r\n"));

    std::string body;
    // A three-byte buffer makes the four-byte body arrive over more than one read; a read that
    // returns got of 0 marks the end.
    char piece[3];
    std::uint32_t got = 0;
    while (InternetReadFile(request, piece, sizeof piece, &got) && got > 0) body.append(piece, got);
    EXPECT_EQ(body, "body");
    for (auto h : {request, connection, session}) EXPECT_TRUE(InternetCloseHandle(h));
}

}  // namespace
}  // namespace velmora::platform
