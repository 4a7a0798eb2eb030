/*
 * Tests intake::AddToList, which takes a typed address and a mode word and then adds a single item
 * row, starts a background crawl of listing pages, or logs that the address is not recognised; the
 * address and prompt helpers are tested too. Pages come from the simulator started through the
 * fixture, or from a PageServer that serves fixed bodies by path. Tests wait with
 * intake::WaitForCrawls and then inspect the rows in app::Items(), the request targets each host
 * saw, and the log lines collected by Log(), each ending in CRLF. Crawl threads finish in no fixed
 * order, so most checks sort, count or use sets instead of comparing sequences.
 */
#include <algorithm>
#include <chrono>
#include <cctype>
#include <map>
#include <tuple>
#include <set>

#include "IntakeFixture.h"
#include "intake/AddressRecognition.h"
#include "intake/IntakeText.h"
#include "intake/ListingTemplate.h"
#include "intake/TypedAddress.h"
#include "sim/Pages.h"

using namespace velmora;
using intake::AddToList;
using intake::Recognition;
using intake::testing::IntakeTest;
using intake::testing::PageServer;
using platform::Gbk;

namespace {

// Mode words for AddToList, converted to GBK like every other text the tests compare.
const std::string kSingle = Gbk("单品");
const std::string kCategory = Gbk("列表");
const std::string kShop = Gbk("店铺");

using Lines = std::vector<std::string>;

class AddressRecognitionTest : public IntakeTest {
protected:
    // Returns the first catalog item whose id is, or is not, single-quoted, in catalog order; null
    // if there is none.
    const sim::SimItem* FindItem(bool singleQuoted) const {
        for (const auto& [id, item] : sim_->GetCatalog().items) {
            if (item.singleQuotedId == singleQuoted) return &item;
        }
        return nullptr;
    }
    // Address on simulator host k; with the default rest "/" it is the shop's root.
    std::string ShopAddress(int k, const std::string& rest = "/") const {
        return "http://" + sim_->HostAddress(k) + rest;
    }
};

// Item pages quote the id in two forms, and both must be read.
TEST_F(AddressRecognitionTest, SingleItemInBothQuoteForms) {
    StartSim();
    for (bool single : {false, true}) {
        const sim::SimItem* item = FindItem(single);
        ASSERT_NE(item, nullptr);
        const std::string address = "http://" + sim_->ItemHost() + "/item.htm?id=" + item->id;
        EXPECT_EQ(AddToList(address, kSingle), Recognition::ItemAdded);
        // A newly added row is always the last one.
        const auto row = app::Items().Row(app::Items().Count() - 1);
        ASSERT_TRUE(row);
        // The name is the page title, HTML-escaped as the simulator writes it, plus the title
        // suffix, in GBK; single items carry no price.
        EXPECT_EQ(row->name, Gbk(sim::HtmlEscape(item->title) + "-淘宝网"));
        EXPECT_EQ(row->price, "");
        EXPECT_EQ(row->address, address);
        EXPECT_EQ(row->id, item->id);
    }
    // A successful single add logs nothing.
    EXPECT_TRUE(Log().empty());
    // The same item again is not listed twice; the log says it was skipped.
    const auto first = app::Items().Row(0);
    // Adding the first row's address again leaves the count at 2 and logs one skip.
    AddToList(first->address, kSingle);
    EXPECT_EQ(app::Items().Count(), 2);
    EXPECT_EQ(Log(), Lines{"  已跳过重复宝贝： 1 个\r\n"});
}

TEST_F(AddressRecognitionTest, SingleItemFailures) {
    // notitle.htm has an id but a blank title, noid.htm has a title but no id, and missing.htm is
    // not served at all and so answers 404.
    PageServer pages({{"/notitle.htm", "<script>itemId:\"5\",</script><title> </title>"},
                      {"/noid.htm", "<title>t</title>"}});
    for (const char* path : {"/notitle.htm", "/noid.htm", "/missing.htm"}) {
        EXPECT_EQ(AddToList("http://" + pages.Host() + path, kSingle), Recognition::NotRecognised);
    }
    // None of the three adds a row.
    EXPECT_EQ(app::Items().Count(), 0);
    // A page that is not there is no wrong address: the log says why.
    EXPECT_EQ(Log(),
              (Lines{"  地址输入不正确，未识别到宝贝！\r\n", "  地址输入不正确，未识别到宝贝！\r\n",
                     "  网页读取失败（服务器返回状态 404（找不到网页））：http://" + pages.Host() +
                         "/missing.htm\r\n"}));
}

TEST_F(AddressRecognitionTest, BlankBoxOrNoModeDoesNothing) {
    PageServer pages({});
    // A box holding only ASCII and full-width spaces, or an empty mode word, does nothing: no
    // request is sent and nothing is logged.
    EXPECT_EQ(AddToList(Gbk("  　 "), kShop), Recognition::Nothing);
    EXPECT_EQ(AddToList("http://" + pages.Host() + "/", ""), Recognition::Nothing);
    EXPECT_TRUE(pages.Targets().empty());
    EXPECT_TRUE(Log().empty());
}

TEST_F(AddressRecognitionTest, AddressesThatAreNoShopFetchNothing) {
    StartSim();
    // Item pages on either host (one with an upper-case scheme) and the shop prompt itself are not
    // shop addresses.
    const std::vector<std::string> addresses = {
        "http://" + sim_->ItemHost() + "/item.htm?id=1",
        "http://" + sim_->MallHost() + "/item.htm?id=1",
        "HTTPS://" + sim_->ItemHost() + "/item.htm?id=1",
        Gbk("请输入店铺地址"),  // the prompt itself
    };
    for (const std::string& address : addresses) {
        EXPECT_EQ(AddToList(address, kShop), Recognition::NotRecognised) << address;
    }
    // A rejected address is never fetched.
    EXPECT_TRUE(sim_->Requests().empty());
    EXPECT_EQ(Log(), Lines(4, "  店铺地址输入不正确，未识别到宝贝！\r\n"));
}

TEST_F(AddressRecognitionTest, ShopCrawlReadsEveryPageOnceAndEndsOnce) {
    StartSim();
    // Shops 2..5 in the layouts 普通, 旺铺, 店铺街, 新天猫.
    for (int k = 2; k <= 5; ++k) {
        SCOPED_TRACE("shop " + std::to_string(k));
        app::Items().Clear();
        sim_->ClearRequests();
        const auto linesBefore = Log().size();
        // Shops 2 to 5 each have 72 items over 3 pages, whatever their layout.
        ASSERT_EQ(AddToList(ShopAddress(k, "/index.htm"), kShop), Recognition::CrawlStarted);
        ASSERT_TRUE(intake::WaitForCrawls(2000));

        auto targets = Targets(k);
        ASSERT_FALSE(targets.empty());
        // The pager request always comes first; the page requests that follow are sorted because
        // threads send them in any order.
        EXPECT_EQ(targets.front(), "/search.htm?search=y");
        targets.erase(targets.begin());
        std::sort(targets.begin(), targets.end());
        EXPECT_EQ(targets, (Lines{"/search.htm?&pageNum=1", "/search.htm?&pageNum=2",
                                  "/search.htm?&pageNum=3"}));

        const sim::SimShop* shop = sim_->GetCatalog().FindShop(k);
        const auto rows = app::Items().Snapshot();
        // One row for each item of the shop, each matching its catalog entry.
        ASSERT_EQ(rows.size(), shop->itemIds.size());
        std::set<std::string> ids;
        for (const auto& row : rows) {
            const sim::SimItem* item = sim_->GetCatalog().FindItem(row.id);
            ASSERT_NE(item, nullptr) << row.id;
            EXPECT_EQ(row.name, Gbk(sim::HtmlEscape(item->title)));
            EXPECT_EQ(row.price, item->price);
            EXPECT_EQ(row.address, "http://" + sim_->ItemHost() + "/item.htm?id=" + item->id);
            ids.insert(row.id);
        }
        // A set as large as the row list means no item was added twice.
        EXPECT_EQ(ids.size(), rows.size());

        const Lines all = Log();
        // Only the lines written for this shop, since the log is not cleared between shops.
        const Lines log(all.begin() + long(linesBefore), all.end());
        ASSERT_GE(log.size(), 2u);
        EXPECT_EQ(log[0], "  共搜索到：72 个商品\r\n");
        EXPECT_EQ(log[1], "  宝贝页码从第 1 页到第  3  页下载，总页码数是 3 页！\r\n");
        int reading = 0, read = 0, done = 0;
        std::set<std::string> threads;
        for (const std::string& line : log) {
            if (line.find("正在读取宝贝列表") != std::string::npos) {
                ++reading;
                // The text before the reading marker identifies the thread that wrote the line.
                threads.insert(line.substr(0, line.find("正在")));
            }
            if (line.find("读取成功") != std::string::npos) ++read;
            if (line.find("宝贝下载完成") != std::string::npos) ++done;
        }
        EXPECT_EQ(reading, 3);
        EXPECT_EQ(read, 3);
        EXPECT_LE(threads.size(), 3u);  // at least two threads fetched nothing
        EXPECT_EQ(done, 1);
        // The single completion line comes last.
        EXPECT_EQ(log.back(), "  宝贝下载完成 【共提取了：  72  个宝贝】\r\n");
    }
}

TEST_F(AddressRecognitionTest, CategoryKinds) {
    StartSim();
    const sim::SimShop* shop = sim_->GetCatalog().FindShop(3);
    const std::string a = shop->categories[0].id, b = shop->categories[1].id;
    // The query the crawler appends to the category when asking for page 1.
    const std::string tail = "&viewType=grid&orderType=_hotsell&pageNum=1";
    struct Case {
        std::string address;
        std::string firstPage;  // the crawler's request for page 1
        std::size_t rows;
    };
    // Each case gives the first-page request the crawler must send and the rows expected, taken
    // from the catalog.
    const std::vector<Case> cases = {
        {ShopAddress(3, "/search.htm?search=y&scid=" + a + "&viewType=grid"),
         "/search.htm?&search=y&scid=" + a + tail, shop->categories[0].itemIds.size()},
        // Both markers: the later rule, catId, wins.
        {ShopAddress(3, "/search.htm?search=y&scid=" + a + "&catId=" + b + "&viewType=grid"),
         "/search.htm?&search=y&catId=" + b + tail, shop->categories[1].itemIds.size()},
        {ShopAddress(3, "/category-" + b + ".htm"), "/search.htm?&search=y&catId=" + b + tail,
         shop->categories[1].itemIds.size()},
        // Kind 3 (the simulator's log drops the "#anchor" the crawler sends).
        {ShopAddress(3, "/search.htm?searcy_type=item&keyword=x"),
         "/search.htm?searcy_type=item&keyword=x&pageNum=1", shop->itemIds.size()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        app::Items().Clear();
        sim_->ClearRequests();
        ASSERT_EQ(AddToList(c.address, kCategory), Recognition::CrawlStarted)
            << ::testing::PrintToString(Log());
        ASSERT_TRUE(intake::WaitForCrawls(2000));
        const Lines targets = Targets(3);
        // Matching the page-1 request proves which category marker the crawler used.
        EXPECT_NE(std::find(targets.begin(), targets.end(), c.firstPage), targets.end())
            << ::testing::PrintToString(targets);
        // The row count is the chosen category's item count, or the whole shop's for kind 3.
        EXPECT_EQ(std::size_t(app::Items().Count()), c.rows);
    }
}

TEST_F(AddressRecognitionTest, KindThreeDropsTheTypedFragment) {
    // A listing that claims 2 pages; it holds no items.
    const std::string listing = Gbk("<span class=\"page-info\">1/2</span>");
    PageServer pages({{"/search.htm", listing}});
    const std::string address =
        "http://" + pages.Host() + "/search.htm?searcy_type=item&keyword=x#list";
    ASSERT_EQ(AddToList(address, kCategory), Recognition::CrawlStarted);
    ASSERT_TRUE(intake::WaitForCrawls(2000));
    Lines targets = pages.Targets();
    std::sort(targets.begin(), targets.end());
    // The pager is read without the typed "#list" fragment, and each page request ends in
    // "#anchor"; unlike the simulator, the page server records that fragment.
    EXPECT_EQ(targets, (Lines{"/search.htm?searcy_type=item&keyword=x",
                              "/search.htm?searcy_type=item&keyword=x&pageNum=1#anchor",
                              "/search.htm?searcy_type=item&keyword=x&pageNum=2#anchor"}));
}

TEST_F(AddressRecognitionTest, CategoryAddressesNotRecognised) {
    StartSim();
    // catId present but empty overwrites the scid found before.
    EXPECT_EQ(AddToList(ShopAddress(3, "/search.htm?search=y&scid=30&catId="), kCategory),
              Recognition::NotRecognised);
    // A shop root is not a category address.
    EXPECT_EQ(AddToList(ShopAddress(3, "/"), kCategory), Recognition::NotRecognised);
    // Neither is the category prompt.
    EXPECT_EQ(AddToList(Gbk("请输入列表地址"), kCategory), Recognition::NotRecognised);
    EXPECT_TRUE(sim_->Requests().empty());
    // None of the three is fetched, and each logs the same line.
    EXPECT_EQ(Log(), Lines(3, "  分类地址输入不正确，未识别到宝贝！\r\n"));
}

// A refused connection is logged as a read failure with its cause and the address, not as a wrong
// address.
TEST_F(AddressRecognitionTest, CategoryPageThatCannotBeFetched) {
    // Port 1 on loopback refuses the connection.
    EXPECT_EQ(AddToList("http://127.0.0.1:1/category-5.htm", kCategory),
              Recognition::NotRecognised);
    // Not a wrong address: the log says the page could not be read, and why.
    EXPECT_EQ(Log(), (Lines{"  网页读取失败（连接被拒绝）：http://127.0.0.1:1/category-5.htm\r\n"}));
}

TEST_F(AddressRecognitionTest, PagerForms) {
    // The result count as the marketplace writes it; "a" adds a page-info pager of 37 pages, "b"
    // has only the other pager form, and "c" has the count but no pager.
    const std::string count = Gbk("共搜索到<span> 900 </span>个符合条件的商品。");
    PageServer pages({
        {"/a/search.htm", count + "<span class=\"page-info\">1/37</span>"},
        {"/b/search.htm", "<b class=\"ui-page-s-len\">2/4</b>"},
        {"/c/search.htm", count},
    });
    auto shopOf = [&](const char* folder) {
        // The shop host is cut at the first "/", so the folder makes a
        // category address (kind 3) on the page server.
        return "http://" + pages.Host() + "/" + folder + "/search.htm?searcy_type=item";
    };
    ASSERT_EQ(AddToList(shopOf("a"), kCategory), Recognition::CrawlStarted);
    ASSERT_TRUE(intake::WaitForCrawls(2000));
    Lines log = Log();
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(log[0], "  共搜索到：900 个商品\r\n");
    EXPECT_EQ(log[1], "  宝贝页码从第 1 页到第  37  页下载，总页码数是 37 页！\r\n");
    // Every one of the 37 pages was asked for exactly once.
    std::multiset<std::string> asked;
    for (const std::string& t : pages.Targets()) {
        if (t.find("pageNum=") != std::string::npos) asked.insert(t);
    }
    EXPECT_EQ(asked.size(), 37u);
    EXPECT_EQ(std::set<std::string>(asked.begin(), asked.end()).size(), 37u);
    // The pages hold no items: every page reads 0 rows, one completion line.
    EXPECT_EQ(std::count(log.begin(), log.end(), "  宝贝下载完成 【共提取了：  0  个宝贝】\r\n"),
              1);

    const auto before = Log().size();
    ASSERT_EQ(AddToList(shopOf("b"), kCategory), Recognition::CrawlStarted);
    ASSERT_TRUE(intake::WaitForCrawls(2000));
    log = Log();
    // Pager "b" has no count, so the count line is written with nothing between its words.
    EXPECT_EQ(log[before], "  共搜索到： 个商品\r\n");
    EXPECT_EQ(log[before + 1], "  宝贝页码从第 1 页到第  4  页下载，总页码数是 4 页！\r\n");

    const auto beforeNoPager = Log().size();
    // Without a pager the category counts as not recognised, even though the count is shown.
    EXPECT_EQ(AddToList(shopOf("c"), kCategory), Recognition::NotRecognised);
    log = Log();
    // The count line is followed by the line saying the category has no items.
    EXPECT_EQ(Lines(log.begin() + long(beforeNoPager), log.end()),
              (Lines{"  共搜索到：900 个商品\r\n", "  该分类未识别到宝贝！\r\n"}));
}

TEST_F(AddressRecognitionTest, PagerClaimsBeyondAThousandPagesAreCut) {
    struct Case {
        std::string claim;
        std::size_t pages;
        bool cut;
    };
    const std::vector<Case> cases = {
        {"1000", 1000, false}, {"1001", 1000, true}, {"99999999999999", 1000, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.claim);
        // Cleared each round, so the counts below see only this case's log.
        host_.Clear();
        PageServer pages({{"/a/search.htm", "<span class=\"page-info\">1/" + c.claim + "</span>"}});
        ASSERT_EQ(AddToList("http://" + pages.Host() + "/a/search.htm?searcy_type=item", kCategory),
                  Recognition::CrawlStarted);
        // A longer wait, because up to 1000 pages are fetched.
        ASSERT_TRUE(intake::WaitForCrawls(20000));
        std::multiset<std::string> asked;
        for (const std::string& t : pages.Targets())
            if (t.find("pageNum=") != std::string::npos) asked.insert(t);
        // Pages 1 to 1000, each once.
        EXPECT_EQ(asked.size(), c.pages);
        EXPECT_EQ(std::set<std::string>(asked.begin(), asked.end()).size(), c.pages);
        // Page 1000 is asked for once whether or not the claim was cut.
        EXPECT_EQ(asked.count("/a/search.htm?searcy_type=item&pageNum=1000#anchor"), 1u);
        const Lines log = Log();
        EXPECT_EQ(std::count(log.begin(), log.end(), "  页码数超过1000页，只下载前1000页\r\n"),
                  c.cut ? 1 : 0);
        EXPECT_EQ(
            std::count(log.begin(), log.end(), "  宝贝下载完成 【共提取了：  0  个宝贝】\r\n"), 1);
    }
}

// A host that stops answering part-way: the crawl gives up after three
// listing pages in a row that time out (or cannot connect), once, and keeps
// the rows of the pages it read.
TEST_F(AddressRecognitionTest, CrawlGivesUpOnAHostThatStoppedAnswering) {
    const sim::Catalog catalog = sim::GenerateCatalog(7, 5, 1);
    const sim::SimShop& shop = catalog.shops.front();
    const app::Endpoints& services = app::State().Services();
    const sim::PageHosts hosts{services.itemHost, services.mallHost, "127.0.0.1:8080",
                               "127.0.0.1:8080"};
    // Page 1 is rendered in the Putong layout with item links on the configured hosts; the assert
    // checks that the extractor finds its 24 items.
    const std::string page1 = sim::ListingPage(catalog, shop, "", 1, sim::Layout::Putong, hosts);
    ASSERT_EQ(intake::ListingExtractor().Extract(intake::ItemArea(page1)).items.size(), 24u);
    // Page 1 answers, every other page request gets no reply at all, and any other request (the
    // pager) claims 40 pages.
    test::LoopbackServer server([&](const std::string& request) {
        const std::string target = request.substr(0, request.find("\r\n"));
        if (target.find("pageNum=1#") != std::string::npos)
            return test::Reply(test::HttpAnswer(200, page1));
        if (target.find("pageNum=") != std::string::npos) return test::Reply::Silent();
        return test::Reply(test::HttpAnswer(200, "<span class=\"page-info\">1/40</span>"));
    });
    // Listing pages time out after 1 second, the figure the timing check below uses; the timeout
    // is set back to 0 after the wait.
    intake::SetListingPageTimeout(1);
    const auto started = std::chrono::steady_clock::now();
    ASSERT_EQ(AddToList("http://127.0.0.1:" + std::to_string(server.Port()) +
                            "/s/search.htm?searcy_type=item",
                        kCategory),
              Recognition::CrawlStarted);
    ASSERT_TRUE(intake::WaitForCrawls(20000));
    intake::SetListingPageTimeout(0);
    // Three threads, each page one time-out: far from 39 pages × 1 s.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(8));
    const Lines log = Log();
    // The give-up line is written once, though three threads hit the silent pages.
    EXPECT_EQ(std::count(log.begin(), log.end(), "  店铺网页连续读取失败，已停止读取\r\n"), 1);
    // The give-up comes after the lines of every page that failed before it;
    // only the crawl's count of the missing pages follows it.
    ASSERT_GE(log.size(), 2u);
    // Second to last: only the missing-pages line may follow the give-up.
    EXPECT_EQ(log[log.size() - 2], "  店铺网页连续读取失败，已停止读取\r\n")
        << ::testing::PrintToString(log);
    // Only page 1's rows were kept.
    EXPECT_EQ(app::Items().Count(), shop.pageSize) << ::testing::PrintToString(log);
    // Every page but the first is missing, and the crawl's end says so.
    const std::string missing =
        "有 39 页读取失败，可能少了约 " + std::to_string(39 * shop.pageSize) + " 个宝贝";
    // 39 = 40 claimed pages − 1 read; the estimate is 39 × the shop's page size.
    EXPECT_EQ(log.back(), "  " + missing + "\r\n");
    // The same message reaches the host once, in GBK.
    ASSERT_EQ(host_.Messages().size(), 1u);
    EXPECT_EQ(platform::GbkToUtf8(host_.Messages()[0]), missing);
    host_.Clear();
}

TEST_F(AddressRecognitionTest, ShopWithoutItemsHasNoPager) {
    sim::SimOptions options;
    StartSim(options);
    // An unknown category lists nothing and shows no pager.
    EXPECT_EQ(AddToList(ShopAddress(2, "/category-99999.htm"), kCategory),
              Recognition::NotRecognised);
    // An unknown category logs exactly a zero count and the no-items line.
    EXPECT_EQ(Log(), (Lines{"  共搜索到：0 个商品\r\n", "  该分类未识别到宝贝！\r\n"}));
}

TEST_F(AddressRecognitionTest, TwoCrawlsRunSideBySide) {
    StartSim();
    // Both crawls are started before either is waited for, so they run together.
    ASSERT_EQ(AddToList(ShopAddress(2), kShop), Recognition::CrawlStarted);
    ASSERT_EQ(AddToList(ShopAddress(3), kShop), Recognition::CrawlStarted);
    ASSERT_TRUE(intake::WaitForCrawls(2000));
    // 144 = 72 rows from each of shops 2 and 3.
    EXPECT_EQ(app::Items().Count(), 144);
    // Each host got 4 requests: the pager and 3 pages.
    for (int k : {2, 3}) EXPECT_EQ(Targets(k).size(), 4u) << k;
    const Lines log = Log();
    int done = 0;
    for (const auto& line : log) done += line.find("宝贝下载完成") != std::string::npos;
    EXPECT_EQ(done, 2);
    // Each crawl logs its own completion line; the last one counts the whole list, 144.
    EXPECT_EQ(log.back(), "  宝贝下载完成 【共提取了：  144  个宝贝】\r\n");
}

// Addresses as pasted from a browser give exactly the rows their plain form
// gives, and every listing page is still read once.
TEST_F(AddressRecognitionTest, TypedFormsGiveTheRowsOfTheirPlainForm) {
    StartSim();
    const sim::SimShop* shop = sim_->GetCatalog().FindShop(3);
    const std::string a = shop->categories[0].id, b = shop->categories[1].id;
    const std::string h3 = sim_->HostAddress(3);
    const sim::SimItem* item = FindItem(false);
    ASSERT_NE(item, nullptr);
    const std::string mall = sim_->MallHost();  // "localhost:PORT"
    std::string upperMall = mall;
    // An upper-case host checks that the host's case is ignored.
    for (char& c : upperMall) c = char(std::toupper(static_cast<unsigned char>(c)));
    struct Case {
        const std::string& mode;
        std::string plain, typed;
    };
    const std::vector<Case> cases = {
        {kShop, "http://" + h3 + "/", "  http://" + h3 + "/index.htm \t"},
        {kShop, "http://" + h3 + "/", Gbk("　") + "HTTP://" + h3 + "/"},
        {kShop, "http://" + h3 + "/", h3 + "/"},        // no scheme
        {kShop, "http://" + h3 + "/", "http://" + h3},  // no slash after the host
        {kCategory, "http://" + h3 + "/search.htm?search=y&scid=" + a + "&viewType=grid",
         "http://" + h3 + "/search.htm?scid=" + a + "&search=y"},  // scid first
        {kCategory, "http://" + h3 + "/search.htm?search=y&scid=" + a + "&viewType=grid",
         "http://" + h3 + "/search.htm?search=y&scid=" + a},  // scid last
        {kCategory, "http://" + h3 + "/search.htm?search=y&catId=" + b + "&viewType=grid",
         // The parameter's case is ignored (TypedAddressTest); the simulator,
         // like the marketplace, reads only "catId", so its pager would be the
         // whole shop's and the category's page past its end a failed page.
         "http://" + h3 + "/search.htm?catId=" + b + "&search=y"},
        {kCategory, "http://" + h3 + "/search.htm?searcy_type=item&keyword=x",
         "http://" + h3 + "/search.htm?searcy_type=item&keyword=x#list"},
        {kSingle, "http://" + mall + "/item.htm?id=" + item->id,
         " HTTP://" + upperMall + "/item.htm?id=" + item->id + "#detail "},
        {kSingle, "http://" + mall + "/item.htm?id=" + item->id, mall + "/item.htm?id=" + item->id},
    };
    // Rows are sorted on all four fields because crawl threads add them in any order.
    auto sorted = [](std::vector<app::ItemRow> rows) {
        std::sort(rows.begin(), rows.end(), [](const app::ItemRow& x, const app::ItemRow& y) {
            return std::tie(x.id, x.name, x.price, x.address) <
                   std::tie(y.id, y.name, y.price, y.address);
        });
        return rows;
    };
    // Resets the rows, the simulator's requests and host_ before each add, so every result and
    // request count belongs to one run; a log line with a wrong-address or failure marker fails
    // the case.
    auto rowsOf = [&](const std::string& address, const std::string& mode) {
        app::Items().Clear();
        sim_->ClearRequests();
        host_.Clear();
        AddToList(address, mode);
        EXPECT_TRUE(intake::WaitForCrawls(2000));
        const Lines log = Log();
        EXPECT_EQ(std::count_if(log.begin(), log.end(),
                                [](const std::string& l) {
                                    return l.find("不正确") != std::string::npos ||
                                           l.find("失败") != std::string::npos;
                                }),
                  0)
            << ::testing::PrintToString(log);
        return sorted(app::Items().Snapshot());
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        const auto plain = rowsOf(c.plain, c.mode);
        ASSERT_FALSE(plain.empty());
        // The typed form must give exactly the plain form's rows.
        EXPECT_EQ(rowsOf(c.typed, c.mode), plain);
        // The requests counted are those of the typed run, since rowsOf cleared the earlier ones.
        std::map<std::string, int> pages;
        for (const auto& r : sim_->Requests()) {
            if (r.target.find("pageNum=") != std::string::npos) ++pages[r.target];
        }
        for (const auto& [target, times] : pages) EXPECT_EQ(times, 1) << target;
        // Single mode asks for no listing pages, so only the crawling modes must have requested
        // one.
        if (c.mode != kSingle) {
            EXPECT_GE(pages.size(), 1u);
        }
    }
}

TEST_F(AddressRecognitionTest, TheSameShopTwiceAddsNothingTheSecondTime) {
    StartSim();
    ASSERT_EQ(AddToList(ShopAddress(2), kShop), Recognition::CrawlStarted);
    ASSERT_TRUE(intake::WaitForCrawls(2000));
    const auto first = app::Items().Snapshot();
    ASSERT_EQ(first.size(), 72u);
    for (const auto& line : Log()) EXPECT_EQ(line.find("已跳过"), std::string::npos);

    host_.Clear();
    // The same shop by another address crawls again but adds no row.
    ASSERT_EQ(AddToList(ShopAddress(2, "/index.htm"), kShop), Recognition::CrawlStarted);
    ASSERT_TRUE(intake::WaitForCrawls(2000));
    EXPECT_EQ(app::Items().Snapshot(), first);
    const Lines log = Log();
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(log[log.size() - 2], "  宝贝下载完成 【共提取了：  72  个宝贝】\r\n");
    // The completion line counts the whole list, 72, and the skip line for all 72 follows it.
    EXPECT_EQ(log.back(), "  已跳过重复宝贝： 72 个\r\n");
}

TEST(TypedAddressTest, CleanForms) {
    const std::pair<std::string, std::string> cases[] = {
        {"  http://a.example/x  ", "http://a.example/x"},
        {"HTTPS://Shop1.Taobao.COM/Path?Q=A", "https://shop1.taobao.com/Path?Q=A"},
        {"shop1.taobao.com", "http://shop1.taobao.com/"},
        {"127.0.0.3:8080/search.htm", "http://127.0.0.3:8080/search.htm"},
        {"http://shop1.taobao.com", "http://shop1.taobao.com/"},
        {"http://h?x=1", "http://h/?x=1"},
        {"http://h:/x", "http://h/x"},
        {"https://h:/", "https://h/"},
        {"http://h/a?b=1#list&c=2", "http://h/a?b=1"},
        // Not an address: only trimmed, never made into one.
        {Gbk(" 请输入店铺地址 "), Gbk("请输入店铺地址")},
        {"ftp://h/x", "ftp://h/x"},
    };
    for (const auto& [typed, clean] : cases) {
        EXPECT_EQ(intake::CleanAddress(typed), clean) << typed;
    }
    EXPECT_EQ(intake::AddressScheme("https://h/"), "https");
    EXPECT_EQ(intake::AddressScheme("http://h/"), "http");
    EXPECT_EQ(intake::AddressHost("https://h:81/x"), "h:81");
    // Text that is no address has an empty host.
    EXPECT_EQ(intake::AddressHost(Gbk("请输入店铺地址")), "");

    // Parameter names match without regard to case, values are trimmed, the first match wins ("5",
    // not "9"), and "x" has no "=" so it has no value.
    const std::string address = "http://h/s.htm?SCID=5&catid= 7 &x&scid=9";
    EXPECT_EQ(intake::QueryValue(address, "scid"), "5");
    EXPECT_EQ(intake::QueryValue(address, "catId"), "7");
    EXPECT_EQ(intake::QueryValue(address, "x"), std::nullopt);
    // Without "?" there is no query to search, even when the path looks like one.
    EXPECT_EQ(intake::QueryValue("http://h/scid=5", "scid"), std::nullopt);
}

TEST(AddressPromptTest, ClickAndLeave) {
    const std::string itemPrompt = Gbk("请输入宝贝地址");
    // Each mode word has its own prompt.
    EXPECT_EQ(intake::AddressPrompt(kSingle), itemPrompt);
    EXPECT_EQ(intake::AddressPrompt(kCategory), Gbk("请输入列表地址"));
    EXPECT_EQ(intake::AddressPrompt(kShop), Gbk("请输入店铺地址"));
    // Clicking into a box that holds exactly a prompt empties it.
    for (const char* prompt : {"请输入宝贝地址", "请输入列表地址", "请输入店铺地址"}) {
        EXPECT_EQ(intake::AddressAfterClick(Gbk(prompt)), "");
    }
    EXPECT_EQ(intake::AddressAfterClick("http://a/"), "http://a/");
    // Anything else is kept, even the prompt plus one space.
    EXPECT_EQ(intake::AddressAfterClick(itemPrompt + " "), itemPrompt + " ");
    // Leaving an empty box puts back the mode's prompt, or leaves it empty when there is no mode;
    // a box with text is kept.
    EXPECT_EQ(intake::AddressAfterLeave("", kSingle), itemPrompt);
    EXPECT_EQ(intake::AddressAfterLeave("", kShop), Gbk("请输入店铺地址"));
    EXPECT_EQ(intake::AddressAfterLeave("", ""), "");
    EXPECT_EQ(intake::AddressAfterLeave("x", kSingle), "x");
}

}  // namespace
