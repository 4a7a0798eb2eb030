/*
 * Checks that the simulator's output depends only on its seed: two simulators with seed 7 must
 * serve the same bytes for a fixed set of requests once the port is masked, while seed 8 gives
 * other secrets and item ids. Also checks the shape of a generated catalog: host numbers, layouts,
 * item and category counts, unique ids and secrets that survive the stored form.
 */
#include <gtest/gtest.h>
#include <httplib.h>

#include <set>

#include "platform/Md5.h"
#include "platform/Text.h"
#include "sim/Simulator.h"

namespace velmora::sim::testing {
namespace {

// What one simulator serves for a fixed list of addresses, with its port
// written as "PORT" so that two simulators can be compared.
std::vector<std::string> Snapshot(std::uint64_t seed) {
    SimOptions options;
    options.seed = seed;
    Simulator sim(options);
    std::string error;
    EXPECT_TRUE(sim.Start(error)) << error;
    const Catalog& catalog = sim.GetCatalog();
    const SimCredential& cred = catalog.credentials[0];
    // Any fixed item works, since the catalog depends on the seed alone.
    std::string id = catalog.shops[2].itemIds[5];
    // The sign base is the secret, then each parameter name and value in name order with no
    // separators, then the secret again; its upper-case MD5 goes in the request below.
    std::string base = cred.secret + "app_key" + cred.appkey + "fieldsdesc,title,sku,item_img.url" +
                       "methodtaobao.item.getnum_iid" + id + "timestamp2013-12-04 09:05:07v2.0" +
                       cred.secret;
    std::string sign = platform::Md5Hex(base);
    for (auto& c : sign) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    std::vector<std::pair<int, std::string>> targets = {
        {1, "/appjiami3.xml"},
        {1, "/item.htm?id=" + id},
        {1, "/router/rest?app_key=" + cred.appkey +
                "&fields=desc,title,sku,item_img.url&method=taobao.item.get&num_iid=" + id +
                "&timestamp=2013-12-04%2009:05:07&v=2.0&sign=" + sign},
        {1, "/img.taobaocdn.com/bao/uploaded/i1/" + id + "/T1m" + id + "_2.png"},
    };
    for (const auto& shop : catalog.shops) targets.push_back({shop.host, "/search.htm?&pageNum=3"});
    std::vector<std::string> out;
    for (const auto& [host, target] : targets) {
        httplib::Client client("127.0.0." + std::to_string(host), sim.Port());
        client.set_read_timeout(2);
        auto res = client.Get(target);
        EXPECT_TRUE(res && res->status == 200) << target;
        // Only the port inside host addresses: its digits may also occur in ids or codes.
        std::string body = res ? res->body : std::string();
        body = platform::Replace(body, "localhost:" + std::to_string(sim.Port()), "localhost:PORT");
        // Each host address is masked with its host number kept, so bodies stay comparable between
        // runs.
        for (int k = 1; k <= sim.Hosts(); ++k)
            body = platform::Replace(body, sim.HostAddress(k),
                                     "127.0.0." + std::to_string(k) + ":PORT");
        out.push_back(body);
    }
    sim.Stop();
    return out;
}

TEST(DeterminismTest, SameSeedSameBytesOtherSeedOtherCatalog) {
    auto a = Snapshot(7);
    auto b = Snapshot(7);
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t i = 0; i < a.size(); ++i) EXPECT_EQ(a[i], b[i]) << "address " << i;
    // Entry 2 is the signed call; finding the response element shows the sign was accepted, not
    // that both runs failed alike.
    EXPECT_NE(a[2].find("<item_get_response>"), std::string::npos);

    Catalog other = GenerateCatalog(8, 5, 3);
    Catalog same = GenerateCatalog(7, 5, 3);
    EXPECT_NE(other.credentials[0].secret, same.credentials[0].secret);
    EXPECT_NE(other.shops[0].itemIds, same.shops[0].itemIds);
}

TEST(DeterminismTest, GeneratedCatalogShape) {
    // With 9 there are 8 shops on hosts 2 to 9, and 4 gives 4 credentials.
    Catalog c = GenerateCatalog(1, 9, 4);
    EXPECT_EQ(c.credentials.size(), 4u);
    ASSERT_EQ(c.shops.size(), 8u);
    std::set<std::string> ids;
    for (std::size_t i = 0; i < c.shops.size(); ++i) {
        const SimShop& shop = c.shops[i];
        EXPECT_EQ(shop.host, static_cast<int>(i) + 2);
        // Layouts cycle through four kinds by shop index.
        EXPECT_EQ(static_cast<int>(shop.layout), static_cast<int>(i % 4));
        EXPECT_EQ(shop.itemIds.size(), 72u);
        EXPECT_EQ(shop.categories.size(), 2u);
        ids.insert(shop.itemIds.begin(), shop.itemIds.end());
    }
    EXPECT_EQ(ids.size(), 8u * 72u) << "item ids are unique";
    for (const auto& cred : c.credentials) {
        EXPECT_EQ(cred.secret.size(), 32u);
        // Each secret survives being turned into its stored form and back.
        EXPECT_EQ(RotateStoredSecret(StoredSecret(cred.secret)), cred.secret);
    }
}

}  // namespace
}  // namespace velmora::sim::testing
