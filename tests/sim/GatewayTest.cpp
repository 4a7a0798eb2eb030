/*
 * Drives the simulator's signed REST gateway and checks its answers against the forms the program
 * reads: the full item answer, the pictures it names, the error answers to bad requests, field
 * selection, and the credential document whose secrets must be rotated back before signing.
 * ItemGetQuery builds the program's exact request, and SignedQuery signs any parameter list the
 * same way. Both pass the finished query through Blanks after hashing, so blanks are signed raw
 * but sent as %20. ErrorCode reads an answer's error code for checks that expect none.
 */
#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <algorithm>
#include <regex>

#include "SimFixture.h"
#include "platform/Gbk.h"
#include "platform/Md5.h"
#include "platform/Text.h"

namespace velmora::sim::testing {
namespace {

// The program's fixed field list, final blank included.
const std::string kFields =
    "prop_img.url,prop_img.properties,item_img.url,desc,title,cid,price,num,post_fee,input_str,"
    "input_pids,seller_cids,props,input_pids,input_str,property_alias,sku,outer_id,approve_status,"
    "has_discount,has_invoice,has_warranty,has_showcase,valid_thru,list_time,modified,delist_time,"
    "postage_id,location,freight_payer,post_fee,express_fee,ems_fee,has_warranty,item_weight,"
    "item_size,features ";
const std::string kTimestamp = "2013-12-04 09:05:07";

std::string Upper(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::toupper(c); });
    return s;
}

// Only blanks are encoded; characters such as ':' or ',' go into the query as they are.
std::string Blanks(std::string s) {
    return platform::Replace(s, " ", "%20");
}

// The documented base: secret, each parameter's name and value in name
// order, secret; MD5 in capitals.
std::string ItemGetQuery(const std::string& key, const std::string& secret, const std::string& id,
                         const std::string& timestamp = kTimestamp) {
    // Names are in order: app_key, fields, format, method, num_iid, sign_method, timestamp, v.
    // kFields goes in unchanged, with its repeated names and final blank, so the sign covers
    // exactly what is sent.
    std::string base = secret + "app_key" + key + "fields" + kFields + "format" + "xml" + "method" +
                       "taobao.item.get" + "num_iid" + id + "sign_method" + "md5" + "timestamp" +
                       timestamp + "v" + "2.0" + secret;
    std::string sign = Upper(platform::Md5Hex(base));
    // The 32-character sign comes last in the query, which RefusesBadRequests relies on.
    return Blanks("app_key=" + key + "&fields=" + kFields +
                  "&format=xml&method=taobao.item.get&num_iid=" + id +
                  "&sign_method=md5&timestamp=" + timestamp + "&v=2.0&sign=" + sign);
}

// Any parameter list, signed the same way (sorted here by name).
std::string SignedQuery(std::vector<std::pair<std::string, std::string>> params,
                        const std::string& secret) {
    // Sorting pairs orders them by name, and by value for equal names; the query lists them in
    // that same order.
    std::sort(params.begin(), params.end());
    std::string base = secret, query;
    for (const auto& [n, v] : params) {
        base += n + v;
        query += (query.empty() ? "" : "&") + n + "=" + v;
    }
    base += secret;
    // Blanks become %20 only after hashing, as in ItemGetQuery.
    return Blanks(query + "&sign=" + Upper(platform::Md5Hex(base)));
}

class GatewayTest : public SimFixture {
protected:
    // at() throws for an index beyond the catalog's credentials.
    const SimCredential& Cred(int i) { return sim_->GetCatalog().credentials.at(i); }
    const SimItem& FirstItem() {
        return *sim_->GetCatalog().FindItem(sim_->GetCatalog().shops[0].itemIds[0]);
    }
    std::string Rest(const std::string& query) { return Body(1, "/router/rest?" + query); }
};

// Returns "not xml" when the answer does not parse, and an empty string when there is no
// error_response code, so "" means the call was not refused.
std::string ErrorCode(const std::string& answer) {
    pugi::xml_document doc;
    if (!doc.load_string(answer.c_str())) return "not xml";
    return doc.child("error_response").child("code").text().get();
}

TEST_F(GatewayTest, AnswersASignedRequestWithEveryFieldTheWorkerReads) {
    const SimItem& item = FirstItem();
    std::string answer = Rest(ItemGetQuery(Cred(0).appkey, Cred(0).secret, item.id));
    // The XML declaration must lead straight into item_get_response with nothing between. The
    // answer must also end with a top comment after the closing tag.
    ASSERT_EQ(answer.rfind("<?xml version=\"1.0\" encoding=\"utf-8\" ?><item_get_response>", 0), 0u)
        << answer.substr(0, 300);
    EXPECT_TRUE(std::regex_search(answer, std::regex("</item_get_response><!--top[^<>]*-->$")));

    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_string(answer.c_str()));
    pugi::xml_node node = doc.child("item_get_response").child("item");
    // Each of these 25 paths must hold non-empty text; a slash steps into a child, as in
    // location/state.
    const char* const paths[] = {
        "title",      "cid",           "seller_cids", "location/state", "location/city",
        "price",      "num",           "features",    "item_size",      "item_weight",
        "valid_thru", "freight_payer", "ems_fee",     "express_fee",    "post_fee",
        "list_time",  "props",         "modified",    "approve_status", "has_warranty",
        "input_pids", "input_str",     "outer_id",    "property_alias", "desc"};
    for (const char* path : paths) {
        EXPECT_STRNE(node.first_element_by_path(path).text().get(), "") << path;
    }
    EXPECT_EQ(node.child("title").text().get(), item.title);
    int skus = 0;
    for (auto sku : node.child("skus").children("sku")) {
        ++skus;
        for (const char* f : {"price", "quantity", "properties"})
            EXPECT_STRNE(sku.child(f).text().get(), "") << f;
    }
    // There must be four SKUs, three of them with an outer_id.
    EXPECT_EQ(skus, 4);
    int withOuterId = 0;
    for (auto sku : node.child("skus").children("sku"))
        withOuterId += !sku.child("outer_id").empty();
    EXPECT_EQ(withOuterId, 3) << "one SKU comes without outer_id";
    EXPECT_EQ(std::distance(node.child("item_imgs").children("item_img").begin(),
                            node.child("item_imgs").children("item_img").end()),
              3);
    for (auto img : node.child("prop_imgs").children("prop_img")) {
        EXPECT_STRNE(img.child("url").text().get(), "");
        EXPECT_STRNE(img.child("properties").text().get(), "");
    }

    // Title and description stand entity-encoded in the raw answer.
    if (item.title.find('&') != std::string::npos) {
        EXPECT_NE(answer.find("&amp;"), std::string::npos);
    }
    // The description's HTML arrives escaped: its tags as &lt;...&quot;, and its own entities such
    // as &nbsp; with the ampersand escaped again.
    EXPECT_NE(answer.find("&lt;img src=&quot;http://"), std::string::npos);
    EXPECT_NE(answer.find("&amp;nbsp;"), std::string::npos);
    EXPECT_NE(answer.find("&amp;ldquo;"), std::string::npos);

    std::string desc = node.child("desc").text().get();
    // Once parsed, the description text holds picture tags in both letter cases, a background
    // address, a word that must travel as GBK, an outside address and the /missing/ picture.
    for (const char* marker : {"<img src=\"http://", "<IMG SRC=\"http://", "background=\"http://",
                               "连衣裙", "img.example-cdn.net", "/missing/"}) {
        EXPECT_NE(desc.find(marker), std::string::npos) << marker;
    }
}

TEST_F(GatewayTest, EveryPictureTheAnswerNamesIsServedExceptTheMissingOne) {
    const SimItem& item = FirstItem();
    std::string answer = Rest(ItemGetQuery(Cred(0).appkey, Cred(0).secret, item.id));
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_string(answer.c_str()));
    pugi::xml_node node = doc.child("item_get_response").child("item");
    std::vector<std::string> urls;
    for (auto img : node.child("item_imgs").children()) urls.push_back(img.child_value("url"));
    for (auto img : node.child("prop_imgs").children()) urls.push_back(img.child_value("url"));
    std::string desc = node.child_value("desc");
    std::regex address("(?:src|SRC|background)=\"(http://[^\"]+)\"");
    for (std::sregex_iterator it(desc.begin(), desc.end(), address), end; it != end; ++it)
        urls.push_back((*it)[1].str());
    // Expects 3 item pictures, 2 property pictures and 6 addresses from the description.
    ASSERT_EQ(urls.size(), 3u + 2u + 6u);

    const std::string prefix = "http://" + sim_->HostAddress(1);
    std::set<std::string> magics;
    for (const auto& url : urls) {
        SCOPED_TRACE(url);
        ASSERT_EQ(url.rfind(prefix, 0), 0u);
        // Chinese characters travel percent-encoded in GBK, as the program sends them.
        std::string target = platform::Utf8ToGbk(url.substr(prefix.size()));
        std::string encoded;
        // Each byte of 0x80 or above is percent-encoded alone and ASCII stays as is, so a two-byte
        // GBK character becomes two %XX groups.
        for (unsigned char c : target)
            encoded += c >= 0x80
                           ? platform::PercentEncodeBytes(std::string(1, static_cast<char>(c)))
                           : std::string(1, static_cast<char>(c));
        auto res = Get(1, encoded);
        ASSERT_TRUE(res);
        // The /missing/ address must answer 404.
        if (url.find("/missing/") != std::string::npos) {
            EXPECT_EQ(res->status, 404);
            continue;
        }
        EXPECT_EQ(res->status, 200);
        // Records the first two bytes of each served picture; the set must end up holding exactly
        // the four openings listed below.
        magics.insert(res->body.substr(0, 2));
        if (url.find("连衣裙") != std::string::npos) {
            // The UTF-8 form of the same address names no picture.
            std::string utf8;
            for (unsigned char c : url.substr(prefix.size()))
                utf8 += c >= 0x80
                            ? platform::PercentEncodeBytes(std::string(1, static_cast<char>(c)))
                            : std::string(1, static_cast<char>(c));
            auto wrong = Get(1, utf8);
            ASSERT_TRUE(wrong);
            EXPECT_EQ(wrong->status, 404);
        }
    }
    EXPECT_EQ(magics, (std::set<std::string>{"\xFF\xD8", "\x89P", "GI", "BM"}));
}

TEST_F(GatewayTest, RefusesBadRequestsWithTheGatewaysErrorAnswers) {
    const SimItem& item = FirstItem();
    const std::string key = Cred(0).appkey, secret = Cred(0).secret;
    std::string good = ItemGetQuery(key, secret, item.id);
    // good ends with the 32-character sign, so its last character can be swapped: 'A' becomes 'B'
    // and anything else becomes 'A', which always changes the sign.
    std::string sign = good.substr(good.size() - 32);
    std::string flipped = good.substr(0, good.size() - 1) + (sign.back() == 'A' ? "B" : "A");
    // An empty method leaves the method parameter out altogether.
    auto base = [&](std::string method) {
        std::vector<std::pair<std::string, std::string>> p = {
            {"app_key", key},     {"fields", "title"},    {"format", "xml"},
            {"num_iid", item.id}, {"sign_method", "md5"}, {"timestamp", kTimestamp},
            {"v", "2.0"}};
        if (!method.empty()) p.push_back({"method", method});
        return p;
    };
    // Drops one parameter and signs what is left, so the signature stays valid and only the
    // missing argument can cause the refusal.
    auto without = [&](const std::string& name) {
        auto p = base("taobao.item.get");
        p.erase(std::remove_if(p.begin(), p.end(), [&](auto& e) { return e.first == name; }),
                p.end());
        return SignedQuery(p, secret);
    };
    struct Case {
        const char* what;
        std::string query;
        const char* code;
        const char* msg;
    };
    // A lower-case sign is refused, so the comparison is case-sensitive. The timestamp case shows
    // that date and time fields must be zero-padded as in kTimestamp.
    const Case cases[] = {
        {"changed signature", flipped, "25", "Invalid signature"},
        {"lower-case signature",
         good.substr(0, good.size() - 32) + velmora::platform::AsciiLower(sign), "25",
         "Invalid signature"},
        {"another credential's secret", ItemGetQuery(key, Cred(1).secret, item.id), "25",
         "Invalid signature"},
        {"unknown app key", ItemGetQuery("12345678", secret, item.id), "29", "Invalid app Key"},
        {"unpadded timestamp", ItemGetQuery(key, secret, item.id, "2013-12-4 9:05:07"), "31",
         "Invalid timestamp"},
        {"no method", SignedQuery(base(""), secret), "21", "Missing method"},
        {"other method", SignedQuery(base("taobao.items.get"), secret), "22", "Invalid method"},
        {"no num_iid", without("num_iid"), "40", "Missing required arguments:num_iid"},
        {"no fields", without("fields"), "40", "Missing required arguments:fields"},
        {"unknown item", ItemGetQuery(key, secret, "1"), "15", "Remote service error"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string answer = Rest(c.query);
        pugi::xml_document doc;
        ASSERT_TRUE(doc.load_string(answer.c_str())) << answer;
        pugi::xml_node root = doc.child("error_response");
        EXPECT_STREQ(root.child_value("code"), c.code);
        EXPECT_STREQ(root.child_value("msg"), c.msg);
        // Every refusal must also carry a sub_code.
        EXPECT_STRNE(root.child_value("sub_code"), "");
    }
    // The same parameters signed correctly are accepted.
    EXPECT_EQ(ErrorCode(Rest(SignedQuery(base("taobao.item.get"), secret))), "");
    EXPECT_NE(Rest(SignedQuery(base("taobao.item.get"), secret)).find("<item_get_response>"),
              std::string::npos);
}

TEST_F(GatewayTest, AnswersOnlyTheFieldsAskedFor) {
    const SimItem& item = FirstItem();
    // No format or sign_method is sent, and the call still succeeds.
    std::string answer = Rest(SignedQuery({{"app_key", Cred(0).appkey},
                                           {"fields", "title,price"},
                                           {"method", "taobao.item.get"},
                                           {"num_iid", item.id},
                                           {"timestamp", kTimestamp},
                                           {"v", "2.0"}},
                                          Cred(0).secret));
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_string(answer.c_str()));
    pugi::xml_node node = doc.child("item_get_response").child("item");
    std::vector<std::string> names;
    for (auto child : node.children()) names.push_back(child.name());
    // The order is checked exactly: price comes before title, although fields lists title first.
    EXPECT_EQ(names, (std::vector<std::string>{"price", "title"}));
}

TEST_F(GatewayTest, CredentialDocumentStoresSecretsRotatedAsTheProgramUndoes) {
    // Host 1 serves the credential document.
    std::string body = Body(1, "/appjiami3.xml");
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_string(body.c_str()));
    pugi::xml_node root = doc.first_child();
    int n = 0;
    for (auto app : root.children()) {
        const SimCredential& c = Cred(n);
        std::string stored = app.attribute("appsecret").value();
        // For a secret s0..s31 the stored value is s29 s30 s31 s0..s28; taking it from index 3 and
        // then appending its first 3 characters restores s0..s31.
        ASSERT_EQ(stored.size(), 32u);
        EXPECT_EQ(app.attribute("appkey").value(), c.appkey);
        // The program's rotation: the last 29 characters, then the first 3.
        std::string secret = stored.substr(3) + stored.substr(0, 3);
        EXPECT_EQ(secret, c.secret);
        EXPECT_NE(stored, c.secret);
        // The recovered secret must sign a call that the gateway accepts.
        std::string answer = Rest(ItemGetQuery(c.appkey, secret, FirstItem().id));
        EXPECT_NE(answer.find("<item_get_response>"), std::string::npos) << n;
        ++n;
    }
    // There must be exactly three apps, matching credentials 0 to 2 in order.
    EXPECT_EQ(n, 3);
}

}  // namespace
}  // namespace velmora::sim::testing
