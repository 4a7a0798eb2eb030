/*
 * Runs the listing crawler against a simulator that injects faults, or against a fixed page
 * server. It then checks what a crawl leaves behind: the rows in app::Items(), the lines of Log(),
 * the host's message boxes and the targets each host was asked for. Pages are fetched on crawler
 * threads, so each crawl test builds a plan with ShopPlan, starts it with StartCrawl and waits on
 * WaitForCrawls before reading any of these. The last two tests call CrawlPlan's page handing and
 * ListingPageAddress directly, without a crawl.
 */
#include <algorithm>
#include <chrono>
#include <thread>

#include "IntakeFixture.h"
#include "intake/CrawlPlan.h"
#include "intake/ListingCrawler.h"
#include "platform/Text.h"

using namespace velmora;
using intake::CrawlMode;
using intake::CrawlPlan;
using intake::testing::IntakeTest;
using intake::testing::PageServer;
using platform::Gbk;

namespace {

std::shared_ptr<CrawlPlan> ShopPlan(const std::string& host, int pages) {
    auto plan = std::make_shared<CrawlPlan>();
    plan->mode = CrawlMode::Shop;
    plan->shopHost = host;
    plan->pageTotal = pages;
    plan->itemPageHost = "item.example";
    return plan;
}

// Counts the lines that hold part anywhere, so a line is counted once however often part occurs in
// it.
int CountLines(const std::vector<std::string>& log, const std::string& part) {
    return int(std::count_if(log.begin(), log.end(), [&](const std::string& line) {
        return line.find(part) != std::string::npos;
    }));
}

using ListingCrawlerTest = IntakeTest;

// A listing page that could not be read is named, with its cause, instead
// of reading as a success; the crawl's end says how many pages are missing.
// A page whose host answered is asked for once more; a silent one is not.
TEST_F(ListingCrawlerTest, FailedPagesAreNamed) {
    struct Case {
        int host;
        std::string fault;
        int rows;
        int page;           // the page the fault names (0: every page)
        std::string cause;  // empty: the page is read in the end; "HOST": the shop's host
        int requests;       // for that page
    };
    // With three pages of 24 items, 48 rows means one page was lost and 72 means all were read. A
    // request count of 2 is the first try plus the one retry; 1 is the silent host, which is not
    // retried. times=1 lets the retry succeed.
    const std::vector<Case> cases = {
        {2, "nolayout:host=2,query=pageNum=2", 48, 2, "网页里没有找到宝贝列表", 2},
        {3, "status:host=3,code=500,query=pageNum=1", 48, 1, "服务器返回状态 500（服务器内部错误）",
         2},
        {4, "cut:host=4,query=pageNum=3,bytes=100", 48, 3, "连接中断，回答不完整 HOST", 2},
        {2, "hang:host=2,query=pageNum=2", 48, 2, "读取超时 HOST", 1},
        {3, "status:host=3,code=500,query=pageNum=2,times=1", 72, 2, "", 2},
        // A shop in none of the layouts (from page 1 on) has no failed page.
        {2, "nolayout:host=2,as=putong-crlf", 0, 0, "", 0},
        {5, "nolayout:host=5,as=xintianmao-idlast", 0, 0, "", 0},
    };
    // Each case runs on a fresh simulator and an empty item store. It ends by stopping the
    // simulator and clearing the host's messages, so no case sees another's rows or boxes.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        sim::SimOptions options;
        options.faults = {c.fault};
        StartSim(options);
        app::Items().Clear();
        const std::string host = sim_->HostAddress(c.host);
        auto plan = ShopPlan(host, 3);
        // A one-second page time-out lets the hanging case finish well inside the six-second wait.
        plan->pageTimeoutSeconds = 1;
        // The failed-page counter runs on across crawls, so only its growth during this crawl is
        // checked.
        const int failedBefore = intake::FailedListingPages();
        intake::StartCrawl(plan);
        ASSERT_TRUE(intake::WaitForCrawls(6000));
        EXPECT_EQ(app::Items().Count(), c.rows);
        const auto log = Log();
        const bool failed = !c.cause.empty();
        // Each of the three pages announces itself once, failed or not. A failed page writes one
        // 读取失败 line, and the closing count line holds the same words, which gives two.
        EXPECT_EQ(CountLines(log, "正在读取宝贝列表"), 3);
        EXPECT_EQ(CountLines(log, "读取成功"), failed ? 2 : 3);
        EXPECT_EQ(CountLines(log, "读取失败"), failed ? 2 : 0) << "the page and the count";
        EXPECT_EQ(CountLines(log, "宝贝下载完成"), 1);
        const std::string page = std::to_string(c.page);
        // A page of 0 means the fault hits every page, so there is no single page whose requests
        // can be counted.
        if (c.page != 0) {
            EXPECT_EQ(CountLines(Targets(c.host), "pageNum=" + page), c.requests);
        }
        if (!failed) {
            EXPECT_EQ(log.size(), 7u);
            EXPECT_TRUE(host_.Messages().empty());
        } else {
            // The failure line ends with the page over the total and the cause, with HOST replaced
            // by the shop's address. Its start carries a thread number that varies, so only the
            // prefix is checked.
            const std::string line = " 第：" + page + "/3 页读取失败（" +
                                     platform::Replace(c.cause, "HOST", host) + "）\r\n";
            // The opening bracket tells the page's failure line apart from the closing count line,
            // which has no bracket after 读取失败.
            const auto at = std::find_if(log.begin(), log.end(), [&](const std::string& l) {
                return l.find("读取失败（") != std::string::npos;
            });
            ASSERT_NE(at, log.end());
            EXPECT_TRUE(at->starts_with("  线程：") && at->ends_with(line)) << *at;
            // About 24 missing items is one failed page times the 24 a page holds here (72 rows
            // over 3 pages).
            EXPECT_EQ(log.back(), "  有 1 页读取失败，可能少了约 24 个宝贝\r\n");
            EXPECT_EQ(log[log.size() - 2],
                      "  宝贝下载完成 【共提取了：  " + std::to_string(c.rows) + "  个宝贝】\r\n");
            // The same count goes to the host as one GBK message box, which is why it is converted
            // before comparing.
            ASSERT_EQ(host_.Messages().size(), 1u) << "one message box";
            EXPECT_EQ(platform::GbkToUtf8(host_.Messages()[0]),
                      "有 1 页读取失败，可能少了约 24 个宝贝");
        }
        EXPECT_EQ(intake::FailedListingPages() - failedBefore, failed ? 1 : 0);
        sim_->Stop();
        host_.Clear();
    }
}

// The page has the sort marker and an item link but no 到第, so it has no item area. It is still
// read as a success with nothing in it.
TEST_F(ListingCrawlerTest, PageWithoutPagerEndAddsNothing) {
    const std::string item = "<a class=\"item-name\" href=\"x?id=7\" target=\"_blank\">t</a>";
    PageServer pages({{"/search.htm", Gbk("排序") + item}});
    intake::StartCrawl(ShopPlan(pages.Host(), 1));
    ASSERT_TRUE(intake::WaitForCrawls(2000));
    EXPECT_EQ(app::Items().Count(), 0);
    const auto log = Log();
    ASSERT_EQ(log.size(), 3u);
    // Any of the five threads may take the one page; it writes both page lines.
    const std::string prefix = "  线程：";
    // One character is the whole thread number as long as fewer than ten threads crawl.
    const std::string thread = log[0].substr(prefix.size(), 1);
    EXPECT_EQ(log, (std::vector<std::string>{
                       prefix + thread + "  正在读取宝贝列表 第：  1 /1 页\r\n",
                       prefix + thread + "  读取成功，成功提取了：  0  个宝贝\r\n",
                       "  宝贝下载完成 【共提取了：  0  个宝贝】\r\n",
                   }));
}

// The server answers /search.htm whatever the query, so both pages carry item 7. The row's address
// is rebuilt from itemPageHost and the id, not from the link's own path.
TEST_F(ListingCrawlerTest, RowsCarryTheItemPageAddress) {
    const std::string page = Gbk("排序") +
                             "<a class=\"item-name\" href=\"x?id=7\" target=\"_blank\">t</a>" +
                             "<span class=\"c-price\">3.5</span>" + Gbk("到第");
    PageServer pages({{"/search.htm", page}});
    intake::StartCrawl(ShopPlan(pages.Host(), 2));
    ASSERT_TRUE(intake::WaitForCrawls(2000));
    // An item listed on two pages is listed once; the crawl's end says one
    // was skipped.
    const app::ItemRow row{"t", "3.5", "http://item.example/item.htm?id=7", "7"};
    EXPECT_EQ(app::Items().Snapshot(), (std::vector<app::ItemRow>{row}));
    const auto log = Log();
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(log[log.size() - 2], "  宝贝下载完成 【共提取了：  1  个宝贝】\r\n");
    EXPECT_EQ(log.back(), "  已跳过重复宝贝： 1 个\r\n");
}

TEST_F(ListingCrawlerTest, StopCutsPendingFetchesAndKeepsTheRows) {
    // Page 1 answers at once, every later page hangs far beyond the test.
    sim::SimOptions options;
    options.faults = {"hang:host=2,query=pageNum=2", "hang:host=2,query=pageNum=3"};
    StartSim(options);
    intake::StartCrawl(ShopPlan(sim_->HostAddress(2), 3));
    // Waits up to 200 × 10 ms for page 1's 24 rows, so the stop comes while pages 2 and 3 are
    // still pending.
    for (int i = 0; i < 200 && app::Items().Count() < 24; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(app::Items().Count(), 24);
    // The short wait failing shows the crawl is still running on the hanging pages before
    // StopCrawls.
    EXPECT_FALSE(intake::WaitForCrawls(100));
    intake::StopCrawls();
    ASSERT_TRUE(intake::WaitForCrawls(2000));
    EXPECT_EQ(app::Items().Count(), 24);
    sim_->Stop();
}

// Every crawler thread takes pages until TakePage gives 0, and reports each finish. The sorted
// pages must be exactly 1 to 40, so none was taken twice or skipped. Only one FinishPage call may
// return true, and TakePage keeps giving 0 once all pages are handed out.
TEST(CrawlPlanTest, PagesAreTakenOnceAndTheLastFinishIsReportedOnce) {
    CrawlPlan plan;
    plan.pageTotal = 40;
    std::mutex mutex;
    std::vector<int> taken;
    std::atomic<int> lastReports{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < intake::kCrawlerThreads; ++t) {
        threads.emplace_back([&] {
            for (int page = plan.TakePage(); page > 0; page = plan.TakePage()) {
                {
                    std::lock_guard lock(mutex);
                    taken.push_back(page);
                }
                if (plan.FinishPage()) ++lastReports;
            }
        });
    }
    for (auto& t : threads) t.join();
    std::sort(taken.begin(), taken.end());
    std::vector<int> expected(40);
    for (int i = 0; i < 40; ++i) expected[std::size_t(i)] = i + 1;
    EXPECT_EQ(taken, expected);
    EXPECT_EQ(lastReports.load(), 1);
    EXPECT_EQ(plan.TakePage(), 0);
}

// With the mode left as constructed, the plain search address comes out. Category kind 1 puts the
// id in scid and kind 2 puts it in catId. Kind 3 takes categoryId as a whole address and appends
// the page number and #anchor to it.
TEST(ListingPageAddressTest, ByModeAndKind) {
    CrawlPlan plan;
    plan.shopHost = "shop.example";
    plan.categoryId = "77";
    EXPECT_EQ(intake::ListingPageAddress(plan, 2), "http://shop.example/search.htm?&pageNum=2");
    plan.mode = CrawlMode::Category;
    plan.categoryKind = 1;
    EXPECT_EQ(intake::ListingPageAddress(plan, 3),
              "http://shop.example/search.htm?&search=y&scid=77&viewType=grid&orderType=_hotsell&"
              "pageNum=3");
    plan.categoryKind = 2;
    EXPECT_EQ(intake::ListingPageAddress(plan, 10),
              "http://shop.example/search.htm?&search=y&catId=77&viewType=grid&orderType=_hotsell&"
              "pageNum=10");
    plan.categoryKind = 3;
    plan.categoryId = "http://shop.example/search.htm?searcy_type=item#x";
    EXPECT_EQ(intake::ListingPageAddress(plan, 1),
              "http://shop.example/search.htm?searcy_type=item#x&pageNum=1#anchor");
}

}  // namespace
