#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>

#include "ListingPatterns.h"
#include "SimFixture.h"
#include "platform/Md5.h"

namespace velmora::sim::testing {
namespace {

class FaultsTest : public SimFixture {
protected:
    void SetUp() override {}  // each test starts its own simulator with its rules
    void StartWith(std::vector<std::string> faults) {
        SimOptions options;
        options.faults = std::move(faults);
        StartSim(options);
    }
};

// Sends one GET over a plain socket and returns everything until the server closes.
std::string RawGet(int port, const std::string& target) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    timeval tv{2, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return {};
    }
    std::string request = "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                          "\r\nConnection: close\r\n\r\n";
    ::send(fd, request.data(), request.size(), 0);
    std::string out;
    char buf[4096];
    ssize_t n;
    while ((n = ::recv(fd, buf, sizeof buf, 0)) > 0) out.append(buf, static_cast<std::size_t>(n));
    ::close(fd);
    return out;
}

TEST(FaultRuleTest, RejectsMalformedRules) {
    const char* const bad[] = {"explode",          "latency:ms",    "latency:ms=x",
                               "status:code=99",   "cut:code=500",  "nolayout:as=fancy",
                               "apierror:cred=-1", "hang:when=now", "latency:ms=-5"};
    for (const char* text : bad) {
        FaultRule rule;
        std::string error;
        EXPECT_FALSE(ParseFaultRule(text, rule, error)) << text;
        EXPECT_FALSE(error.empty()) << text;
    }
    FaultRule rule;
    std::string error;
    ASSERT_TRUE(
        ParseFaultRule("apierror:cred=2,code=25,msg=Invalid signature,times=1", rule, error))
        << error;
    EXPECT_EQ(rule.credential, 2);
    EXPECT_EQ(rule.code, 25);
    EXPECT_EQ(rule.msg, "Invalid signature");
    EXPECT_EQ(rule.times, 1);
    EXPECT_EQ(rule.path, "/router/rest");
}

TEST_F(FaultsTest, LatencyDelaysOnlyTheMatchingPath) {
    StartWith({"latency:path=/appjiami3.xml,ms=300"});
    auto start = std::chrono::steady_clock::now();
    auto res = Get(1, "/appjiami3.xml");
    auto took = std::chrono::steady_clock::now() - start;
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    EXPECT_GE(took, std::chrono::milliseconds(300));
}

TEST_F(FaultsTest, HangAcceptsAndNeverAnswersUntilStopped) {
    StartWith({"hang:host=2,path=/search.htm"});
    auto start = std::chrono::steady_clock::now();
    httplib::Client client("127.0.0.2", sim_->Port());
    client.set_read_timeout(1);
    auto res = client.Get("/search.htm?search=y");
    EXPECT_FALSE(res);
    EXPECT_EQ(res.error(), httplib::Error::Read);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(900));
    EXPECT_EQ(sim_->Requests().size(), 1u);
    // Another host is not affected.
    EXPECT_TRUE(Get(3, "/search.htm?search=y"));
}

TEST_F(FaultsTest, CutSendsTheFullLengthHeaderButPartOfTheBody) {
    StartWith({"cut:path=/appjiami3.xml,bytes=10"});
    std::string whole = RawGet(sim_->Port(), "/appjiami3.xml");
    std::size_t headerEnd = whole.find("\r\n\r\n");
    ASSERT_NE(headerEnd, std::string::npos) << whole;
    std::string header = whole.substr(0, headerEnd);
    std::string body = whole.substr(headerEnd + 4);
    EXPECT_EQ(body.size(), 10u);
    std::size_t at = header.find("Content-Length: ");
    ASSERT_NE(at, std::string::npos);
    EXPECT_GT(std::stoul(header.substr(at + 16)), 10u);
    EXPECT_FALSE(Get(1, "/appjiami3.xml")) << "an HTTP client sees a failed read";
}

TEST_F(FaultsTest, StatusRulesAnswerErrorsForAsManyTimesAsAsked) {
    StartWith({"status:path=/item.htm,code=500,times=1", "status:host=2,code=404"});
    std::string id = sim_->GetCatalog().shops[0].itemIds[0];
    auto first = Get(1, "/item.htm?id=" + id);
    auto second = Get(1, "/item.htm?id=" + id);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->status, 500);
    EXPECT_EQ(second->status, 200);
    auto shop = Get(2, "/search.htm?search=y");
    ASSERT_TRUE(shop);
    EXPECT_EQ(shop->status, 404);
}

TEST_F(FaultsTest, ApiErrorForAChosenCredentialOnce) {
    StartWith({"apierror:cred=2,times=1", "apierror:item=1234567,code=25,msg=Invalid signature"});
    const Catalog& catalog = sim_->GetCatalog();
    std::string id = catalog.shops[0].itemIds[0];
    auto call = [&](int cred) {
        const SimCredential& c = catalog.credentials[cred];
        std::string ts = "2013-12-04 09:05:07";
        std::string base = c.secret + "app_key" + c.appkey + "fields" + "title" + "method" +
                           "taobao.item.get" + "num_iid" + id + "timestamp" + ts + "v2.0" +
                           c.secret;
        std::string sign = platform::Md5Hex(base);
        for (auto& ch : sign) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        return Body(1, "/router/rest?app_key=" + c.appkey +
                           "&fields=title&method=taobao.item.get&num_iid=" + id +
                           "&timestamp=2013-12-04%2009:05:07&v=2.0&sign=" + sign);
    };
    EXPECT_NE(call(0).find("<item_get_response>"), std::string::npos);
    std::string limited = call(1);
    EXPECT_NE(limited.find("<error_response><code>7</code><msg>App Call Limited</msg><sub_code>"),
              std::string::npos)
        << limited;
    EXPECT_NE(call(1).find("<item_get_response>"), std::string::npos) << "times=1 is used up";
}

// Five crawler-like threads and five worker-like threads at once: every
// request is logged, and a rule limited to N uses fires exactly N times.
TEST_F(FaultsTest, ConcurrentRequestsShareRuleCountsAndTheLog) {
    StartWith({"status:path=/item.htm,code=500,times=7"});
    std::string id = sim_->GetCatalog().shops[0].itemIds[0];
    std::atomic<int> errors{0}, listed{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 10; ++t) {
        threads.emplace_back([&, t] {
            httplib::Client client("127.0.0." + std::to_string(t < 5 ? 2 + t % 4 : 1),
                                   sim_->Port());
            client.set_read_timeout(2);
            for (int i = 0; i < 6; ++i) {
                auto res = t < 5 ? client.Get("/search.htm?&pageNum=" + std::to_string(1 + i % 3))
                                 : client.Get("/item.htm?id=" + id);
                ASSERT_TRUE(res);
                if (t < 5) {
                    listed += static_cast<int>(ReadListing(res->body).items.size());
                } else if (res->status == 500) {
                    ++errors;
                }
            }
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(errors.load(), 7);
    EXPECT_EQ(listed.load(), 5 * 6 * 24);
    EXPECT_EQ(sim_->Requests().size(), 60u);
}

TEST_F(FaultsTest, ListingPageInALayoutThatMatchesNone) {
    StartWith({"nolayout:host=3,query=pageNum=2", "nolayout:host=2,as=putong-crlf",
               "nolayout:host=4,as=xintianmao-idlast"});
    auto view = [&](int host, int page) {
        return ReadListing(Body(host, "/search.htm?&pageNum=" + std::to_string(page)));
    };
    EXPECT_EQ(view(3, 1).items.size(), 24u);
    EXPECT_EQ(view(3, 2).layout, -1);
    EXPECT_EQ(view(3, 3).items.size(), 24u);
    EXPECT_EQ(view(2, 1).layout, -1) << "the Putong patterns need bare line feeds";
    ListingView idLast = view(4, 1);
    EXPECT_EQ(idLast.layout, 3);
    ASSERT_EQ(idLast.items.size(), 24u);
    for (const auto& item : idLast.items) EXPECT_EQ(item.id, "");
}

TEST_F(FaultsTest, RequestLogHasOneLinePerRequestInOrder) {
    std::string path = (std::filesystem::temp_directory_path() /
                        ("velmora-sim-log-" + std::to_string(::getpid()) + ".txt"))
                           .string();
    SimOptions options;
    options.logFile = path;
    StartSim(options);
    Get(1, "/appjiami3.xml");
    Get(2, "/search.htm?&pageNum=2");
    Get(3, "/nothing");
    sim_->Stop();

    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    std::filesystem::remove(path);
    ASSERT_EQ(lines.size(), 3u);
    std::string port = std::to_string(sim_->Port());
    const std::pair<std::string, std::string> expected[] = {
        {"127.0.0.1:" + port, "/appjiami3.xml"},
        {"127.0.0.2:" + port, "/search.htm?&pageNum=2"},
        {"127.0.0.3:" + port, "/nothing"}};
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(
            std::regex_match(lines[i], std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}\t.*)")))
            << lines[i];
        EXPECT_NE(lines[i].find("\t" + expected[i].first + "\tGET\t" + expected[i].second + "\t"),
                  std::string::npos)
            << lines[i];
        EXPECT_TRUE(std::regex_search(lines[i], std::regex(R"(\t[1-9]\d*$)"))) << lines[i];
    }
    auto logged = sim_->Requests();
    ASSERT_EQ(logged.size(), 3u);
    EXPECT_EQ(logged[1].target, "/search.htm?&pageNum=2");
    EXPECT_TRUE(lines[1].ends_with("\t" + std::to_string(logged[1].clientPort))) << lines[1];
}

}  // namespace
}  // namespace velmora::sim::testing
