/*
 * Checks that a JSON catalog is read into shops, items and credentials, that number fields keep
 * the text they were written in, that broken files are refused with a message naming the place or
 * field, and that a simulator started from such a file serves its shop and keys over HTTP. Items
 * may be given as objects, id strings or bare numbers, and fields the file leaves out are filled
 * by the generator.
 */
#include <gtest/gtest.h>
#include <httplib.h>

#include "ListingPatterns.h"
#include "sim/Simulator.h"

namespace velmora::sim::testing {
namespace {

// The second credential gives only a stored text; item 502 is listed by id string and 503 as a
// bare number, and the shop sits on host 3.
const char* const kCatalog = R"({
  "credentials": [
    {"appkey": "10000001", "appsecret": "0123456789abcdef0123456789abcdef"},
    {"appkey": "10000002", "stored": "xy"}
  ],
  "shops": [
    {"host": 3, "name": "Test \u5e97", "layout": "dianpujie", "pager": "ui-page-s-len",
     "page_size": 2,
     "items": [{"id": "501", "title": "First & best", "price": "12.50"}, "502", 503],
     "categories": [{"id": "77", "name": "C", "items": ["503"]}]}
  ]
})";

TEST(CatalogFileTest, ReadsShopsItemsAndCredentials) {
    Catalog c;
    std::string error;
    ASSERT_TRUE(ParseCatalogJson(kCatalog, 1, 3, c, error)) << error;
    ASSERT_EQ(c.credentials.size(), 2u);
    EXPECT_EQ(c.credentials[1].secret, "xyxy") << "the program's rotation of a 2-character text";
    ASSERT_EQ(c.shops.size(), 1u);
    const SimShop& shop = c.shops[0];
    EXPECT_EQ(shop.host, 3);
    EXPECT_EQ(shop.name, "Test 店");
    EXPECT_EQ(shop.layout, Layout::Dianpujie);
    EXPECT_EQ(shop.itemIds, (std::vector<std::string>{"501", "502", "503"}));
    EXPECT_EQ(c.FindItem("501")->title, "First & best");
    EXPECT_EQ(c.FindItem("501")->price, "12.50");
    EXPECT_FALSE(c.FindItem("502")->desc.empty()) << "unnamed fields come from the generator";
    EXPECT_EQ(shop.categories[0].itemIds, (std::vector<std::string>{"503"}));
}

TEST(CatalogFileTest, NumbersKeepTheTextTheyAreWrittenIn) {
    Catalog c;
    std::string error;
    // Numbers are kept as written: 12.50 keeps its trailing zero, 1E1 its exponent form and -0.0
    // its sign, and an id too long for any integer still works because it stays text.
    ASSERT_TRUE(ParseCatalogJson(R"({"items": [
        {"id": 10000000001, "price": 12.50, "num": 3, "post_fee": 1E1},
        {"id": "900", "price": -0.0, "has_discount": true},
        98765432101234567890123
    ]})",
                                 1, 3, c, error))
        << error;
    const SimItem* first = c.FindItem("10000000001");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->price, "12.50");
    EXPECT_EQ(first->num, "3");
    EXPECT_EQ(first->postFee, "1E1");
    const SimItem* second = c.FindItem("900");
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->price, "-0.0");
    EXPECT_EQ(second->hasDiscount, "true");
    EXPECT_NE(c.FindItem("98765432101234567890123"), nullptr) << "an id past 64 bits";
}

TEST(CatalogFileTest, RejectsBrokenFiles) {
    // Each message names the field or the place, and the problem.
    const struct {
        const char* text;
        const char* named;
    } bad[] = {
        {"", "line 1, column 1: syntax error"},
        {"[1,2]", "must be a JSON object"},
        {"{\"shops\": [{\"layout\": \"fancy\"}]}", "unknown layout \"fancy\""},
        {"{\"shops\": [{\"items\": [{\"title\": \"no id\"}]}]}", "without \"id\""},
        {"{\"shops\": [{\"host\": 300}]}", "\"host\" must be 2..254"},
        {"{\"credentials\": [{\"appkey\": \"1\", \"appsecret\": \"short\"}]}",
         "\"appsecret\" must have 32 characters"},
        {"{\"shops\": [}", "line 1, column 12"},
        {"{\"a\": \"\\ud800\"}", "surrogate"},
    };
    for (const auto& [text, named] : bad) {
        Catalog c;
        std::string error;
        EXPECT_FALSE(ParseCatalogJson(text, 1, 3, c, error)) << text;
        EXPECT_FALSE(error.empty()) << text;
        EXPECT_NE(error.find(named), std::string::npos) << text << " gave: " << error;
    }
}

TEST(CatalogFileTest, SimulatorServesTheFileCatalog) {
    std::string path = ::testing::TempDir() + "velmora-sim-catalog.json";
    {
        std::FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fputs(kCatalog, f);
        std::fclose(f);
    }
    SimOptions options;
    options.catalogFile = path;
    options.hosts = 3;
    Simulator sim(options);
    std::string error;
    ASSERT_TRUE(sim.Start(error)) << error;

    // Each shop is reached on the loopback address ending in its host number, on the simulator's
    // single port.
    httplib::Client shop("127.0.0.3", sim.Port());
    shop.set_read_timeout(2);
    auto page = shop.Get("/search.htm?search=y");
    ASSERT_TRUE(page);
    // Three items with page_size 2 give two pages, and the pager sits under the class named in the
    // file.
    EXPECT_EQ(Between(page->body, "<b class=\"ui-page-s-len\">", "</b>"), "1/2");
    ListingView view = ReadListing(page->body);
    EXPECT_EQ(view.layout, 2);
    ASSERT_EQ(view.items.size(), 2u);
    EXPECT_EQ(view.items[0].id, "501");
    // The ampersand is escaped in the served page, so the listing reads it back as &amp;.
    EXPECT_EQ(view.items[0].title, "First &amp; best");
    EXPECT_EQ(view.items[0].price, "12.50");

    httplib::Client service("127.0.0.1", sim.Port());
    auto doc = service.Get("/appjiami3.xml");
    ASSERT_TRUE(doc);
    EXPECT_NE(doc->body.find("appsecret=\"xy\""), std::string::npos);
    // The full appsecret is served with its last three characters moved to the front, while the
    // stored text appears as given.
    EXPECT_NE(doc->body.find("appsecret=\"def0123456789abcdef0123456789abc\""), std::string::npos);
    sim.Stop();

    // Start fails rather than serve a catalog naming a host beyond the count.
    options.hosts = 2;  // the shop's host 3 is not served
    Simulator tooFew(options);
    EXPECT_FALSE(tooFew.Start(error));
    std::remove(path.c_str());
}

}  // namespace
}  // namespace velmora::sim::testing
