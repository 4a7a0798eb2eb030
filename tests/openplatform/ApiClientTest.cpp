/*
 * Checks how ApiClient builds signed gateway addresses, stamps and sorts parameters, and follows a
 * changed gateway host, and how ClassifyGatewayError sorts error answers. ReferenceSign supplies
 * the expected signatures: an MD5 computed directly with OpenSSL over the secret, the sorted
 * name-value pairs run together, and the secret again. The fixture pins the clock, because the
 * timestamp is part of both the signed text and the address. It also resets the gateway host after
 * each test.
 */
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "openplatform/ApiClient.h"
#include "openplatform/Gateway.h"
#include "platform/Clock.h"
#include "platform/Gbk.h"

using namespace velmora::openplatform;
using velmora::platform::Clock;
using velmora::platform::Gbk;
using velmora::platform::LocalTime;

namespace {

// Written out again here rather than taken from the code under test.
const std::string kFields =
    "prop_img.url,prop_img.properties,item_img.url,desc,title,cid,price,num,post_fee,input_str,"
    "input_pids,seller_cids,props,input_pids,input_str,property_alias,sku,outer_id,approve_status,"
    "has_discount,has_invoice,has_warranty,has_showcase,valid_thru,list_time,modified,delist_time,"
    "postage_id,location,freight_payer,post_fee,express_fee,ems_fee,has_warranty,item_weight,"
    "item_size,features ";

// Reference signature straight from OpenSSL, in capitals.
std::string ReferenceSign(const std::string& base) {
    // EVP_MAX_MD_SIZE bounds any digest; for MD5, len comes back as 16, which gives 32 hex
    // characters.
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_Digest(base.data(), base.size(), digest, &len, EVP_md5(), nullptr);
    std::string hex;
    for (unsigned int i = 0; i < len; ++i) {
        static constexpr char kHex[] = "0123456789ABCDEF";
        // High nibble first, so the byte 0x0F becomes "0F".
        hex += kHex[digest[i] >> 4];
        hex += kHex[digest[i] & 0x0F];
    }
    return hex;
}

// Pins the clock and the gateway host for one test and puts both back.
class ApiClientTest : public ::testing::Test {
protected:
    // Every test sees the same local time, so the timestamp, and with it the signature, is fixed.
    void SetUp() override { Clock::Pin({2013, 12, 4, 9, 5, 7, 321}); }
    void TearDown() override {
        Clock::Release();
        // An empty host restores the default, as the GatewayHost test below shows.
        SetGatewayHost("");
    }
};

}  // namespace

// The text is 383 bytes, including its trailing space, and it repeats several field names; the
// code must keep it exactly as written.
TEST_F(ApiClientTest, FieldsValueIsTheFixedText) {
    EXPECT_EQ(kItemGetFields.size(), 383u);
    EXPECT_EQ(kItemGetFields, kFields);
}

TEST_F(ApiClientTest, ItemGetAddressMatchesIndependentSignature) {
    // The signed text is the secret, then each name and value run together in sorted order, then
    // the secret again; the address carries the same pairs joined by "=" and "&", unencoded, with
    // sign last.
    const std::string base = "s3cr3t-Valueapp_key21474836fields" + kFields +
                             "formatxmlmethodtaobao.item.getnum_iid520123456789sign_methodmd5"
                             "timestamp2013-12-04 09:05:07v2.0s3cr3t-Value";
    const std::string expected =
        "http://gw.api.taobao.com/router/rest?app_key=21474836&fields=" + kFields +
        "&format=xml&method=taobao.item.get&num_iid=520123456789&sign_method=md5"
        "&timestamp=2013-12-04 09:05:07&v=2.0&sign=" +
        ReferenceSign(base);
    EXPECT_EQ(ApiClient::BuildItemGetUrl("520123456789", "21474836", "s3cr3t-Value"), expected);
}

TEST_F(ApiClientTest, SignedAddressKnownAnswers) {
    struct Case {
        const char* what;
        std::string host;
        std::string session, format, signMethod;
        RequestParameters parameters;
        std::string base;   // between the two secrets
        std::string query;  // before "&sign="
    };
    const std::string gbkValue = Gbk("连衣裙");
    // Case two traces the defaults: an empty format becomes xml and an empty sign method becomes
    // md5, an empty session is left out, and pairs with an empty name or value are dropped from
    // both the signature and the address.
    const std::vector<Case> cases = {
        {"session is signed and sent in its sorted place",
         "127.0.0.1:8080",
         "sess",
         "json",
         "md5",
         {{"num_iid", "7"}},
         "app_keyKEYformatjsonmethodtaobao.item.getnum_iid7sessionsesssign_methodmd5"
         "timestamp2013-12-04 09:05:07v2.0",
         "app_key=KEY&format=json&method=taobao.item.get&num_iid=7&session=sess&sign_method=md5"
         "&timestamp=2013-12-04 09:05:07&v=2.0"},
        {"empty format and sign method fall back, empty values are dropped",
         "gw.api.taobao.com",
         "",
         "",
         "",
         {{"zz", ""}, {"b", "2"}, {"", "orphan"}, {"a", "1"}},
         "a1app_keyKEYb2formatxmlmethodtaobao.item.getsign_methodmd5"
         "timestamp2013-12-04 09:05:07v2.0",
         "a=1&app_key=KEY&b=2&format=xml&method=taobao.item.get&sign_method=md5"
         "&timestamp=2013-12-04 09:05:07&v=2.0"},
        {"GBK values are signed as bytes and sent unencoded",
         "localhost",
         "",
         "xml",
         "md5",
         {{"q", gbkValue + " x&y"}},
         "app_keyKEYformatxmlmethodtaobao.item.getq" + gbkValue +
             " x&ysign_methodmd5timestamp2013-12-04 09:05:07v2.0",
         "app_key=KEY&format=xml&method=taobao.item.get&q=" + gbkValue +
             " x&y&sign_method=md5&timestamp=2013-12-04 09:05:07&v=2.0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SetGatewayHost(c.host);
        // The host changes only the address prefix; it is not part of the signed text.
        const std::string expected = "http://" + c.host + "/router/rest?" + c.query +
                                     "&sign=" + ReferenceSign("SECRET" + c.base + "SECRET");
        EXPECT_EQ(ApiClient::BuildSignedUrl("KEY", "SECRET", c.session, c.format, c.signMethod,
                                            "taobao.item.get", c.parameters),
                  expected);
    }
}

// 38 is 6 for "&sign=" plus 32 upper-case hex digits; neither the secret nor a session pair may
// appear in the address.
TEST_F(ApiClientTest, AddressShape) {
    const std::string url = ApiClient::BuildItemGetUrl("42", "key", "hush-hush-secret");
    ASSERT_GT(url.size(), 38u);
    EXPECT_EQ(url.substr(url.size() - 38, 6), "&sign=");
    EXPECT_EQ(url.find_first_not_of("0123456789ABCDEF", url.size() - 32), std::string::npos) << url;
    EXPECT_EQ(url.find("hush-hush-secret"), std::string::npos);
    EXPECT_EQ(url.find("session"), std::string::npos);
    // The trailing space of the field list reaches the address unencoded, and the repeated
    // has_warranty is kept twice.
    EXPECT_NE(url.find(",item_size,features &format=xml&"), std::string::npos);
    const auto first = url.find("has_warranty");
    ASSERT_NE(first, std::string::npos);
    EXPECT_NE(url.find("has_warranty", first + 1), std::string::npos);
}

// Moving the pinned clock by one second changes the timestamp and therefore the sign, so nothing
// is reused between calls.
TEST_F(ApiClientTest, EveryCallReadsTheClockAfresh) {
    const std::string a = ApiClient::BuildItemGetUrl("42", "key", "secret");
    Clock::Pin({2013, 12, 4, 9, 5, 8, 0});
    const std::string b = ApiClient::BuildItemGetUrl("42", "key", "secret");
    EXPECT_NE(a.substr(a.size() - 32), b.substr(b.size() - 32));
    EXPECT_NE(b.find("&timestamp=2013-12-04 09:05:08&"), std::string::npos);
}

// An empty key or secret gives an empty string instead of an address.
TEST_F(ApiClientTest, MissingKeyOrSecretGivesNoAddress) {
    EXPECT_EQ(ApiClient::BuildItemGetUrl("42", "", "secret"), "");
    EXPECT_EQ(ApiClient::BuildItemGetUrl("42", "key", ""), "");
    EXPECT_EQ(ApiClient::BuildItemGetUrl("42", "", ""), "");
    EXPECT_EQ(ApiClient::BuildSignedUrl("", "secret", "", "", "", "taobao.item.get", {}), "");
}

// Milliseconds are dropped and every field but the year gets two digits, so month 1 and hour 0
// print as 01 and 00.
TEST(RequestTimestamp, PadsAllButTheYear) {
    struct Case {
        LocalTime t;
        const char* expected;
    };
    const std::vector<Case> cases = {
        {{2013, 12, 4, 9, 5, 7, 999}, "2013-12-04 09:05:07"},
        {{2013, 12, 31, 23, 59, 59, 0}, "2013-12-31 23:59:59"},
        {{2024, 1, 1, 0, 0, 0, 0}, "2024-01-01 00:00:00"},
    };
    for (const auto& c : cases) EXPECT_EQ(ApiClient::RequestTimestamp(c.t), c.expected);
    Clock::Pin({2013, 12, 31, 23, 59, 59, 500});
    EXPECT_EQ(ApiClient::RequestTimestamp(), "2013-12-31 23:59:59");
    // Released here because this plain TEST has no fixture TearDown to do it.
    Clock::Release();
}

// Names are compared byte by byte as unsigned values, and each value moves with its name; a prefix
// sorts first, as "a" before "ab".
TEST(SortParameters, OrdersByUnsignedBytes) {
    auto names = [](const RequestParameters& list) {
        std::vector<std::string> out;
        for (const auto& p : list) out.push_back(p.name);
        return out;
    };
    RequestParameters list{{"b", "1"}, {"a", "2"}, {"ab", "3"}};
    ApiClient::SortParameters(list);
    EXPECT_EQ(names(list), (std::vector<std::string>{"a", "ab", "b"}));
    EXPECT_EQ(list[0].value, "2");
    EXPECT_EQ(list[1].value, "3");

    // Capitals before small letters; a byte above 0x7F after every ASCII one.
    RequestParameters mixed{{"\xD6\xD0", ""}, {"z", ""}, {"Z", ""}, {"_", ""}, {"", ""}};
    ApiClient::SortParameters(mixed);
    // The empty name comes first; "Z" (0x5A) comes before "_" (0x5F) and "z" (0x7A); 0xD6, above
    // 0x7F, sorts last, whereas a signed byte comparison would put it first.
    EXPECT_EQ(names(mixed), (std::vector<std::string>{"", "Z", "_", "z", "\xD6\xD0"}));
}

TEST(GatewayHost, DefaultsAndResets) {
    EXPECT_EQ(GatewayHost(), "gw.api.taobao.com");
    SetGatewayHost("127.0.0.1:39999");
    EXPECT_EQ(GatewayHost(), "127.0.0.1:39999");
    EXPECT_EQ(
        ApiClient::BuildItemGetUrl("1", "k", "s").rfind("http://127.0.0.1:39999/router/rest?", 0),
        0u);
    SetGatewayHost("");
    EXPECT_EQ(GatewayHost(), "gw.api.taobao.com");
}

// Four workers build addresses while the main thread switches the host 300 times; each address
// must start with one of the two hosts in full, never a mix of them.
TEST(GatewayHost, ChangesWhileWorkersBuildAddresses) {
    const std::string a = "http://127.0.0.1:1/router/rest?";
    const std::string b = "http://127.0.0.1:22222/router/rest?";
    SetGatewayHost("127.0.0.1:1");
    std::atomic<int> wrong{0};
    std::vector<std::thread> workers;
    for (int w = 0; w < 4; ++w) {
        workers.emplace_back([&] {
            for (int i = 0; i < 300; ++i) {
                const std::string url = ApiClient::BuildItemGetUrl("9", "k", "s");
                if (url.rfind(a, 0) != 0 && url.rfind(b, 0) != 0) ++wrong;
            }
        });
    }
    for (int i = 0; i < 300; ++i) SetGatewayHost(i % 2 ? "127.0.0.1:1" : "127.0.0.1:22222");
    for (auto& t : workers) t.join();
    EXPECT_EQ(wrong.load(), 0);
    SetGatewayHost("");
}

// The answers seen from real gateways, and what each asks of the worker.
TEST(GatewayErrors, CodeSubCodeAndSubMessageDecideTheKind) {
    using K = GatewayErrorKind;
    struct Case {
        const char *code, *msg, *sub, *subMsg;
        K kind;
        long long seconds;
    };
    // Code 7 gives CallLimited with each sub_code shown, and banSeconds is read from "last for N
    // more seconds": -1 when absent, 1,000,000,000 when the number is too large. Code 15 gives
    // ItemGone only for the item sub_codes and PassingTrouble otherwise. Codes 25, 29 and 11 give
    // KeyRefused. An empty msg means no error.
    const Case cases[] = {
        {"", "", "", "", K::None, -1},
        {"7", "App Call Limited", "accesscontrol.limited-by-app-api-access-count",
         "This ban will last for 2 more seconds", K::CallLimited, 2},
        {"7", "App Call Limited", "accesscontrol.limited-by-api-access-count",
         "This ban will last for 31062 more seconds", K::CallLimited, 31062},
        {"7", "App Call Limited", "accesscontrol.limited-by-app-access-count", "", K::CallLimited,
         -1},
        {"7", "App Call Limited", "", "This ban will last for 99999999999999999999 more seconds",
         K::CallLimited, 1'000'000'000},
        {"15", "Remote service error", "isv.item-is-delete:invalid-numIid-or-iid", "", K::ItemGone,
         -1},
        {"15", "Remote service error", "isv.item-get-service-error:ITEM_NOT_FOUND", "", K::ItemGone,
         -1},
        {"15", "Remote service error", "isp.remote-service-timeout", "", K::PassingTrouble, -1},
        {"15", "Remote service error", "", "", K::PassingTrouble, -1},
        {"25", "Invalid signature", "isv.invalid-signature", "", K::KeyRefused, -1},
        {"29", "Invalid app Key", "isv.appkey-not-exists", "", K::KeyRefused, -1},
        {"11", "Insufficient isv permissions", "isv.invalid-permission", "", K::KeyRefused, -1},
        {"41", "Invalid arguments", "isv.invalid-parameter", "", K::Other, -1},
        // The item's sub_code under another code is not a gone item.
        {"40", "Missing required arguments", "isv.item-is-delete", "", K::Other, -1},
        // No msg: not an error, whatever else the answer holds.
        {"7", "", "", "This ban will last for 2 more seconds", K::None, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.code) + " " + c.sub + " " + c.subMsg);
        const GatewayError e = ClassifyGatewayError(c.code, c.msg, c.sub, c.subMsg);
        EXPECT_EQ(e.kind, c.kind);
        // banSeconds is compared only for CallLimited; for the other kinds it is left unchecked.
        if (c.kind == K::CallLimited) {
            EXPECT_EQ(e.banSeconds, c.seconds);
        }
    }
}
