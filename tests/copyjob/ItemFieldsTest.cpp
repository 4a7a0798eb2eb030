/*
 * Tests the item field helpers, one group per test: title cleanup, codes for freight, status and
 * warranty, description decoding, replacement pairs, decimal places, rounding and price
 * adjustment. Later groups cover SKU list building and ReadItemFields on a full answer and an
 * empty one. FakeAnswer supplies texts and child counts under item_get_response/item, and
 * FixedSettings wraps a CopySettings value. ChangingSettings returns different values on each
 * read, to show that settings are consulted each time they are used. GBK conversion wraps the
 * calls whose functions take GBK bytes.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "Fakes.h"
#include "copyjob/ItemFields.h"
#include "platform/Gbk.h"

using namespace velmora::copyjob;
using velmora::copyjob::testing::FakeAnswer;
using velmora::platform::Gbk;
using velmora::platform::GbkToUtf8;

namespace {

// Input and expected output, shared by the table-driven tests below.
struct Case {
    std::string in;
    std::string out;
};

TEST(ItemFields, CleanTitle) {
    const std::vector<Case> cases = {
        {"A&amp;B*C.D?E", "A B C D E"}, {"x&amp;amp;y", "x y"}, {"it&apos;s", "it's"},
        {"a|b<c>d", "a b c d"},         {"amp;x", "x"},         {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(CleanTitle(c.in), c.out) << c.in;
    // A "|" inside a two-byte character is no "|": the GBK text stays whole.
    std::string chinese = Gbk("连衣裙 2013");
    EXPECT_EQ(CleanTitle(chinese), chinese);
}

// Layout 4 maps seller to 2 and buyer to 1, and layout 5 swaps them; empty gives 0, and any other
// text, including a different case, passes through unchanged.
TEST(ItemFields, FreightCodeByLayout) {
    struct F {
        std::string answer;
        std::string layout4;
        std::string layout5;
    };
    const std::vector<F> cases = {{"seller", "2", "1"},
                                  {"buyer", "1", "2"},
                                  {"", "0", "0"},
                                  {"other", "other", "other"},
                                  {"Seller", "Seller", "Seller"}};
    for (const F& c : cases) {
        EXPECT_EQ(FreightCode(c.answer, 4), c.layout4) << c.answer;
        EXPECT_EQ(FreightCode(c.answer, 5), c.layout5) << c.answer;
    }
}

TEST(ItemFields, Codes) {
    for (const Case& c : std::vector<Case>{
             {"1:2;3:4", "1:2;3:4;"}, {"", ";"}, {";", ";"}, {";a", ";a"}, {"a;", "a;;"}}) {
        EXPECT_EQ(PropsField(c.in), c.out) << c.in;
    }
    for (const Case& c : std::vector<Case>{
             {"", "100"}, {"onsale", "200"}, {"instock", "instock"}, {"ONSALE", "ONSALE"}}) {
        EXPECT_EQ(ApproveStatusCode(c.in), c.out) << c.in;
    }
    for (const Case& c :
         std::vector<Case>{{"true", "1"}, {"false", "0"}, {"", "0"}, {"TRUE", "0"}}) {
        EXPECT_EQ(WarrantyCode(c.in), c.out) << c.in;
    }
}

TEST(ItemFields, DecodeDescription) {
    const std::vector<Case> cases = {
        {"&lt;p&gt;a,b&lt;/p&gt;", "<p>a，b</p>"},
        {"&quot;x&quot;", "\"\"x\"\""},
        {"a&amp;nbsp;b", "a b"},
        {"&amp;ldquo;q&amp;rdquo;&amp;hellip;", "“q”…"},
        {"line1\r\nline2\nline3", "line1line2\nline3"},
        // "&amp;lt;" is not an escaped "<": only the listed forms are decoded.
        {"&amp;lt;", "&amp;lt;"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(GbkToUtf8(DecodeDescription(Gbk(c.in))), c.out) << c.in;
    }
}

TEST(ItemFields, ReplacementPairsInOrderEveryOccurrenceCaseSensitive) {
    // The pairs run in order over every occurrence and are case-sensitive: "QQ" becomes "qq",
    // which pair 2 turns into its new text, while "Qq" matches neither.
    std::array<ReplacementPair, 3> pairs{{{"QQ", "qq"}, {"qq", "WeChat"}, {"", "never"}}};
    // Pair 2 sees what pair 1 made; the empty pair 3 changes nothing.
    EXPECT_EQ(ApplyReplacements("QQ Qq QQ", pairs), "WeChat Qq WeChat");
    // Default-constructed pairs have empty finds and change nothing.
    std::array<ReplacementPair, 3> none;
    EXPECT_EQ(ApplyReplacements("abc", none), "abc");
    std::array<ReplacementPair, 3> chinese{{{Gbk("包邮"), Gbk("特价")}, {}, {}}};
    EXPECT_EQ(GbkToUtf8(ApplyReplacements(Gbk("包邮包邮!"), chinese)), "特价特价!");
}

TEST(ItemFields, DecimalPlaces) {
    const std::vector<std::pair<std::string, int>> cases = {
        {"0", 0},   {"2", 2},    {"6", 6},   {"06", 6},   {"7", -1},           {"", -1},
        {" 2", -1}, {"2.0", -1}, {"-1", -1}, {"abc", -1}, {"999999999999", -1}};
    for (const auto& [text, places] : cases) EXPECT_EQ(DecimalPlaces(text), places) << text;
}

TEST(ItemFields, RoundHalfUp) {
    struct R {
        std::string text;
        int places;
        std::string out;
    };
    const std::vector<R> cases = {
        {"33.55", 1, "33.6"},   {"33.55", 0, "34"},    {"33.549", 1, "33.5"}, {"9.995", 2, "10"},
        {"99.5", 0, "100"},     {"0.05", 1, "0.1"},    {"0.04", 1, "0"},      {"132", 2, "132"},
        {"1.25", 6, "1.25"},    {"-2.5", 0, "-3"},     {"-0.04", 1, "0"},     {"1e-05", 4, "0"},
        {"5e-05", 4, "0.0001"}, {"1e+20", 2, "1e+20"}, {"1.005", 2, "1.01"}};
    for (const R& c : cases) EXPECT_EQ(RoundHalfUp(c.text, c.places), c.out) << c.text;
}

TEST(ItemFields, Adjusted) {
    struct A {
        std::string p;
        std::string percent;
        std::string decimals;
        std::string out;
    };
    const std::vector<A> cases = {
        {"120", "110", "", "132"},
        {"9.90", "100", "", "9.9"},
        {"100", "110", "", "110"},
        {"30.5", "110", "", "33.55"},
        {"10", "", "", "0"},
        {"abc", "110", "", "0"},
        {"12.5yuan", "80%", "", "10"},
        {"10", "33.3333", "", "3.33333"},
        // The decimals box rounds half-up when it holds 0..6, else nothing.
        {"30.5", "110", "1", "33.6"},
        {"30.5", "110", "0", "34"},
        {"30.5", "110", "7", "33.55"},
        {"30.5", "110", "x", "33.55"},
        {"1", "33.3333", "2", "0.33"},
        // Never in exponent notation, however large or small.
        {"1" + std::string(23, '0'), "99", "", "99000000000000000000000"},
        {"1" + std::string(23, '0'), "99", "2", "99000000000000000000000"},
        {"0.00001", "10", "", "0.000001"},
        {"-0.00001", "10", "", "-0.000001"},
        {"1" + std::string(308, '0'), "10000", "", ""},
    };
    for (const A& c : cases) {
        EXPECT_EQ(Adjusted(c.p, c.percent, c.decimals), c.out)
            << c.p << " x " << c.percent << " / " << c.decimals;
    }
}

// Item price 100 and three SKUs in document order, only the second with an outer_id; shared by
// several tests.
FakeAnswer ThreeSkus() {
    FakeAnswer a;
    a.Item("price", "100");
    a.AddChild("skus", {{"price", "10"}, {"quantity", "3"}, {"properties", "1:A"}});
    a.AddChild("skus",
               {{"price", "20"}, {"quantity", "2"}, {"outer_id", "o2"}, {"properties", "1:B"}});
    a.AddChild("skus", {{"price", "30.5"}, {"quantity", "1"}, {"properties", "1:C"}});
    return a;
}

TEST(ItemFields, SkuListInDocumentOrder) {
    FixedSettings plain(CopySettings{});
    // Each entry reads price:quantity:outer_id:properties followed by ';', and the list ends with
    // one more ';'; an answer with no SKUs gives just ";".
    EXPECT_EQ(SkuList(ThreeSkus(), plain), "10:3::1:A;20:2:o2:1:B;30.5:1::1:C;;");
    EXPECT_EQ(SkuList(FakeAnswer{}, plain), ";");

    CopySettings adjust;
    adjust.adjustPrice = true;
    adjust.price = "110";
    adjust.uniformStock = true;
    adjust.stock = "50";
    // 10, 20 and 30.5 at 110% give 11, 22 and 33.55, and every quantity becomes the uniform stock
    // of 50.
    EXPECT_EQ(SkuList(ThreeSkus(), FixedSettings(adjust)),
              "11:50::1:A;22:50:o2:1:B;33.55:50::1:C;;");

    // Blanks around each entry are trimmed as it is put in front of the list.
    FakeAnswer blanks;
    blanks.AddChild("skus", {{"price", " 1"}, {"quantity", "2"}, {"properties", "p "}});
    blanks.AddChild("skus", {{"price", Gbk("\u30003")}, {"quantity", "4"}, {"properties", "q"}});
    // The blank before "1" and the full-width space before "3" go; the space after "p" lies inside
    // the entry and stays.
    EXPECT_EQ(SkuList(blanks, plain), "1:2::p ;3:4::q;;");

    // An entry's price and quantity hold a number or nothing.
    FakeAnswer hostile;
    hostile.AddChild("skus", {{"price", "&quot;lead"}, {"quantity", "1e5"}, {"properties", "p"}});
    hostile.AddChild("skus", {{"price", "9x"}, {"quantity", "\x1B" "7"}, {"properties", "q"}});
    // An escaped quote, exponent notation, trailing letters and a control byte all leave the price
    // or quantity empty, while the properties are kept.
    EXPECT_EQ(SkuList(hostile, plain), ":::p;:::q;;");
}

TEST(ItemFields, ReadItemFieldsFullAnswer) {
    FakeAnswer a = ThreeSkus();
    a.Item("title", "A&amp;B QQ");
    a.Item("cid", "50010850");
    a.Item("seller_cids", ",1,2,");
    a.Item("location/state", "ZJ");
    a.Item("location/city", "HZ");
    a.Item("num", "7");
    a.Item("features", "f");
    a.Item("item_size", "s");
    a.Item("item_weight", "w");
    a.Item("valid_thru", "14");
    a.Item("freight_payer", "seller");
    a.Item("ems_fee", "20.00");
    a.Item("express_fee", "10.00");
    a.Item("post_fee", "5.00");
    a.Item("list_time", "2013-12-04 09:05:07");
    a.Item("props", "1:2;3:4");
    a.Item("modified", "2013-12-05 10:00:00");
    a.Item("approve_status", "onsale");
    a.Item("has_warranty", "true");
    a.Item("input_pids", "ip");
    a.Item("input_str", "is");
    a.Item("outer_id", "QQ-1");
    a.Item("property_alias", "1:A:red");
    a.Item("desc", "&lt;b&gt;QQ,1&lt;/b&gt;");

    CopySettings s;
    s.adjustPrice = true;
    s.price = "110";
    s.uniformStock = true;
    s.stock = "50";
    s.packageFormat = 4;
    s.replacements[0] = {"QQ", "WX"};
    FixedSettings settings(s);

    // itemId is set beforehand and expected unchanged, so ReadItemFields leaves it alone.
    ItemRecord r;
    r.itemId = "123";
    // The title is first cleaned to "A B QQ", then the pair makes "A B WX". Price 100 at 110%
    // gives 110. Seller under layout 4 gives freight code 2, and property_alias gains ';' by the
    // PropsField rule.
    ReadItemFields(a, settings, r);
    ItemRecord expected;
    expected.itemId = "123";
    expected.title = "A B WX";
    expected.cid = "50010850";
    expected.seller_cids = ",1,2,";
    expected.state = "ZJ";
    expected.city = "HZ";
    expected.price = "110";
    expected.num = "7";  // uniform stock leaves the item's own number alone
    expected.features = "f";
    expected.item_size = "s";
    expected.item_weight = "w";
    expected.valid_thru = "14";
    expected.freight_payer = "2";
    expected.ems_fee = "20.00";
    expected.express_fee = "10.00";
    expected.post_fee = "5.00";
    expected.list_time = "2013-12-04 09:05:07";
    expected.props = "1:2;3:4;";
    expected.modified = "2013-12-05 10:00:00";
    expected.approve_status = "200";
    expected.has_warranty = "1";
    expected.skus = "11:50::1:A;22:50:o2:1:B;33.55:50::1:C;;";
    expected.input_pids = "ip";
    expected.input_str = "is";
    expected.outer_id = "QQ-1";  // the pairs touch the title and the description only
    expected.property_alias = "1:A:red;";
    EXPECT_EQ(r, expected);
    // The description is decoded (full-width comma) and then the pair replaces QQ.
    EXPECT_EQ(GbkToUtf8(ReadDescription(a, settings)), "<b>WX，1</b>");
}

TEST(ItemFields, ReadItemFieldsEmptyAnswer) {
    ItemRecord r;
    ReadItemFields(FakeAnswer{}, FixedSettings(CopySettings{}), r);
    EXPECT_EQ(r.title, "");
    // Empty inputs still produce codes: freight 0, status 100, warranty 0, and ";" for each list
    // field.
    EXPECT_EQ(r.freight_payer, "0");
    EXPECT_EQ(r.approve_status, "100");
    EXPECT_EQ(r.has_warranty, "0");
    EXPECT_EQ(r.props, ";");
    EXPECT_EQ(r.property_alias, ";");
    EXPECT_EQ(r.skus, ";");
    // With price adjustment off, the empty price stays empty instead of becoming "0".
    EXPECT_EQ(r.price, "");
}

TEST(ItemFields, PriceAdjustedOnceWithEmptyPercentage) {
    CopySettings s;
    s.adjustPrice = true;
    s.price = "";
    ItemRecord r;
    ReadItemFields(ThreeSkus(), FixedSettings(s), r);
    // An empty percentage makes the item price and every SKU price "0", as in the Adjusted case
    // with no percentage.
    EXPECT_EQ(r.price, "0");
    EXPECT_EQ(r.skus, "0:3::1:A;0:2:o2:1:B;0:1::1:C;;");
}

// A page changed during a job applies to every later read: the reader is
// asked again at each use rather than once per item.
class ChangingSettings final : public SettingsReader {
public:
    // Each call returns a uniform stock equal to the number of earlier calls, so the values reveal
    // how often and in what order SkuList reads settings.
    CopySettings Read() const override {
        CopySettings s;
        int n = reads_.fetch_add(1);
        s.uniformStock = true;
        s.stock = std::to_string(n);
        return s;
    }

private:
    // Atomic and mutable, since Read is const and may be called from several threads.
    mutable std::atomic<int> reads_{0};
};

TEST(ItemFields, SettingsReadAtEachUse) {
    ChangingSettings settings;
    // Three distinct stock values mean settings are read at least once per SKU instead of once per
    // list.
    std::string skus = SkuList(ThreeSkus(), settings);
    // Three SKUs, three different stock values.
    std::vector<std::string> stocks;
    std::size_t pos = 0;
    // For each entry, the text between its first and second colon is the quantity; the loop then
    // jumps to the entry's ';' and stops once no colon follows the final ";;".
    while ((pos = skus.find(':', pos)) != std::string::npos) {
        std::size_t end = skus.find(':', pos + 1);
        stocks.push_back(skus.substr(pos + 1, end - pos - 1));
        pos = skus.find(';', end);
        if (pos == std::string::npos) break;
    }
    ASSERT_EQ(stocks.size(), 3u);
    EXPECT_NE(stocks[0], stocks[1]);
    EXPECT_NE(stocks[1], stocks[2]);
}

}  // namespace
