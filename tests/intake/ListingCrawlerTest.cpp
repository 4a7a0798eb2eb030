#include <algorithm>
#include <chrono>
#include <thread>

#include "IntakeFixture.h"
#include "intake/CrawlPlan.h"
#include "intake/ListingCrawler.h"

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

int CountLines(const std::vector<std::string>& log, const std::string& part) {
    return int(std::count_if(log.begin(), log.end(), [&](const std::string& line) {
        return line.find(part) != std::string::npos;
    }));
}

using ListingCrawlerTest = IntakeTest;

TEST_F(ListingCrawlerTest, PagesThatAddNothing) {
    struct Case {
        int host;
        std::string fault;
        int rows;
    };
    const std::vector<Case> cases = {
        {2, "nolayout:host=2,query=pageNum=2", 48},  // page 2 in no known layout
        {2, "nolayout:host=2,as=putong-crlf", 0},    // 普通 with CR LF line ends
        {5, "nolayout:host=5,as=xintianmao-idlast", 0},
        {3, "status:host=3,code=500,query=pageNum=1", 48},
        {4, "cut:host=4,query=pageNum=3,bytes=100", 48},  // a failed fetch: empty page
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        sim::SimOptions options;
        options.faults = {c.fault};
        StartSim(options);
        app::Items().Clear();
        intake::StartCrawl(ShopPlan(sim_->HostAddress(c.host), 3));
        ASSERT_TRUE(intake::WaitForCrawls(2000));
        EXPECT_EQ(app::Items().Count(), c.rows);
        const auto log = Log();
        // Every page still reports, the crawl ends once, nothing else is said.
        EXPECT_EQ(CountLines(log, "正在读取宝贝列表"), 3);
        EXPECT_EQ(CountLines(log, "读取成功"), 3);
        EXPECT_EQ(CountLines(log, "宝贝下载完成"), 1);
        EXPECT_EQ(log.size(), 7u);
        EXPECT_EQ(log.back(),
                  "  宝贝下载完成 【共提取了：  " + std::to_string(c.rows) + "  个宝贝】\r\n");
        sim_->Stop();
        host_.Clear();
    }
}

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
    const std::string thread = log[0].substr(prefix.size(), 1);
    EXPECT_EQ(log, (std::vector<std::string>{
                       prefix + thread + "  正在读取宝贝列表 第：  1 /1 页\r\n",
                       prefix + thread + "  读取成功，成功提取了：  0  个宝贝\r\n",
                       "  宝贝下载完成 【共提取了：  0  个宝贝】\r\n",
                   }));
}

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
    for (int i = 0; i < 200 && app::Items().Count() < 24; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(app::Items().Count(), 24);
    EXPECT_FALSE(intake::WaitForCrawls(100));
    intake::StopCrawls();
    ASSERT_TRUE(intake::WaitForCrawls(2000));
    EXPECT_EQ(app::Items().Count(), 24);
    sim_->Stop();
}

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
