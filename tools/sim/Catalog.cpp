/*
 * Builds the simulator's catalog of credentials, shops and items, either generated from a seed or
 * read from a JSON document, and lists the picture paths the items refer to. A seeded generator
 * makes every generated value repeatable. GenerateCatalog draws credentials and shop ids from one
 * stream, while DefaultItem reseeds from the item id, so an item depends only on its id and the
 * seed. ParseCatalogJson starts each item from DefaultItem and overlays only the fields the
 * document names. CollectPictures then scans item URLs and descriptions for the placeholder
 * picture host and maps each GBK path to a hash of it.
 */
#include "sim/Catalog.h"

#include <fstream>
#include <set>
#include <sstream>

#include <nlohmann/json.hpp>

#include "platform/Gbk.h"

namespace velmora::sim {

namespace {

// splitmix64: small, fast and the same on every platform, which is all a
// reproducible catalog needs.
class Rng {
public:
    // The whole state is one 64-bit counter, so two Rng objects built from the same seed yield the
    // same sequence.
    explicit Rng(std::uint64_t seed) : state_(seed) {}
    std::uint64_t Next() {
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    }
    // Reduces Next modulo n, giving 0..n-1. n must be positive, because zero would divide by zero.
    int Below(int n) { return static_cast<int>(Next() % static_cast<std::uint64_t>(n)); }
    template <typename T, std::size_t N>
    const T& Pick(const T (&list)[N]) {
        return list[Below(static_cast<int>(N))];
    }

private:
    std::uint64_t state_;
};

// Folds each byte into h by xor, then multiplies by a fixed constant, wrapping modulo 2^64. basis
// lets DefaultItem mix the seed into the start value, and an empty text returns basis unchanged.
std::uint64_t HashText(std::string_view text, std::uint64_t basis = 1469598103934665603ULL) {
    std::uint64_t h = basis;
    for (unsigned char c : text) {
        h ^= c;
        h *= 1099511628211ULL;
    }
    return h;
}

// Zero-pads values below ten: 7 gives "07" and 12 gives "12". Meant for non-negative day and clock
// fields.
std::string TwoDigits(int v) {
    return (v < 10 ? "0" : "") + std::to_string(v);
}

// Spends one draw per digit, so a 32-digit secret advances the generator 32 times.
std::string HexText(Rng& rng, int digits) {
    static const char* hex = "0123456789abcdef";
    std::string out;
    for (int i = 0; i < digits; ++i) out += hex[rng.Below(16)];
    return out;
}

// Every picture URL uses kPicHostPlaceholder as its host. CollectPictures finds pictures by this
// same prefix.
std::string PicUrl(const std::string& path) {
    return std::string("http://") + kPicHostPlaceholder + path;
}

// Produces six picture references. They mix lower- and upper-case tags, jpg, png, gif and bmp
// files, a non-ASCII file name that carries number, and a table background. One path sits in a
// different top-level folder, and one lies under /missing/, which CollectPictures leaves out. Each
// line ends in CRLF except the last.
std::string MakeDescription(const SimItem& item, int number) {
    const std::string& id = item.id;
    std::string base = "/img.taobaocdn.com/imgextra/";
    std::string d;
    d += "<p><img src=\"" + PicUrl(base + "i1/" + id + "/T1d" + id + "a.jpg") +
         "\" align=\"absmiddle\"></p>\r\n";
    d += "<P>&ldquo;" + item.title + "&rdquo;&nbsp;品质保证,七天无理由退换&hellip;</P>\r\n";
    d += "<P><IMG SRC=\"" + PicUrl(base + "i2/" + id + "/T2d" + id + "b.png") +
         "\" BORDER=\"0\"></P>\r\n";
    d += "<p><img src=\"" +
         PicUrl(base + "i3/" + id + "/连衣裙细节" + std::to_string(number) + ".gif") +
         "\"></p>\r\n";
    d += "<table><tr><td background=\"" + PicUrl(base + "i4/" + id + "/T4bg" + id + ".bmp") +
         "\">&nbsp;尺码表,仅供参考</td></tr></table>\r\n";
    d += "<p><img src=\"" + PicUrl("/img.example-cdn.net/photo/" + id + "/outside.jpg") +
         "\"></p>\r\n";
    d += "<p><img src=\"" + PicUrl(base + "missing/" + id + "/gone.jpg") + "\"></p>";
    return d;
}

// Maps a JSON member name to the SimItem string member it sets. Unknown names are ignored,
// including skus, item_imgs or prop_imgs given as something other than an array.
void SetField(SimItem& item, const std::string& name, const std::string& v) {
    static const std::map<std::string, std::string SimItem::*> fields = {
        {"title", &SimItem::title},
        {"price", &SimItem::price},
        {"num", &SimItem::num},
        {"cid", &SimItem::cid},
        {"seller_cids", &SimItem::sellerCids},
        {"state", &SimItem::state},
        {"city", &SimItem::city},
        {"features", &SimItem::features},
        {"item_size", &SimItem::itemSize},
        {"item_weight", &SimItem::itemWeight},
        {"valid_thru", &SimItem::validThru},
        {"freight_payer", &SimItem::freightPayer},
        {"ems_fee", &SimItem::emsFee},
        {"express_fee", &SimItem::expressFee},
        {"post_fee", &SimItem::postFee},
        {"list_time", &SimItem::listTime},
        {"delist_time", &SimItem::delistTime},
        {"modified", &SimItem::modified},
        {"props", &SimItem::props},
        {"approve_status", &SimItem::approveStatus},
        {"has_warranty", &SimItem::hasWarranty},
        {"has_discount", &SimItem::hasDiscount},
        {"has_invoice", &SimItem::hasInvoice},
        {"has_showcase", &SimItem::hasShowcase},
        {"input_pids", &SimItem::inputPids},
        {"input_str", &SimItem::inputStr},
        {"outer_id", &SimItem::outerId},
        {"property_alias", &SimItem::propertyAlias},
        {"postage_id", &SimItem::postageId},
        {"desc", &SimItem::desc},
    };
    auto it = fields.find(name);
    if (it != fields.end()) item.*(it->second) = v;
}

}  // namespace

// Rotates a 32-character secret so its last three characters come first: s0..s31 becomes s29 s30
// s31 s0..s28. Any other length is returned unchanged.
std::string StoredSecret(const std::string& secret) {
    if (secret.size() != 32) return secret;
    return secret.substr(29) + secret.substr(0, 29);
}

// Moves the first three characters to the end, undoing StoredSecret for 32 characters. A value of
// three characters or fewer fills both parts and comes back doubled, so "ab" gives "abab". A value
// of 4 to 29 characters is followed by its own first three, so "abcd" gives "abcdabc".
std::string RotateStoredSecret(const std::string& stored) {
    std::string last = stored.size() <= 29 ? stored : stored.substr(stored.size() - 29);
    std::string first = stored.size() <= 3 ? stored : stored.substr(0, 3);
    return last + first;
}

// These names are exactly the spellings ParseLayout accepts. The trailing return covers a value
// outside the listed enumerators.
const char* LayoutName(Layout layout) {
    switch (layout) {
        case Layout::Putong:
            return "putong";
        case Layout::Wangpu:
            return "wangpu";
        case Layout::Dianpujie:
            return "dianpujie";
        case Layout::Xintianmao:
            return "xintianmao";
        case Layout::PutongCrlf:
            return "putong-crlf";
        case Layout::XintianmaoIdLast:
            return "xintianmao-idlast";
        case Layout::None:
            return "none";
    }
    return "none";
}

// Compares against each layout's name exactly, case included. out is left untouched when nothing
// matches.
bool ParseLayout(const std::string& name, Layout& out) {
    for (Layout l : {Layout::Putong, Layout::Wangpu, Layout::Dianpujie, Layout::Xintianmao,
                     Layout::PutongCrlf, Layout::XintianmaoIdLast, Layout::None}) {
        if (name == LayoutName(l)) {
            out = l;
            return true;
        }
    }
    return false;
}

const SimItem* Catalog::FindItem(const std::string& id) const {
    auto it = items.find(id);
    return it == items.end() ? nullptr : &it->second;
}

// Linear scan in insertion order, so when hosts repeat, the first matching shop is returned.
const SimShop* Catalog::FindShop(int host) const {
    for (const auto& shop : shops) {
        if (shop.host == host) return &shop;
    }
    return nullptr;
}

// Reseeds from the id, hashed with seed ^ 0x5EED as basis, so the same id and seed always give the
// same item. The order of the rng calls below fixes every value, and adding or moving a draw
// changes all later fields.
SimItem DefaultItem(const std::string& id, std::uint64_t seed) {
    static const char* const kPrefixes[] = {"2013秋冬新款", "韩版",     "欧美风",
                                            "春装新品",     "特价包邮", "品牌正品"};
    static const char* const kStyles[] = {"修身显瘦", "宽松百搭", "加厚保暖",
                                          "纯棉",     "蕾丝拼接", "复古"};
    static const char* const kNouns[] = {"连衣裙", "毛呢外套", "针织开衫", "羽绒服",
                                         "牛仔裤", "雪纺衫",   "打底裤",   "风衣"};
    static const char* const kExtras[] = {" A&B", " Lady's", "*包邮*", " |热卖|", "", " 送礼?"};
    static const char* const kCids[] = {"50010850", "50000697", "162104", "50008899"};
    static const char* const kPlaces[][2] = {
        {"浙江", "杭州"}, {"广东", "广州"}, {"上海", "上海"}, {"江苏", "苏州"}};

    Rng rng(HashText(id, seed ^ 0x5EEDULL));
    SimItem item;
    item.id = id;
    // number is 1..999 and appears both in the title and in one description picture's file name.
    int number = 1 + rng.Below(999);
    item.title = std::string(rng.Pick(kPrefixes)) + rng.Pick(kStyles) + rng.Pick(kNouns) +
                 rng.Pick(kExtras) + " No." + std::to_string(number);
    // Base price 19..598, with one more draw choosing a .00 or .90 ending.
    int yuan = 19 + rng.Below(580);
    item.price = std::to_string(yuan) + (rng.Below(2) ? ".00" : ".90");
    item.cid = rng.Pick(kCids);
    const auto& place = kPlaces[rng.Below(4)];
    item.state = place[0];
    item.city = place[1];
    item.features = "mall_tag:1";
    item.itemSize = "bulk:0.010000";
    item.itemWeight = "0.5";
    item.validThru = rng.Below(2) ? "7" : "14";
    item.freightPayer = rng.Below(2) ? "seller" : "buyer";
    item.emsFee = "20.00";
    item.expressFee = "10.00";
    item.postFee = "5.00";
    // day is 1..28, which is valid in every month, and delistTime reuses it one month later.
    int day = 1 + rng.Below(28);
    item.listTime = "2013-11-" + TwoDigits(day) + " " + TwoDigits(rng.Below(24)) + ":" +
                    TwoDigits(rng.Below(60)) + ":00";
    item.delistTime = "2013-12-" + TwoDigits(day) + " 10:00:00";
    item.modified = "2013-12-01 " + TwoDigits(rng.Below(24)) + ":" + TwoDigits(rng.Below(60)) +
                    ":" + TwoDigits(rng.Below(60));
    item.props = "20000:3275069;1627207:28341;1627207:28338;20509:28314;20509:28315";
    item.approveStatus = rng.Below(4) ? "onsale" : "instock";
    item.hasWarranty = rng.Below(2) ? "true" : "false";
    item.hasDiscount = "false";
    item.hasInvoice = "false";
    item.hasShowcase = rng.Below(2) ? "true" : "false";
    item.inputPids = "20000";
    item.inputStr = "薇摩拉";
    // outerId takes the last six characters of the id, or the whole id if shorter, so id
    // 12345678901 gives VM678901.
    std::string shortId = id.size() > 6 ? id.substr(id.size() - 6) : id;
    item.outerId = "VM" + shortId;
    item.propertyAlias = "1627207:28341:酒红色;1627207:28338:藏青色";
    item.postageId = "0";

    int total = 0;
    static const char* const kColours[] = {"1627207:28341", "1627207:28338"};
    static const char* const kSizes[] = {"20509:28314", "20509:28315"};
    // Two colours by two sizes make four skus, k = 1..4. Each pairs one kColours and one kSizes
    // entry, the same pairs named in props above, and the second size costs 10 more.
    for (int c = 0; c < 2; ++c) {
        for (int s = 0; s < 2; ++s) {
            SimSku sku;
            int k = c * 2 + s + 1;
            // skuId lies in 20000000000..29999999998.
            sku.skuId = std::to_string(20000000000ULL + rng.Next() % 9999999999ULL);
            sku.price = std::to_string(yuan + s * 10) + ".00";
            int quantity = rng.Below(50);
            total += quantity;
            sku.quantity = std::to_string(quantity);
            if (k < 4) sku.outerId = item.outerId + "-" + std::to_string(k);  // last one has none
            sku.properties = std::string(kColours[c]) + ";" + kSizes[s];
            item.skus.push_back(sku);
        }
    }
    // num is the sum of the four sku quantities, each 0..49, so it ranges from 0 to 196.
    item.num = std::to_string(total);

    std::string main = "/img.taobaocdn.com/bao/uploaded/i1/" + id + "/T1m" + id;
    item.itemImgs = {PicUrl(main + "_1.jpg"), PicUrl(main + "_2.png"), PicUrl(main + "_3.jpg")};
    std::string prop = "/img.taobaocdn.com/bao/uploaded/i2/" + id + "/T1p" + id;
    item.propImgs = {{PicUrl(prop + "_1.gif"), "1627207:28341"},
                     {PicUrl(prop + "_2.bmp"), "1627207:28338"}};
    // Must run after title is set, because MakeDescription quotes the title.
    item.desc = MakeDescription(item, number);
    // About one item in three gets a single-quoted id.
    item.singleQuotedId = rng.Below(3) == 0;
    return item;
}

// The related-items block of a source shop's description.
std::string RelatedItems(const std::string& id) {
    // Reuses the first description picture's URL, so CollectPictures gains no new path from this
    // block.
    return "\r\n<p>相关宝贝：<a href=\"http://item.taobao.com/item.htm?id=" + id +
           "\" target=\"_blank\"><img src=\"" +
           PicUrl("/img.taobaocdn.com/imgextra/i1/" + id + "/T1d" + id + "a.jpg") +
           "\">同款推荐</a> <A HREF=\"https://shop" + id + ".taobao.com/search.htm\">进店看看</A></p>"
           "<map name=\"rel" + id + "\"><area shape=\"rect\" coords=\"0,0,10,10\" "
           "href=\"http://item.taobao.com/item.htm?id=" + id + "\"></map>";
}

// Draws from one Rng in a fixed order: all credentials first, then for each shop two category ids
// and its item ids. Item fields come from DefaultItem's own generator. Hosts run from 2 to hosts,
// so hosts below 2 gives credentials only, which ParseCatalogJson relies on.
Catalog GenerateCatalog(std::uint64_t seed, int hosts, int credentials, int shopItems,
                        bool descLinks) {
    Catalog catalog;
    Rng rng(seed);
    for (int i = 0; i < credentials; ++i) {
        SimCredential c;
        // appkey falls in 21000000..21998998.
        c.appkey = std::to_string(21000000 + rng.Below(999999));
        c.secret = HexText(rng, 32);
        catalog.credentials.push_back(c);
    }
    static const Layout kLayouts[] = {Layout::Putong, Layout::Wangpu, Layout::Dianpujie,
                                      Layout::Xintianmao};
    static const char* const kShopNames[] = {"薇摩拉女装旗舰店", "小城故事服饰", "衣香丽影",
                                             "天猫云裳专营店"};
    std::set<std::string> used;
    for (int host = 2; host <= hosts; ++host) {
        SimShop shop;
        int index = host - 2;
        shop.host = host;
        // Indexes 0..3 use the four names as they are. From index 4 on, a number is appended, so
        // host 6 (index 4) gets the first name plus "2".
        shop.name = std::string(kShopNames[index % 4]) +
                    (index >= 4 ? std::to_string(index / 4 + 1) : std::string());
        // Layouts cycle through four kinds while pagers alternate.
        shop.layout = kLayouts[index % 4];
        shop.pager = index % 2 == 0 ? PagerForm::PageInfo : PagerForm::UiPageSLen;
        shop.pageSize = 24;
        SimCategory first{std::to_string(500000000 + rng.Below(99999999)), "连衣裙", {}};
        SimCategory second{std::to_string(600000000 + rng.Below(99999999)), "外套", {}};
        for (int n = 0; n < shopItems; ++n) {
            std::string id;
            // Ids are 11 digits, 10000000000..99999999998. A taken id is redrawn, so no item
            // overwrites another in catalog.items.
            do {
                id = std::to_string(10000000000ULL + rng.Next() % 89999999999ULL);
            } while (!used.insert(id).second);
            SimItem item = DefaultItem(id, seed);
            if (descLinks) item.desc += RelatedItems(id);
            // The first 30 items go to the first category and the rest to the second. sellerCids
            // wraps the category id in commas.
            SimCategory& cat = n < 30 ? first : second;
            item.sellerCids = "," + cat.id + ",";
            cat.itemIds.push_back(id);
            shop.itemIds.push_back(id);
            catalog.items.emplace(id, std::move(item));
        }
        // Copied only after the loop, because cat referred to these locals while they were being
        // filled.
        shop.categories = {first, second};
        catalog.shops.push_back(std::move(shop));
    }
    return catalog;
}

namespace {

using Json = nlohmann::ordered_json;

// Builds the document tree, but keeps a number with a fraction or an
// exponent as the text it was written as, so that a price written 12.50
// stays "12.50" (whole numbers print back exactly anyway).
class NumbersAsWritten : public nlohmann::detail::json_sax_dom_parser<Json> {
public:
    using json_sax_dom_parser::json_sax_dom_parser;
    // Stores the token text as a string value. string takes a mutable reference, hence the copy. A
    // fractional number therefore reaches AsText through its string branch, while integers still
    // reach the number branch.
    bool number_float(double, const std::string& text) {
        std::string copy = text;
        return string(copy);
    }
};

// builder writes straight into out. With the inherited constructor, syntax errors are thrown, and
// the catch turns them into error. A false return without a throw gets the generic message.
bool ParseJson(const std::string& text, Json& out, std::string& error) {
    try {
        NumbersAsWritten builder(out);
        if (Json::sax_parse(text, &builder)) return true;
        error = "not a JSON document";
    } catch (const Json::exception& e) {
        // "[json.exception.parse_error.101] parse error at line 1, column 9: ..."
        std::string_view what = e.what();
        // Drops everything through the first "] ". Without such a tag, the whole text is kept.
        std::size_t tag = what.find("] ");
        error = what.substr(tag == std::string_view::npos ? 0 : tag + 2);
    }
    return false;
}

// The member's value, or nullptr when `v` is no object or has no such member.
const Json* Find(const Json& v, const char* name) {
    if (!v.is_object()) return nullptr;
    auto it = v.find(name);
    return it == v.end() ? nullptr : &*it;
}

// Strings and numbers give their text, true/false "true"/"false", others "".
std::string AsText(const Json& v) {
    if (v.is_string()) return v.get<std::string>();
    if (v.is_number()) return v.dump();
    if (v.is_boolean()) return v.get<bool>() ? "true" : "false";
    return {};
}

// A bare string or number stands for an id with all fields left at their defaults. An object needs
// a non-empty id, starts from DefaultItem and then applies its members in document order. skus,
// item_imgs and prop_imgs arrays replace the defaults wholesale, so an empty array clears them.
// item_id_quote is true only for "single". desc keeps its generated text, default title included,
// unless desc itself is given.
bool ReadItem(const Json& v, std::uint64_t seed, SimItem& out, std::string& error) {
    if (!v.is_object()) {
        if (v.is_string() || v.is_number()) {
            out = DefaultItem(AsText(v), seed);
            return true;
        }
        error = "an item must be an object or an id";
        return false;
    }
    const Json* id = Find(v, "id");
    if (!id || AsText(*id).empty()) {
        error = "an item without \"id\"";
        return false;
    }
    out = DefaultItem(AsText(*id), seed);
    for (const auto& [name, value] : v.items()) {
        if (name == "skus" && value.is_array()) {
            out.skus.clear();
            for (const auto& s : value) {
                SimSku sku;
                // Sku members missing from an entry stay empty, and a non-object entry adds an
                // all-empty sku.
                if (const auto* f = Find(s, "sku_id")) sku.skuId = AsText(*f);
                if (const auto* f = Find(s, "price")) sku.price = AsText(*f);
                if (const auto* f = Find(s, "quantity")) sku.quantity = AsText(*f);
                if (const auto* f = Find(s, "outer_id")) sku.outerId = AsText(*f);
                if (const auto* f = Find(s, "properties")) sku.properties = AsText(*f);
                out.skus.push_back(sku);
            }
        } else if (name == "item_imgs" && value.is_array()) {
            out.itemImgs.clear();
            for (const auto& u : value) out.itemImgs.push_back(AsText(u));
        } else if (name == "prop_imgs" && value.is_array()) {
            out.propImgs.clear();
            for (const auto& p : value) {
                SimPropImage img;
                if (const auto* f = Find(p, "url")) img.url = AsText(*f);
                if (const auto* f = Find(p, "properties")) img.properties = AsText(*f);
                out.propImgs.push_back(img);
            }
        } else if (name == "item_id_quote") {
            out.singleQuotedId = AsText(value) == "single";
        } else if (name != "id") {
            SetField(out, name, AsText(value));
        }
    }
    return true;
}

// Objects contribute their id member and are skipped when they have none. Other entries contribute
// their AsText, so a null adds an empty id. A missing or non-array value gives an empty list.
std::vector<std::string> IdList(const Json* v) {
    std::vector<std::string> ids;
    if (v && v->is_array()) {
        for (const auto& e : *v) {
            if (e.is_object()) {
                if (const auto* id = Find(e, "id")) ids.push_back(AsText(*id));
            } else {
                ids.push_back(AsText(e));
            }
        }
    }
    return ids;
}

}  // namespace

// Builds into a local catalog and assigns out only at the end, so out is untouched on any error.
// Top-level items and each shop's items all land in catalog.items, where a later entry with the
// same id replaces an earlier one.
bool ParseCatalogJson(const std::string& json, std::uint64_t seed, int credentials, Catalog& out,
                      std::string& error) {
    Json root;
    if (!ParseJson(json, root, error)) return false;
    if (!root.is_object()) {
        error = "the catalog must be a JSON object";
        return false;
    }
    Catalog catalog;
    if (const auto* creds = Find(root, "credentials"); creds && creds->is_array()) {
        for (const auto& c : *creds) {
            SimCredential cred;
            if (const auto* f = Find(c, "appkey")) cred.appkey = AsText(*f);
            if (const auto* f = Find(c, "appsecret")) cred.secret = AsText(*f);
            // stored takes precedence over appsecret. The secret is derived from it with
            // RotateStoredSecret, and no length is checked.
            if (const auto* f = Find(c, "stored")) {
                cred.stored = AsText(*f);
                cred.secret = RotateStoredSecret(cred.stored);
            } else if (cred.secret.size() != 32) {
                error = "an \"appsecret\" must have 32 characters (or give \"stored\")";
                return false;
            }
            catalog.credentials.push_back(cred);
        }
    } else {
        // Without a credentials array, credentials are generated from seed. A host count of 1
        // makes GenerateCatalog build no shops.
        catalog.credentials = GenerateCatalog(seed, 1, credentials).credentials;
    }
    auto addItems = [&](const Json* list) {
        if (!list || !list->is_array()) return true;
        for (const auto& v : *list) {
            SimItem item;
            if (!ReadItem(v, seed, item, error)) return false;
            catalog.items[item.id] = std::move(item);
        }
        return true;
    };
    if (!addItems(Find(root, "items"))) return false;
    if (const auto* shops = Find(root, "shops"); shops && shops->is_array()) {
        int index = 0;
        for (const auto& s : *shops) {
            SimShop shop;
            // The default counts up from 2 by position, and the counter advances even when host is
            // given, so the third shop defaults to host 4.
            shop.host = 2 + index++;
            // atoi gives 0 for non-numeric text, so such a host fails the range check below.
            if (const auto* f = Find(s, "host")) shop.host = std::atoi(AsText(*f).c_str());
            if (shop.host < 2 || shop.host > 254) {
                error = "a shop's \"host\" must be 2..254";
                return false;
            }
            if (const auto* f = Find(s, "name")) shop.name = AsText(*f);
            // An unknown layout name fails the whole parse. Without a layout member, shop.layout
            // keeps its initial value.
            if (const auto* f = Find(s, "layout"); f && !ParseLayout(AsText(*f), shop.layout)) {
                error = "unknown layout \"" + AsText(*f) + "\"";
                return false;
            }
            if (const auto* f = Find(s, "pager")) {
                // Any pager text other than ui-page-s-len selects PageInfo.
                shop.pager =
                    AsText(*f) == "ui-page-s-len" ? PagerForm::UiPageSLen : PagerForm::PageInfo;
            }
            if (const auto* f = Find(s, "page_size")) shop.pageSize = std::atoi(AsText(*f).c_str());
            // A zero, negative or non-numeric page_size falls back to 24.
            if (shop.pageSize < 1) shop.pageSize = 24;
            // Shop items are stored in catalog.items and listed by id in order. Category lists
            // only name ids and add no items.
            if (!addItems(Find(s, "items"))) return false;
            shop.itemIds = IdList(Find(s, "items"));
            if (const auto* cats = Find(s, "categories"); cats && cats->is_array()) {
                for (const auto& c : *cats) {
                    SimCategory cat;
                    if (const auto* f = Find(c, "id")) cat.id = AsText(*f);
                    if (const auto* f = Find(c, "name")) cat.name = AsText(*f);
                    cat.itemIds = IdList(Find(c, "items"));
                    shop.categories.push_back(cat);
                }
            }
            catalog.shops.push_back(std::move(shop));
        }
    }
    out = std::move(catalog);
    return true;
}

bool LoadCatalogFile(const std::string& path, std::uint64_t seed, int credentials, Catalog& out,
                     std::string& error) {
    // Binary mode passes the bytes to the JSON parser unchanged.
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot open " + path;
        return false;
    }
    std::ostringstream text;
    text << in.rdbuf();
    if (!ParseCatalogJson(text.str(), seed, credentials, out, error)) {
        // The path is prefixed so the message says which file failed.
        error = path + ": " + error;
        return false;
    }
    return true;
}

// Only items are scanned: their image URLs, prop image URLs and descriptions. Keys are GBK paths
// and values their hashes, and a path seen twice, such as the first description picture repeated
// by RelatedItems, keeps one entry.
std::map<std::string, std::uint64_t> CollectPictures(const Catalog& catalog) {
    std::map<std::string, std::uint64_t> pictures;
    const std::string prefix = std::string("http://") + kPicHostPlaceholder;
    auto add = [&](std::string_view path) {
        if (path.find("/missing/") != std::string_view::npos) return;
        // The GBK bytes are hashed, not the UTF-8 ones, so a non-ASCII file name's value follows
        // its GBK form.
        std::string gbk = platform::Utf8ToGbk(path);
        pictures.emplace(gbk, HashText(gbk));
    };
    auto scan = [&](const std::string& text) {
        std::size_t pos = 0;
        while ((pos = text.find(prefix, pos)) != std::string::npos) {
            pos += prefix.size();
            // The path ends at the first quote, space, angle bracket, ?, #, CR or LF. Without one,
            // end is npos, and substr with length npos takes the rest of the text.
            std::size_t end = text.find_first_of("\"' <>?#\r\n", pos);
            add(std::string_view(text).substr(pos, end == std::string::npos ? end : end - pos));
        }
    };
    for (const auto& [id, item] : catalog.items) {
        for (const auto& url : item.itemImgs) scan(url);
        for (const auto& img : item.propImgs) scan(img.url);
        scan(item.desc);
    }
    return pictures;
}

}  // namespace velmora::sim
