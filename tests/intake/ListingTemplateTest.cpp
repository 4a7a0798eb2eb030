/*
 * Checks how a listing page is turned into items. ItemArea cuts out the part between the sort
 * marker and the pager end. ListingExtractor tries the layouts in a fixed order, keeps the first
 * that yields items, and pairs each item with the price at the same position. The helpers write
 * one item in each layout's markup. Items runs a fresh extractor and hands back its items and,
 * when asked, the layout it settled on.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "intake/ListingTemplate.h"
#include "platform/Gbk.h"

using namespace velmora;
using intake::ItemArea;
using intake::ListedItem;
using intake::ListingExtractor;
using intake::ListingTemplate;
using platform::Gbk;

namespace velmora::intake {
// Lets gtest print a ListedItem as its id, title and price when a comparison fails. gtest finds it
// by argument-dependent lookup because it sits in the item's namespace.
void PrintTo(const ListedItem& item, std::ostream* os) {
    *os << "{" << item.id << ", " << item.title << ", " << item.price << "}";
}
}  // namespace velmora::intake

namespace {

// eol stands between the link's parts; passing CRLF builds the variant that the 普通 pattern does
// not match.
std::string Putong(const std::string& id, const std::string& title, const std::string& price,
                   const std::string& eol = "\n") {
    return "<a target=\"_blank\" href=\"http://item.taobao.com/item.htm?id=" + id +
           "&amp;spm=a1\" class=\"permalink\" style=\"\">" + eol + title + eol + "      </a>" +
           eol + "<s>&yen;</s><strong>" + price + "</strong>" + eol;
}

std::string Wangpu(const std::string& id, const std::string& title, const std::string& price) {
    return "<a class=\"item-name\" href=\"http://item.taobao.com/item.htm?id=" + id +
           "\" target=\"_blank\">" + title + "</a>\r\n<span class=\"c-price\">" + price +
           "</span>\r\n";
}

// The title appears both in the title attribute and as link text, and the price is followed by the
// GBK 元 before </strong>.
std::string Dianpujie(const std::string& id, const std::string& title, const std::string& price) {
    return "<h3><a title=\"" + title + "\"  href=\"http://item.taobao.com/item.htm?id=" + id +
           "\" target=\"_blank\">" + title + "</a></h3>\r\n" + Gbk("<strong>") + price +
           Gbk(" 元</strong>\r\n");
}

// query is the whole query string, so a test can place id= first or last.
std::string Xintianmao(const std::string& query, const std::string& title,
                       const std::string& price) {
    return "<a class=\"item-name\" data-spm-anchor-id=\"a2\" href=\"http://detail.tmall.com/"
           "item.htm?" +
           query + "\" target=\"_blank\">" + title + "</a>\r\n<span class=\"c-price\">" + price +
           "</span>\r\n";
}

// layout may be null when only the items matter.
std::vector<ListedItem> Items(const std::string& area, ListingTemplate* layout = nullptr) {
    const ListingExtractor extractor;
    intake::Listing listing = extractor.Extract(area);
    if (layout) *layout = listing.layout;
    return listing.items;
}

// The pager end is searched for only after the sort marker, and the first one found there ends the
// area.
TEST(ItemAreaTest, BetweenSortAndPagerEnd) {
    const std::string sort = Gbk("排序"), end = Gbk("到第");
    EXPECT_EQ(ItemArea("head" + sort + "items" + end + "tail" + end), "items");
    // Without "排序" the area starts at the top of the page.
    EXPECT_EQ(ItemArea("items" + end + "tail"), "items");
    // Without "到第" there is no area at all.
    EXPECT_EQ(ItemArea("head" + sort + "items"), "");
    // A "到第" before "排序" does not count.
    EXPECT_EQ(ItemArea(end + "head" + sort + "items"), "");
}

// The ids 30001 to 300024 and the prices 1.50 to 24.50 make any shift between items and prices
// visible.
TEST(ListingExtractorTest, WangpuPageWith24ItemsKeepsPricesInPosition) {
    std::string area;
    for (int i = 1; i <= 24; ++i) {
        area += Wangpu("3000" + std::to_string(i), Gbk("宝贝") + std::to_string(i),
                       std::to_string(i) + ".50");
    }
    ListingTemplate layout;
    const auto items = Items(area, &layout);
    EXPECT_EQ(layout, ListingTemplate::Wangpu);
    ASSERT_EQ(items.size(), 24u);
    for (int i = 1; i <= 24; ++i) {
        const ListedItem& item = items[std::size_t(i - 1)];
        EXPECT_EQ(item.id, "3000" + std::to_string(i));
        EXPECT_EQ(item.title, Gbk("宝贝") + std::to_string(i));
        EXPECT_EQ(item.price, std::to_string(i) + ".50");
    }
}

TEST(ListingExtractorTest, EachLayoutGivesIdTitleAndPrice) {
    struct Case {
        std::string area;
        ListingTemplate layout;
        std::vector<ListedItem> expected;
    };
    // Titles keep entities as written (A&amp;B), and the 新天猫 id stops at the &amp; after it.
    // Upper-case tags and ID= still match, and an item without a price gets an empty one.
    const std::vector<Case> cases = {
        {Putong("11", "A&amp;B", "9.90") + Putong("12", "C", "19"),
         ListingTemplate::Putong,
         {{"11", "A&amp;B", "9.90"}, {"12", "C", "19"}}},
        // The title attribute, not the link text, and the number after id=.
        {Dianpujie("21", Gbk("店铺街宝贝"), "5.00"),
         ListingTemplate::Dianpujie,
         {{"21", Gbk("店铺街宝贝"), "5.00"}}},
        {Xintianmao("id=31&amp;rn=1", "T", "8"), ListingTemplate::Xintianmao, {{"31", "T", "8"}}},
        // Letter case is ignored in the patterns.
        {"<A CLASS=\"ITEM-NAME\" HREF=\"x?ID=41\" TARGET=\"_blank\">U</a><SPAN "
         "class=\"c-price\">1</SPAN>",
         ListingTemplate::Wangpu,
         {{"41", "U", "1"}}},
        // "." runs across line breaks.
        {"<a class=\"item-name\" href=\"x?id=51\" target=\"_blank\">two\nlines</a>",
         ListingTemplate::Wangpu,
         {{"51", "two\nlines", ""}}},
    };
    for (const Case& c : cases) {
        ListingTemplate layout;
        EXPECT_EQ(Items(c.area, &layout), c.expected) << c.area;
        EXPECT_EQ(layout, c.layout) << c.area;
    }
}

TEST(ListingExtractorTest, LayoutsAreTriedInOrder) {
    // A page with both 普通 and 旺铺 markup is read as 普通 only.
    ListingTemplate layout;
    // The 旺铺 item comes first in the text, yet 普通 is tried first and finds P, so W is dropped.
    const auto items = Items(Wangpu("2", "W", "2") + Putong("1", "P", "1"), &layout);
    EXPECT_EQ(layout, ListingTemplate::Putong);
    EXPECT_EQ(items, (std::vector<ListedItem>{{"1", "P", "1"}}));
}

TEST(ListingExtractorTest, PutongWithCrLfDoesNotMatchAndLaterLayoutsAreTried) {
    ListingTemplate layout;
    // With CRLF around the title no layout matches, and the layout is reported as None.
    EXPECT_TRUE(Items(Putong("1", "P", "1", "\r\n"), &layout).empty());
    EXPECT_EQ(layout, ListingTemplate::None);
    const auto items = Items(Putong("1", "P", "1", "\r\n") + Wangpu("2", "D", "2"), &layout);
    EXPECT_EQ(layout, ListingTemplate::Wangpu);
    EXPECT_EQ(items, (std::vector<ListedItem>{{"2", "D", "2"}}));
}

TEST(ListingExtractorTest, XintianmaoIdAsLastParameterIsSkipped) {
    // Prices pair by position, so kept gets the second price, 2, not the first.
    ListingTemplate layout;
    const auto items =
        Items(Xintianmao("rn=1&amp;id=31", "last", "1") + Xintianmao("id=32&amp;rn=2", "kept", "2"),
              &layout);
    EXPECT_EQ(layout, ListingTemplate::Xintianmao);
    // The skipped item still holds its price's position.
    EXPECT_EQ(items, (std::vector<ListedItem>{{"32", "kept", "2"}}));
}

TEST(ListingExtractorTest, FewerPricesThanItemsLeavesTheLaterPricesEmpty) {
    const std::string area =
        "<a class=\"item-name\" href=\"x?id=1\" target=\"_blank\">a</a><span "
        "class=\"c-price\">10</span>"
        "<a class=\"item-name\" href=\"x?id=2\" target=\"_blank\">b</a>";
    // The one price goes to the first item, and the second item's price stays empty.
    EXPECT_EQ(Items(area), (std::vector<ListedItem>{{"1", "a", "10"}, {"2", "b", ""}}));
}

TEST(ListingExtractorTest, NoLayoutOrEmptyAreaGivesNothing) {
    ListingTemplate layout;
    // Markup of none of the four layouts gives no items, and so does an empty text.
    EXPECT_TRUE(Items("<div class=\"grid-item\"><a href=\"x?id=1\">t</a></div>", &layout).empty());
    EXPECT_EQ(layout, ListingTemplate::None);
    EXPECT_TRUE(Items("", &layout).empty());
}

TEST(ListingExtractorTest, HostilePagesKeepTheirValidItems) {
    // Openings that never close cost one pass over the page and yield
    // nothing of their own; the valid items beside them are still read.
    struct Case {
        const char* name;
        std::string area;
        ListingTemplate layout;
        std::vector<ListedItem> expected;
    };
    // Builds n copies of piece; each case below uses 2000 openings that never close.
    auto repeat = [](const std::string& piece, int n) {
        std::string s;
        for (int i = 0; i < n; ++i) s += piece;
        return s;
    };
    const std::vector<Case> cases = {
        {"店铺街 openings after a 新天猫 item",
         Xintianmao("id=9&amp;rn=1", "T", "1") + repeat("<a title=\"x\"  href=\"id=", 2000),
         ListingTemplate::Xintianmao,
         {{"9", "T", "1"}}},
        {"旺铺 links without their end after a 旺铺 item",
         Wangpu("5", "ok", "1") + repeat("<a class=\"item-name\" href=\"id=", 2000),
         ListingTemplate::Wangpu,
         {{"5", "ok", "1"}}},
        {"普通 openings and line feeds only",
         repeat("<a target=\"_blank\" href=\"x\" class=\"permalink\" style=\"\">\n\n", 2000),
         ListingTemplate::None,
         {}},
    };
    const ListingExtractor extractor;
    for (const Case& c : cases) {
        const intake::Listing listing = extractor.Extract(c.area);
        EXPECT_EQ(listing.layout, c.layout) << c.name;
        EXPECT_EQ(listing.items, c.expected) << c.name;
    }
}

// TemplateName gives the layout's name as GBK text, so it is compared with Gbk of the same words.
TEST(ListingExtractorTest, TemplateNames) {
    EXPECT_EQ(intake::TemplateName(ListingTemplate::Putong), Gbk("普通"));
    EXPECT_EQ(intake::TemplateName(ListingTemplate::Wangpu), Gbk("旺铺"));
    EXPECT_EQ(intake::TemplateName(ListingTemplate::Dianpujie), Gbk("店铺街"));
    EXPECT_EQ(intake::TemplateName(ListingTemplate::Xintianmao), Gbk("新天猫"));
}

}  // namespace
