/*
 * Starts the simulator with fault rules given as text and checks each rule kind from outside: rule
 * parsing and the usage text, then delays, hangs, cut bodies, error statuses, gateway error
 * answers, bans, listing pages that no layout matches, and the request log. The fixture's SetUp
 * starts nothing, so each test calls StartWith or StartSim itself, with its own options, before
 * any request. The gateway case test starts and stops a simulator once per case and adds its rules
 * while that simulator runs. Call signs an item get request the way the gateway checks it, and
 * RawGet bypasses the HTTP client where a broken answer must be seen byte for byte.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>
#include <tuple>

#include "ListingPatterns.h"
#include "SimFixture.h"
#include "platform/Md5.h"

namespace velmora::sim::testing {
namespace {

class FaultsTest : public SimFixture {
protected:
    void SetUp() override {}  // each test starts its own simulator with its rules
    // Rules are handed over before the simulator starts; the gateway test instead uses AddFault
    // for rules added to a running simulator.
    void StartWith(std::vector<std::string> faults) {
        SimOptions options;
        options.faults = std::move(faults);
        StartSim(options);
    }
    // A signed taobao.item.get of `id` with the credential at `cred` (from 0).
    std::string Call(int cred, const std::string& id) {
        // Indexes count from 0 here, while a rule's cred= counts from 1: the tests pair cred=2 in
        // a rule with Call(1, ...).
        const SimCredential& c = sim_->GetCatalog().credentials[std::size_t(cred)];
        std::string ts = "2013-12-04 09:05:07";
        // The signature base is the secret, then each parameter's name and value in name order
        // (app_key, fields, method, num_iid, timestamp, v), then the secret again. Any change to
        // the query below must be mirrored here, or the signature no longer matches.
        std::string base = c.secret + "app_key" + c.appkey + "fields" + "title" + "method" +
                           "taobao.item.get" + "num_iid" + id + "timestamp" + ts + "v2.0" +
                           c.secret;
        std::string sign = platform::Md5Hex(base);
        // Upper-cases the hex digest; the gateway tests show that a lower-case signature is
        // refused with code 25.
        for (auto& ch : sign) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        // The timestamp's blank travels as %20 in the query but as a plain blank in the signed
        // base.
        return Body(1, "/router/rest?app_key=" + c.appkey +
                           "&fields=title&method=taobao.item.get&num_iid=" + id +
                           "&timestamp=2013-12-04%2009:05:07&v=2.0&sign=" + sign);
    }
};

// Sends one GET over a plain socket and returns everything until the server closes.
std::string RawGet(int port, const std::string& target) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The 2-second receive timeout bounds the read loop if the server never closes the connection.
    timeval tv{2, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    // A failed connect returns an empty string, so a caller's search for the header end then
    // fails.
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return {};
    }
    std::string request = "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                          "\r\nConnection: close\r\n\r\n";
    ::send(fd, request.data(), request.size(), 0);
    // Reads until recv returns 0 (the server closed) or fails, which includes the timeout, so out
    // holds whatever arrived up to then.
    std::string out;
    char buf[4096];
    ssize_t n;
    while ((n = ::recv(fd, buf, sizeof buf, 0)) > 0) out.append(buf, static_cast<std::size_t>(n));
    ::close(fd);
    return out;
}

TEST(FaultRuleTest, RejectsMalformedRules) {
    // Unknown kinds, missing or non-numeric values, out-of-range numbers (status 99, a negative
    // delay, every=0, rate above 100) and keys or choices that a kind does not take must each fail
    // and leave a message.
    const char* const bad[] = {"explode",          "latency:ms",      "latency:ms=x",
                               "status:code=99",   "cut:code=500",    "nolayout:as=fancy",
                               "apierror:cred=-1", "hang:when=now",   "latency:ms=-5",
                               "ban:every=0",      "ban:rate=5",      "gone:sub=other",
                               "badkey:code=7",    "remote:rate=101", "gone:seconds=3"};
    for (const char* text : bad) {
        FaultRule rule;
        std::string error;
        EXPECT_FALSE(ParseFaultRule(text, rule, error)) << text;
        EXPECT_FALSE(error.empty()) << text;
    }
    FaultRule rule;
    std::string error;
    // The msg value keeps its blanks, and an apierror rule without path= gets the gateway path
    // /router/rest.
    ASSERT_TRUE(
        ParseFaultRule("apierror:cred=2,code=25,msg=Invalid signature,times=1", rule, error))
        << error;
    EXPECT_EQ(rule.credential, 2);
    EXPECT_EQ(rule.code, 25);
    EXPECT_EQ(rule.msg, "Invalid signature");
    EXPECT_EQ(rule.times, 1);
    EXPECT_EQ(rule.path, "/router/rest");
}

TEST(FaultRuleTest, TheUsageListsEveryKindTheParserTakes) {
    // Each usage line starts with a kind; each must parse on its own, and
    // every kind the parser knows must be listed.
    const std::string help = FaultKindsHelp();
    std::vector<FaultKind> listed;
    std::size_t pos = 0;
    while (pos < help.size()) {
        const std::size_t end = help.find('\n', pos);
        const std::string line = help.substr(pos, end - pos);
        pos = end + 1;
        // The kind is the line's first word after any leading blanks, and parsing that word alone
        // must succeed, so a bare kind with no keys has to be a valid rule.
        const std::size_t first = line.find_first_not_of(' ');
        const std::string kind = line.substr(first, line.find(' ', first) - first);
        FaultRule rule;
        std::string error;
        ASSERT_TRUE(ParseFaultRule(kind, rule, error)) << kind << ": " << error;
        listed.push_back(rule.kind);
    }
    // Each of these eleven kinds must appear on at least one usage line.
    for (FaultKind k : {FaultKind::Latency, FaultKind::Hang, FaultKind::Cut, FaultKind::Status,
                        FaultKind::ApiError, FaultKind::NoLayout, FaultKind::Ban, FaultKind::Gone,
                        FaultKind::BadKey, FaultKind::Remote, FaultKind::Endless})
        EXPECT_NE(std::find(listed.begin(), listed.end(), k), listed.end())
            << static_cast<int>(k);
}

TEST_F(FaultsTest, LatencyDelaysOnlyTheMatchingPath) {
    StartWith({"latency:path=/appjiami3.xml,ms=300"});
    auto start = std::chrono::steady_clock::now();
    auto res = Get(1, "/appjiami3.xml");
    auto took = std::chrono::steady_clock::now() - start;
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    // Only a lower bound on the wait is checked; the delayed request still answers 200.
    EXPECT_GE(took, std::chrono::milliseconds(300));
}

TEST_F(FaultsTest, HangAcceptsAndNeverAnswersUntilStopped) {
    StartWith({"hang:host=2,path=/search.htm"});
    auto start = std::chrono::steady_clock::now();
    httplib::Client client("127.0.0.2", sim_->Port());
    // With a 1-second read timeout the client gives up with a read error; the 900 ms floor allows
    // for timer slack while still showing that it waited.
    client.set_read_timeout(1);
    auto res = client.Get("/search.htm?search=y");
    EXPECT_FALSE(res);
    EXPECT_EQ(res.error(), httplib::Error::Read);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(900));
    // The hung request is still logged, exactly once.
    EXPECT_EQ(sim_->Requests().size(), 1u);
    // Another host is not affected.
    EXPECT_TRUE(Get(3, "/search.htm?search=y"));
}

TEST_F(FaultsTest, CutSendsTheFullLengthHeaderButPartOfTheBody) {
    // bytes=10 keeps only the first 10 body bytes.
    StartWith({"cut:path=/appjiami3.xml,bytes=10"});
    // A plain socket is used because an HTTP client reports the short body as a failure instead of
    // returning it, as the last check shows.
    std::string whole = RawGet(sim_->Port(), "/appjiami3.xml");
    std::size_t headerEnd = whole.find("\r\n\r\n");
    ASSERT_NE(headerEnd, std::string::npos) << whole;
    std::string header = whole.substr(0, headerEnd);
    std::string body = whole.substr(headerEnd + 4);
    EXPECT_EQ(body.size(), 10u);
    std::size_t at = header.find("Content-Length: ");
    ASSERT_NE(at, std::string::npos);
    // stoul reads the digits after "Content-Length: " (16 characters) and stops at the line end. A
    // value above 10 shows that the header promised the whole body.
    EXPECT_GT(std::stoul(header.substr(at + 16)), 10u);
    EXPECT_FALSE(Get(1, "/appjiami3.xml")) << "an HTTP client sees a failed read";
}

TEST_F(FaultsTest, StatusRulesAnswerErrorsForAsManyTimesAsAsked) {
    // The first rule fires once, on item pages only; the second has no times= limit and applies to
    // the shop on host 2.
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
    // The first rule refuses one call by the second credential (cred=2 counts from 1). The second
    // is tied to item 1234567, and the expectations show it leaves calls for the catalog's first
    // item alone.
    StartWith({"apierror:cred=2,times=1", "apierror:item=1234567,code=25,msg=Invalid signature"});
    std::string id = sim_->GetCatalog().shops[0].itemIds[0];
    EXPECT_NE(Call(0, id).find("<item_get_response>"), std::string::npos);
    std::string refused = Call(1, id);
    // Without code= and msg=, an apierror rule answers code 41 with sub_code
    // isv.invalid-parameter.
    EXPECT_NE(refused.find("<error_response><code>41</code><msg>Invalid arguments</msg><sub_code>"
                           "isv.invalid-parameter</sub_code>"),
              std::string::npos)
        << refused;
    EXPECT_NE(Call(1, id).find("<item_get_response>"), std::string::npos) << "times=1 is used up";
}

// The gateway's own error answers: each rule's answer word for word, which
// calls it reaches, and what it leaves alone.
TEST_F(FaultsTest, GatewayRulesAnswerAsTheRealGateway) {
    // Each expected text is matched with find, so only the fragment shown must appear; whatever
    // follows it in the real answer is not checked.
    const std::string limited =
        "<error_response><code>7</code><msg>App Call Limited</msg><sub_code>"
        "accesscontrol.limited-by-app-api-access-count</sub_code><sub_msg>This ban will last "
        "for 2 more seconds</sub_msg>";
    const std::string deleted =
        "<error_response><code>15</code><msg>Remote service error</msg><sub_code>"
        "isv.item-is-delete:invalid-numIid-or-iid</sub_code>";
    const std::string notFound =
        "<error_response><code>15</code><msg>Remote service error</msg><sub_code>"
        "isv.item-get-service-error:ITEM_NOT_FOUND</sub_code>";
    const std::string badSign =
        "<error_response><code>25</code><msg>Invalid signature</msg><sub_code>"
        "isv.invalid-signature</sub_code>";
    const std::string badKey =
        "<error_response><code>29</code><msg>Invalid app Key</msg><sub_code>"
        "isv.appkey-not-exists</sub_code>";
    const std::string remote =
        "<error_response><code>15</code><msg>Remote service error</msg><sub_code>"
        "isp.remote-service-timeout</sub_code>";
    const std::string good = "<item_get_response>";
    struct Case {
        const char* name;
        std::vector<std::string> rules;
        // Calls in order: credential index and item index; what each answer holds.
        std::vector<std::tuple<int, int, std::string>> calls;
    };
    // every=2 lets the first call through and bans every credential from the second call on, while
    // cred=2 bans index 1 only. badkey without code= answers 25, and code=29 gives the unknown-key
    // answer. rate=50 fires on alternate calls here: 1st good, 2nd refused, 3rd good, 4th refused.
    const Case cases[] = {
        {"whole app banned on the 2nd call, every key",
         {"ban:every=2,seconds=2"},
         {{0, 0, good}, {1, 0, limited}, {0, 1, limited}, {2, 1, limited}}},
        {"one credential banned, the others free",
         {"ban:cred=2,seconds=2"},
         {{0, 0, good}, {1, 0, limited}, {1, 1, limited}, {2, 0, good}}},
        {"gone item, both sub_codes",
         {"gone:item=ID0", "gone:item=ID1,sub=notfound"},
         {{0, 0, deleted}, {1, 0, deleted}, {0, 1, notFound}, {0, 2, good}}},
        {"refused keys, codes 25 and 29",
         {"badkey:cred=1", "badkey:cred=3,code=29"},
         {{0, 0, badSign}, {1, 0, good}, {2, 0, badKey}, {0, 1, badSign}}},
        {"passing trouble on half the calls",
         {"remote:rate=50"},
         {{0, 0, good}, {0, 0, remote}, {1, 1, good}, {2, 2, remote}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case runs against its own started simulator, which is stopped at the loop's end.
        // Rules are added after the start because ID0 to ID2 must become ids from that run's
        // catalog.
        StartWith({});
        const auto& ids = sim_->GetCatalog().shops[0].itemIds;
        for (std::string rule : c.rules) {
            // Replaces the first ID0, ID1 or ID2 with the first shop's item id at that index; for
            // example gone:item=ID1,sub=notfound becomes gone:item=<ids[1]>,sub=notfound.
            for (int i = 0; i < 3; ++i) {
                const std::string mark = "ID" + std::to_string(i);
                if (auto at = rule.find(mark); at != std::string::npos)
                    rule.replace(at, mark.size(), ids[std::size_t(i)]);
            }
            std::string error;
            ASSERT_TRUE(sim_->AddFault(rule, error)) << error;
        }
        for (const auto& [cred, item, expected] : c.calls) {
            const std::string answer = Call(cred, ids[std::size_t(item)]);
            EXPECT_NE(answer.find(expected), std::string::npos)
                << "credential " << cred + 1 << ", item " << item << ": " << answer;
        }
        sim_->Stop();
    }
}

TEST_F(FaultsTest, AWholeAppBanEndsWhenItsSecondsAreOver) {
    // seconds=1 with times=1 bans the whole app for one second, starting with the very first call.
    StartWith({"ban:seconds=1,times=1"});
    const std::string id = sim_->GetCatalog().shops[0].itemIds[0];
    EXPECT_NE(Call(0, id).find("<sub_msg>This ban will last for 1 more seconds</sub_msg>"),
              std::string::npos);
    EXPECT_NE(Call(1, id).find("<code>7</code>"), std::string::npos);
    // 1050 ms outlasts the one-second ban with a small margin.
    std::this_thread::sleep_for(std::chrono::milliseconds(1050));
    EXPECT_NE(Call(1, id).find("<item_get_response>"), std::string::npos);
}

// Five crawler-like threads and five worker-like threads at once: every
// request is logged, and a rule limited to N uses fires exactly N times.
TEST_F(FaultsTest, ConcurrentRequestsShareRuleCountsAndTheLog) {
    // The 30 item requests from five threads must get exactly 7 answers of 500, which shows that
    // all threads draw on one shared times= count.
    StartWith({"status:path=/item.htm,code=500,times=7"});
    std::string id = sim_->GetCatalog().shops[0].itemIds[0];
    std::atomic<int> errors{0}, listed{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 10; ++t) {
        threads.emplace_back([&, t] {
            // Threads 0 to 4 crawl shop hosts 2, 3, 4, 5 and 2 again (2 + t % 4); threads 5 to 9
            // fetch the same item from host 1.
            httplib::Client client("127.0.0." + std::to_string(t < 5 ? 2 + t % 4 : 1),
                                   sim_->Port());
            client.set_read_timeout(2);
            for (int i = 0; i < 6; ++i) {
                // Each crawler reads pages 1, 2, 3, 1, 2, 3.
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
    // 5 crawlers × 6 pages × 24 items gives 720 listed items, and 10 threads × 6 requests gives 60
    // log entries.
    EXPECT_EQ(errors.load(), 7);
    EXPECT_EQ(listed.load(), 5 * 6 * 24);
    EXPECT_EQ(sim_->Requests().size(), 60u);
}

TEST_F(FaultsTest, ListingPageInALayoutThatMatchesNone) {
    // query=pageNum=2 limits the first rule to page 2 of host 3. The as= values choose a broken
    // variant of a layout: putong-crlf on host 2, xintianmao-idlast on host 4.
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
    // Layout 3 still matches, but ReadListing takes the id only up to an '&'. With the id placed
    // last there is no '&', so every id comes back empty.
    for (const auto& item : idLast.items) EXPECT_EQ(item.id, "");
}

TEST_F(FaultsTest, RequestLogHasOneLinePerRequestInOrder) {
    // The process id in the name keeps test processes that run at once from sharing a file.
    std::string path = (std::filesystem::temp_directory_path() /
                        ("velmora-sim-log-" + std::to_string(::getpid()) + ".txt"))
                           .string();
    SimOptions options;
    options.logFile = path;
    StartSim(options);
    Get(1, "/appjiami3.xml");
    Get(2, "/search.htm?&pageNum=2");
    Get(3, "/nothing");
    // The log file is read only after Stop.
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
        // Each line must start with a date and a time to the millisecond, followed by a tab.
        EXPECT_TRUE(
            std::regex_match(lines[i], std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}\t.*)")))
            << lines[i];
        // The tab-separated fields hold host:port, the method and the full target.
        EXPECT_NE(lines[i].find("\t" + expected[i].first + "\tGET\t" + expected[i].second + "\t"),
                  std::string::npos)
            << lines[i];
        // The line ends in a tab and a positive number; the last check ties that number to the
        // logged request's client port.
        EXPECT_TRUE(std::regex_search(lines[i], std::regex(R"(\t[1-9]\d*$)"))) << lines[i];
    }
    auto logged = sim_->Requests();
    ASSERT_EQ(logged.size(), 3u);
    EXPECT_EQ(logged[1].target, "/search.htm?&pageNum=2");
    EXPECT_TRUE(lines[1].ends_with("\t" + std::to_string(logged[1].clientPort))) << lines[1];
}

}  // namespace
}  // namespace velmora::sim::testing
