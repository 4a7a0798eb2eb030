/*
 * Checks the simulator's HTML pages from outside: item pages, shop search pages with their counts
 * and pagers, every listing page read through ReadListing, category and search listing addresses,
 * and routing by Host header. It also checks the host count and port handling of a simulator
 * started directly. Shop pages are compared as GBK bytes, so expected text goes through HtmlEscape
 * and then Gbk.
 */
#include <gtest/gtest.h>

#include "ListingPatterns.h"
#include "SimFixture.h"
#include "platform/Gbk.h"
#include "sim/Pages.h"

using velmora::platform::Gbk;

namespace velmora::sim::testing {
namespace {

class PagesTest : public SimFixture {};

TEST_F(PagesTest, ItemPagesCarryTheIdInEitherQuoteStyleAndTheTitle) {
    bool sawSingle = false, sawDouble = false;
    // Stops once both quote styles have been seen; the check after the loop requires both to
    // occur.
    for (const auto& [id, item] : sim_->GetCatalog().items) {
        if (sawSingle && sawDouble) break;
        auto res = Get(1, "/item.htm?id=" + id);
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, 200);
        // Pages are sent as GBK, and the Content-Type must say so.
        EXPECT_NE(res->get_header_value("Content-Type").find("GBK"), std::string::npos);
        std::string q = item.singleQuotedId ? "'" : "\"";
        EXPECT_EQ(Between(res->body, "itemId:" + q, q + ","), id);
        EXPECT_EQ(Between(res->body, "<title>", "</title>"),
                  Gbk(HtmlEscape(item.title) + "-淘宝网"));
        (item.singleQuotedId ? sawSingle : sawDouble) = true;
    }
    EXPECT_TRUE(sawSingle && sawDouble);

    // An unknown id still gets a non-empty page, but one without itemId:.
    std::string missing = Body(1, "/item.htm?id=1");
    EXPECT_EQ(missing.find("itemId:"), std::string::npos);
    EXPECT_FALSE(missing.empty());
}

TEST_F(PagesTest, ShopSearchPageGivesCountAndPagerInTheShopsForm) {
    for (const auto& shop : sim_->GetCatalog().shops) {
        std::string page = Body(shop.host, "/search.htm?search=y");
        // Each shop has 72 items, three pages of 24, hence the 1/3 pager.
        EXPECT_EQ(Between(page, Gbk("共搜索到<span>"), Gbk("</span>个符合条件的商品。")), "72");
        std::string pageInfo = Between(page, "<span class=\"page-info\">", "</span>");
        std::string uiPage = Between(page, "<b class=\"ui-page-s-len\">", "</b>");
        // A shop using the other pager form must show no page-info span at all.
        if (shop.pager == PagerForm::PageInfo) {
            EXPECT_EQ(pageInfo, "1/3");
        } else {
            EXPECT_EQ(pageInfo, "");
            EXPECT_EQ(uiPage, "1/3");
        }
    }
    // Both forms are in use among the generated shops.
    const auto& shops = sim_->GetCatalog().shops;
    ASSERT_GE(shops.size(), 2u);
    EXPECT_NE(shops[0].pager, shops[1].pager);
}

// Reads every listing page of every shop the way the crawler does.
TEST_F(PagesTest, EachShopListsThreePagesOf24ItemsInItsLayout) {
    const Catalog& catalog = sim_->GetCatalog();
    ASSERT_EQ(catalog.shops.size(), 4u);
    std::vector<int> layoutsSeen;
    for (const auto& shop : catalog.shops) {
        for (int page = 1; page <= 3; ++page) {
            std::string body = Body(shop.host, "/search.htm?&pageNum=" + std::to_string(page));
            // Putong pages must use bare line feeds, because layout 0's item and price patterns
            // match "\n".
            if (shop.layout == Layout::Putong) {
                EXPECT_EQ(body.find("\r\n"), std::string::npos) << "line feeds only";
            }
            ListingView view = ReadListing(body);
            // Layout numbers follow the shops' order; the check after the loop expects 0, 1, 2, 3.
            EXPECT_EQ(view.layout, static_cast<int>(shop.layout)) << LayoutName(shop.layout);
            ASSERT_EQ(view.items.size(), 24u) << LayoutName(shop.layout) << " page " << page;
            for (int i = 0; i < 24; ++i) {
                // Page p, position i holds the shop's item at (p - 1) * 24 + i; for example, page
                // 3, position 0 is itemIds[48].
                const std::string& id = shop.itemIds[(page - 1) * 24 + i];
                const SimItem& item = *catalog.FindItem(id);
                EXPECT_EQ(view.items[i].id, id);
                EXPECT_EQ(view.items[i].title, Gbk(HtmlEscape(item.title)));
                EXPECT_EQ(view.items[i].price, item.price);
            }
        }
        layoutsSeen.push_back(static_cast<int>(shop.layout));
    }
    EXPECT_EQ(layoutsSeen, (std::vector<int>{0, 1, 2, 3}));
}

TEST_F(PagesTest, CategoryAndSearchListingAddresses) {
    const SimShop& shop = sim_->GetCatalog().shops[1];
    const SimCategory& first = shop.categories[0];  // 30 items: 24 + 6
    const std::string count = Gbk("共搜索到<span>");
    struct Case {
        std::string target;
        std::string count;
        std::size_t items;
        std::string firstId;
    };
    // scid and catId both select a category. catId=1 names no category, giving a count of 0.
    // pageNum=4 lies past the three pages, so the count stays 72 with nothing listed.
    const Case cases[] = {
        {"/search.htm?&search=y&scid=" + first.id + "&viewType=grid&orderType=_hotsell&pageNum=2",
         "30", 6, first.itemIds[24]},
        {"/search.htm?&search=y&catId=" + first.id + "&viewType=grid&orderType=_hotsell&pageNum=1",
         "30", 24, first.itemIds[0]},
        {"/category-" + first.id + ".htm", "30", 24, first.itemIds[0]},
        {"/categoryp-" + first.id + ".htm?x=1&pageNum=2", "30", 6, first.itemIds[24]},
        // A search listing addressed as a whole, with "&pageNum=" appended
        // to an address that already has one: the last one counts.
        {"/search.htm?searcy_type=item&keyword=x&pageNum=1&pageNum=3", "72", 24, shop.itemIds[48]},
        {"/search.htm?&search=y&catId=1&pageNum=1", "0", 0, ""},
        {"/search.htm?&pageNum=4", "72", 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target);
        std::string body = Body(shop.host, c.target);
        EXPECT_EQ(Between(body, count, "</span>"), c.count);
        ListingView view = ReadListing(body);
        ASSERT_EQ(view.items.size(), c.items);
        if (c.items) {
            EXPECT_EQ(view.items[0].id, c.firstId);
        }
        // Every answer keeps the 到第 marker, even when nothing is listed.
        EXPECT_NE(body.find(Gbk("到第")), std::string::npos);
    }
    // Nothing listed: no pager, so the crawl reads no page total.
    std::string empty = Body(shop.host, "/search.htm?&search=y&catId=1");
    EXPECT_EQ(Between(empty, "<b class=\"ui-page-s-len\">", "</b>"), "");
    EXPECT_EQ(Between(empty, "<span class=\"page-info\">", "</span>"), "");
}

TEST_F(PagesTest, RoutesByHostHeader) {
    auto onItemHost = Get(1, "/search.htm?search=y");
    ASSERT_TRUE(onItemHost);
    // The item host has no shop search page.
    EXPECT_EQ(onItemHost->status, 404);

    const auto& shops = sim_->GetCatalog().shops;
    std::string second = Body(2, "/");
    std::string third = Body(3, "/");
    EXPECT_NE(second.find(Gbk(HtmlEscape(shops[0].name))), std::string::npos);
    EXPECT_NE(third.find(Gbk(HtmlEscape(shops[1].name))), std::string::npos);
    // Each shop host shows only its own shop's name.
    EXPECT_EQ(second.find(Gbk(HtmlEscape(shops[1].name))), std::string::npos);

    // The Host header decides, not the address the connection reached.
    std::string port = std::to_string(sim_->Port());
    auto viaHeader = Get(1, "/", {{"Host", "127.0.0.3:" + port}});
    ASSERT_TRUE(viaHeader);
    EXPECT_EQ(viaHeader->body, third);
    // A localhost Host header reaches the credential document even through a shop address.
    auto mall = Get(2, "/appjiami3.xml", {{"Host", "localhost:" + port}});
    ASSERT_TRUE(mall);
    EXPECT_NE(mall->body.find("<apps>"), std::string::npos);
}

TEST(PagesHostsTest, ServesOnlyTheRequestedNumberOfHosts) {
    SimOptions options;
    // hosts=2 covers the item host and one shop host.
    options.hosts = 2;
    Simulator sim(options);
    std::string error;
    ASSERT_TRUE(sim.Start(error)) << error;
    EXPECT_EQ(sim.GetCatalog().shops.size(), 1u);
    httplib::Client shop("127.0.0.2", sim.Port());
    shop.set_connection_timeout(1);
    auto res = shop.Get("/search.htm?search=y");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    httplib::Client absent("127.0.0.3", sim.Port());
    absent.set_connection_timeout(1);
    EXPECT_FALSE(absent.Get("/"));
    sim.Stop();
}

TEST(PagesHostsTest, ASecondSimulatorCannotShareThePort) {
    Simulator first(SimOptions{});
    std::string error;
    ASSERT_TRUE(first.Start(error)) << error;
    SimOptions same;
    same.port = first.Port();
    Simulator second(same);
    // Start fails when the port is already taken, and the error names that port.
    EXPECT_FALSE(second.Start(error));
    EXPECT_NE(error.find(std::to_string(first.Port())), std::string::npos) << error;
    first.Stop();
}

}  // namespace
}  // namespace velmora::sim::testing
