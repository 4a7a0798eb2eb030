/*
 * Stands in for the marketplace gateway's item lookup: it splits and decodes the query, checks the
 * call in the gateway's order, and writes the XML answer, either an error_response or an
 * item_get_response with only the asked fields. CheckItemGet finds the app key among the catalog's
 * credentials and compares the sign parameter with ExpectedSignature. Its result gives the caller
 * the credential and item id needed to fetch the item and build the answer. Each answer ends in a
 * comment derived from a hash of the request id or item id, so the same input always gives the
 * same bytes. CredentialDocument writes the credentials in the stored form the program reads.
 */
#include "sim/Gateway.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <set>

namespace velmora::sim {

namespace {

// -1 marks a non-hex character, which lets PercentDecode leave a malformed escape as it is.
int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// 64-bit FNV-1a over the bytes. Its only job is to give each text a stable trailer.
std::uint64_t HashOf(std::string_view text) {
    std::uint64_t h = 1469598103934665603ULL;
    for (unsigned char c : text) {
        h ^= c;
        h *= 1099511628211ULL;
    }
    return h;
}

// The real gateway closes every answer with a comment naming the machine
// that served it; readers must skip it.
std::string TrailerComment(std::string_view seed) {
    // The hash is reduced below 10^12 and zero-padded, so the comment always holds exactly 12
    // digits.
    char buf[64];
    std::snprintf(buf, sizeof buf, "<!--top%012llu.sim-->",
                  static_cast<unsigned long long>(HashOf(seed) % 1000000000000ULL));
    return buf;
}

void Element(std::string& out, const char* name, const std::string& value) {
    if (value.empty()) return;  // the gateway leaves out empty fields
    out += "<";
    out += name;
    out += ">";
    out += XmlEscape(value);
    out += "</";
    out += name;
    out += ">";
}

std::string WithPicHost(const std::string& text, const std::string& picHost) {
    std::string out;
    std::string_view placeholder = kPicHostPlaceholder;
    std::size_t pos = 0;
    while (true) {
        std::size_t hit = text.find(placeholder, pos);
        out.append(text, pos, hit == std::string::npos ? std::string::npos : hit - pos);
        if (hit == std::string::npos) break;
        out += picHost;
        pos = hit + placeholder.size();
    }
    return out;
}

}  // namespace

// Decodes %XX in either letter case and '+' as a blank. A '%' not followed by two hex digits stays
// literal, so "%zz" and a trailing "%4" pass through unchanged.
std::string PercentDecode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 &&
            HexValue(text[i + 2]) >= 0) {
            out += static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
            i += 2;
        } else if (c == '+') {
            out += ' ';
        } else {
            out += c;
        }
    }
    return out;
}

// Splits on '&' before decoding, so an encoded %26 stays inside its value. Empty pieces from
// "a=1&&b=2" are skipped, a piece without '=' gets an empty value, and repeated names are kept in
// order.
QueryParams ParseQuery(std::string_view rawQuery) {
    QueryParams params;
    std::size_t pos = 0;
    while (pos <= rawQuery.size()) {
        std::size_t amp = rawQuery.find('&', pos);
        std::string_view piece = rawQuery.substr(
            pos, amp == std::string_view::npos ? std::string_view::npos : amp - pos);
        if (!piece.empty()) {
            std::size_t eq = piece.find('=');
            if (eq == std::string_view::npos) {
                params.emplace_back(PercentDecode(piece), std::string());
            } else {
                params.emplace_back(PercentDecode(piece.substr(0, eq)),
                                    PercentDecode(piece.substr(eq + 1)));
            }
        }
        if (amp == std::string_view::npos) break;
        pos = amp + 1;
    }
    return params;
}

// Returns the first value of a repeated name, and "" when the name is absent, which cannot be told
// apart from an empty value; HasParam makes that distinction.
std::string ParamValue(const QueryParams& params, std::string_view name) {
    for (const auto& [n, v] : params) {
        if (n == name) return v;
    }
    return {};
}

bool HasParam(const QueryParams& params, std::string_view name) {
    return std::any_of(params.begin(), params.end(),
                       [&](const auto& p) { return p.first == name; });
}

// Always gives 32 uppercase hex digits, which is the form the sign parameter is compared against
// exactly.
std::string Md5UpperHex(std::string_view bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_md5(), nullptr);
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (unsigned int i = 0; i < length; ++i) {
        out += hex[digest[i] >> 4];
        out += hex[digest[i] & 0xF];
    }
    return out;
}

// Drops sign and any parameter with an empty name or value, sorts the rest by name, and joins each
// name with its value between two copies of the secret. For app_key=k, method=m, v=2.0 the digest
// covers secret + "app_keyk" + "methodm" + "v2.0" + secret. Values are the decoded ones;
// stable_sort keeps repeated names in arrival order.
std::string ExpectedSignature(const QueryParams& params, const std::string& secret) {
    QueryParams signedParams;
    for (const auto& p : params) {
        if (p.first != "sign" && !p.first.empty() && !p.second.empty()) signedParams.push_back(p);
    }
    // std::string compares as unsigned bytes through char_traits<char>.
    std::stable_sort(signedParams.begin(), signedParams.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::string base = secret;
    for (const auto& [n, v] : signedParams) base += n + v;
    base += secret;
    return Md5UpperHex(base);
}

// First checks the shape yyyy-MM-dd HH:mm:ss character by character, then only the ranges month
// 1-12, day 1-31, hour 0-23 and minute and second 0-59. The year may be any four digits.
bool IsValidTimestamp(std::string_view t) {
    if (t.size() != 19) return false;
    for (std::size_t i = 0; i < t.size(); ++i) {
        char expected = i == 4 || i == 7 ? '-' : i == 10 ? ' ' : i == 13 || i == 16 ? ':' : '9';
        if (expected == '9' ? (t[i] < '0' || t[i] > '9') : t[i] != expected) return false;
    }
    auto num = [&](std::size_t at, std::size_t n) {
        int v = 0;
        for (std::size_t i = 0; i < n; ++i) v = v * 10 + (t[at + i] - '0');
        return v;
    };
    int month = num(5, 2), day = num(8, 2), hour = num(11, 2), minute = num(14, 2);
    int second = num(17, 2);
    return month >= 1 && month <= 12 && day >= 1 && day <= 31 && hour <= 23 && minute <= 59 &&
           second <= 59;
}

// The first failed check decides the answer, so a call missing both app key and signature reports
// code 28. The signature is compared only after key, timestamp, version, format and sign_method
// pass, and fields and num_iid are checked only after the signature.
GatewayCheck CheckItemGet(const QueryParams& params, const Catalog& catalog) {
    GatewayCheck r;
    auto fail = [&](int code, const char* msg, const char* sub, const char* subMsg) {
        r.code = code;
        r.msg = msg;
        r.subCode = sub;
        r.subMsg = subMsg;
        return r;
    };
    std::string method = ParamValue(params, "method");
    if (method.empty()) return fail(21, "Missing method", "isv.missing-method", "");
    if (method != "taobao.item.get")
        return fail(22, "Invalid method", "isv.invalid-method", "method is not served here");
    std::string key = ParamValue(params, "app_key");
    if (key.empty()) return fail(28, "Missing app key", "isv.missing-app-key", "");
    // The loop does not break, so the last credential with this app key wins. credential points
    // into the catalog, which must outlive the result.
    for (const auto& c : catalog.credentials) {
        if (c.appkey == key) r.credential = &c;
    }
    if (!r.credential) return fail(29, "Invalid app Key", "isv.appkey-not-exists", "");
    if (ParamValue(params, "sign").empty())
        return fail(24, "Missing signature", "isv.missing-signature", "");
    std::string timestamp = ParamValue(params, "timestamp");
    if (timestamp.empty()) return fail(30, "Missing timestamp", "isv.missing-timestamp", "");
    if (!IsValidTimestamp(timestamp))
        return fail(31, "Invalid timestamp", "isv.invalid-timestamp",
                    "timestamp must read yyyy-MM-dd HH:mm:ss");
    std::string v = ParamValue(params, "v");
    if (v.empty()) return fail(32, "Missing version", "isv.missing-version", "");
    if (v != "2.0") return fail(34, "Unsupported version", "isv.unsupported-version", "");
    std::string format = ParamValue(params, "format");
    if (!format.empty() && format != "xml")
        return fail(23, "Invalid format", "isv.invalid-format", "only xml is served here");
    std::string signMethod = ParamValue(params, "sign_method");
    if (!signMethod.empty() && signMethod != "md5")
        return fail(41, "Invalid arguments:sign_method", "isv.invalid-parameter:sign_method", "");
    if (ParamValue(params, "sign") != ExpectedSignature(params, r.credential->secret))
        return fail(25, "Invalid signature", "isv.invalid-signature", "");
    if (ParamValue(params, "fields").empty())
        return fail(40, "Missing required arguments:fields", "isv.missing-parameter:fields", "");
    r.itemId = ParamValue(params, "num_iid");
    if (r.itemId.empty())
        return fail(40, "Missing required arguments:num_iid", "isv.missing-parameter:num_iid", "");
    r.ok = true;
    return r;
}

// The apostrophe is escaped only when asked for; &, <, > and the double quote always are.
std::string XmlEscape(std::string_view text, bool apostrophe) {
    std::string out;
    out.reserve(text.size() + text.size() / 4);
    for (char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                if (apostrophe) {
                    out += "&apos;";
                } else {
                    out += c;
                }
                break;
            default:
                out += c;
        }
    }
    return out;
}

// Element leaves out an empty msg, sub_code or sub_msg, but code is always written. The trailer is
// seeded from requestId.
std::string ErrorAnswer(int code, const std::string& msg, const std::string& subCode,
                        const std::string& subMsg, const std::string& requestId) {
    std::string out = "<?xml version=\"1.0\" encoding=\"utf-8\" ?><error_response>";
    Element(out, "code", std::to_string(code));
    Element(out, "msg", msg);
    Element(out, "sub_code", subCode);
    Element(out, "sub_msg", subMsg);
    Element(out, "request_id", requestId);
    out += "</error_response>";
    out += TrailerComment(requestId);
    return out;
}

namespace {

// The `fields` parameter as a set of names, blanks around each dropped.
std::set<std::string> FieldSet(const std::string& fieldsParam) {
    // Only blanks are trimmed, not tabs: " title , price" gives {title, price}. Empty names from
    // ",," are dropped.
    std::set<std::string> fields;
    std::size_t pos = 0;
    while (pos <= fieldsParam.size()) {
        std::size_t comma = fieldsParam.find(',', pos);
        std::string f = fieldsParam.substr(pos, comma == std::string::npos ? comma : comma - pos);
        f.erase(0, f.find_first_not_of(' '));
        f.erase(f.find_last_not_of(' ') + 1);
        if (!f.empty()) fields.insert(f);
        if (comma == std::string::npos) break;
        pos = comma + 1;
    }
    return fields;
}

using Asked = std::function<bool(const char*)>;

void ItemImages(std::string& out, const SimItem& item, const Asked& asked,
                const std::string& picHost) {
    // Any of the three names turns the list on. item_img.url narrows each entry to its url,
    // dropping id (counted from 1) and position (counted from 0).
    const bool imgs = asked("item_img") || asked("item_imgs") || asked("item_img.url");
    if (!imgs || item.itemImgs.empty()) return;
    out += "<item_imgs list=\"true\">";
    for (std::size_t i = 0; i < item.itemImgs.size(); ++i) {
        out += "<item_img>";
        if (!asked("item_img.url")) {
            Element(out, "id", std::to_string(i + 1));
            Element(out, "position", std::to_string(i));
        }
        Element(out, "url", WithPicHost(item.itemImgs[i], picHost));
        out += "</item_img>";
    }
    out += "</item_imgs>";
}

void PropertyImages(std::string& out, const SimItem& item, const Asked& asked,
                    const std::string& picHost) {
    // prop_img or prop_imgs asks for both children; each dotted name asks for one of them.
    const bool whole = asked("prop_img") || asked("prop_imgs");
    const bool url = whole || asked("prop_img.url");
    const bool properties = whole || asked("prop_img.properties");
    if ((!url && !properties) || item.propImgs.empty()) return;
    out += "<prop_imgs list=\"true\">";
    for (const auto& img : item.propImgs) {
        out += "<prop_img>";
        if (properties) Element(out, "properties", img.properties);
        if (url) Element(out, "url", WithPicHost(img.url, picHost));
        out += "</prop_img>";
    }
    out += "</prop_imgs>";
}

void Skus(std::string& out, const SimItem& item, const Asked& asked) {
    // The children are written alphabetically, like the item's own fields. An item without SKUs
    // writes no skus element at all.
    if ((!asked("sku") && !asked("skus")) || item.skus.empty()) return;
    out += "<skus list=\"true\">";
    for (const auto& sku : item.skus) {
        out += "<sku>";
        Element(out, "outer_id", sku.outerId);
        Element(out, "price", sku.price);
        Element(out, "properties", sku.properties);
        Element(out, "quantity", sku.quantity);
        Element(out, "sku_id", sku.skuId);
        out += "</sku>";
    }
    out += "</skus>";
}

}  // namespace

// Only fields named in fieldsParam appear, and unknown names are ignored. An asked field with an
// empty value is still left out. The list helpers are called at their alphabetical place, so
// item_imgs comes between input_str and item_size.
std::string ItemGetAnswer(const SimItem& item, const std::string& fieldsParam,
                          const std::string& picHost) {
    const std::set<std::string> fields = FieldSet(fieldsParam);
    const Asked asked = [&](const char* f) { return fields.count(f) > 0; };
    // Element names in the order the gateway writes them: alphabetical.
    std::string out = "<?xml version=\"1.0\" encoding=\"utf-8\" ?><item_get_response><item>";
    auto field = [&](const char* name, const std::string& value) {
        if (asked(name)) Element(out, name, value);
    };
    field("approve_status", item.approveStatus);
    field("cid", item.cid);
    field("delist_time", item.delistTime);
    if (asked("desc")) Element(out, "desc", WithPicHost(item.desc, picHost));
    field("ems_fee", item.emsFee);
    field("express_fee", item.expressFee);
    field("features", item.features);
    field("freight_payer", item.freightPayer);
    field("has_discount", item.hasDiscount);
    field("has_invoice", item.hasInvoice);
    field("has_showcase", item.hasShowcase);
    field("has_warranty", item.hasWarranty);
    field("input_pids", item.inputPids);
    field("input_str", item.inputStr);
    ItemImages(out, item, asked, picHost);
    field("item_size", item.itemSize);
    field("item_weight", item.itemWeight);
    field("list_time", item.listTime);
    // location appears only when asked and when state or city is set; either child can still be
    // missing.
    if (asked("location") && (!item.state.empty() || !item.city.empty())) {
        out += "<location>";
        Element(out, "city", item.city);
        Element(out, "state", item.state);
        out += "</location>";
    }
    field("modified", item.modified);
    field("num", item.num);
    field("outer_id", item.outerId);
    field("post_fee", item.postFee);
    field("postage_id", item.postageId);
    field("price", item.price);
    PropertyImages(out, item, asked, picHost);
    field("property_alias", item.propertyAlias);
    field("props", item.props);
    field("seller_cids", item.sellerCids);
    Skus(out, item, asked);
    field("title", item.title);
    field("valid_thru", item.validThru);
    out += "</item></item_get_response>";
    // The trailer is seeded by the item id, so repeated answers for one item are identical byte
    // for byte.
    out += TrailerComment(item.id);
    return out;
}

std::string CredentialDocument(const Catalog& catalog) {
    // The document declares gb2312, ends its lines in CRLF, and writes each app key as given,
    // without XML escaping.
    std::string out = "<?xml version=\"1.0\" encoding=\"gb2312\"?>\r\n<apps>\r\n";
    for (const auto& c : catalog.credentials) {
        // A non-empty stored text is written unchanged. Otherwise StoredSecret writes the rotated
        // form that RotateStoredSecret turns back into the secret.
        out += "<app appkey=\"" + c.appkey + "\" appsecret=\"" +
               (c.stored.empty() ? StoredSecret(c.secret) : c.stored) + "\" />\r\n";
    }
    out += "</apps>\r\n";
    return out;
}

}  // namespace velmora::sim
