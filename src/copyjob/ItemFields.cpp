/*
 * Turns one item's answer into the text fields of an ItemRecord and the item's description,
 * applying the settings on the way. ReadItemFields reads each field under the item path through
 * Field. Most fields pass through unchanged, while title, freight payer, props, status, warranty,
 * price and SKUs go through the converters here. Prices go through Adjusted, which scales them,
 * writes exponents out with PlainDecimal and rounds with RoundHalfUp. ReadDescription decodes
 * entities, optionally strips links, then applies the replacement pairs.
 */
#include "copyjob/ItemFields.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

#include "copyjob/DescriptionLinks.h"
#include "copyjob/PackageFields.h"
#include "platform/Gbk.h"
#include "platform/Text.h"

namespace velmora::copyjob {

namespace {

using platform::Replace;

constexpr std::string_view kItem = "item_get_response/item/";
constexpr std::string_view kSkus = "item_get_response/item/skus";

std::string Field(const FieldReader& answer, std::string_view name) {
    std::string path(kItem);
    path += name;
    return answer.GetText(path);
}

bool AllDigits(std::string_view text) {
    if (text.empty()) return false;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

// Adds one to a string of decimal digits, growing it on a final carry.
void Increment(std::string& digits) {
    // For example, "199" becomes "200"; "99" turns to "00" and then, on the final carry, becomes
    // "100".
    for (std::size_t i = digits.size(); i-- > 0;) {
        if (digits[i] != '9') {
            ++digits[i];
            return;
        }
        digits[i] = '0';
    }
    digits.insert(digits.begin(), '1');
}

}  // namespace

bool CutTitle(std::string& title) {
    // The cut falls at a character boundary: a two-byte character that would straddle the limit is
    // dropped whole, so the result can be one byte short of the limit. The return value says
    // whether anything was cut.
    if (title.size() <= kTitleMaxBytes) return false;
    std::size_t end = 0;
    while (end < title.size()) {
        const std::size_t next = end + platform::GbkCharLength(title, end);
        if (next > kTitleMaxBytes) break;
        end = next;
    }
    title.resize(end);
    return true;
}

std::string CleanTitle(std::string_view text) {
    // "&amp;" goes first so that the bare "amp;" removal after it only sees leftovers:
    // "A&amp;amp;B" becomes "A amp;B" and then "A B".
    std::string t = Replace(text, "&amp;", " ");
    t = Replace(t, "amp;", "");
    t = Replace(t, "&apos;", "'");
    for (std::string_view c : {"*", "|", "<", ">", ".", "?"}) t = Replace(t, c, " ");
    return t;
}

std::string FreightCode(std::string_view answer, int packageFormat) {
    // The codes for seller and for buyer swap between package format 4 and any other format. An
    // empty answer gives "0", and any other text passes through as it came.
    if (answer == "seller") return packageFormat == 4 ? "2" : "1";
    if (answer == "buyer") return packageFormat == 4 ? "1" : "2";
    if (answer.empty()) return "0";
    return std::string(answer);
}

std::string PropsField(std::string_view text) {
    if (platform::FindLast(text, ";") == 1) return std::string(text);
    return std::string(text) + ";";
}

std::string ApproveStatusCode(std::string_view text) {
    if (text.empty()) return "100";
    if (text == "onsale") return "200";
    return std::string(text);
}

std::string WarrantyCode(std::string_view text) {
    // Only the exact text "true" counts; "True" or "1" give "0".
    return text == "true" ? "1" : "0";
}

std::string DecodeDescription(std::string_view text) {
    static const std::string fullWidthComma = platform::Gbk("，");
    static const std::string leftQuote = platform::Gbk("“");
    static const std::string rightQuote = platform::Gbk("”");
    static const std::string ellipsis = platform::Gbk("…");
    // A quote the answer carries as it is goes into the quoted field doubled,
    // like the encoded ones.
    std::string d = Replace(text, "\"", "\"\"");
    // &quot; is decoded after the doubling step, so its quote is doubled once, not twice.
    d = Replace(d, "&quot;", "\"\"");
    d = Replace(d, ",", fullWidthComma);
    d = Replace(d, "&lt;", "<");
    d = Replace(d, "&gt;", ">");
    // Only these double-encoded forms are decoded; a plain &amp; or &nbsp; stays as it is.
    d = Replace(d, "&amp;nbsp;", " ");
    d = Replace(d, "&amp;ldquo;", leftQuote);
    d = Replace(d, "&amp;rdquo;", rightQuote);
    d = Replace(d, "&amp;hellip;", ellipsis);
    // Only CRLF pairs are removed; a lone \n or \r stays in the description.
    return Replace(d, "\r\n", "");
}

std::string ApplyReplacements(std::string_view text, const std::array<ReplacementPair, 3>& pairs) {
    std::string t(text);
    for (const ReplacementPair& pair : pairs) {
        // Pairs run in order, each on the previous pair's output, so a later pair can rewrite text
        // an earlier one put in.
        if (!pair.find.empty()) t = Replace(t, pair.find, pair.with);
    }
    return t;
}

int DecimalPlaces(std::string_view priceDecimals) {
    // Only one or two digits with a value up to 6 count: "3" gives 3, while "07", "" or "x" give
    // -1, which means no rounding.
    if (!AllDigits(priceDecimals) || priceDecimals.size() > 2) return -1;
    int places = std::stoi(std::string(priceDecimals));
    return places <= 6 ? places : -1;
}

std::string RoundHalfUp(std::string_view numberText, int places) {
    std::string_view t = numberText;
    bool negative = false;
    if (!t.empty() && (t.front() == '-' || t.front() == '+')) {
        negative = t.front() == '-';
        t.remove_prefix(1);
    }
    int exponent = 0;
    std::size_t e = t.find_first_of("eE");
    bool exponentForm = e != std::string_view::npos;
    if (exponentForm) {
        std::string_view ex = t.substr(e + 1);
        bool exNegative = !ex.empty() && ex.front() == '-';
        if (!ex.empty() && (ex.front() == '-' || ex.front() == '+')) ex.remove_prefix(1);
        // Text that is no plain number comes back unchanged: an exponent of more than four digits,
        // letters, or ".5" with no whole part.
        if (!AllDigits(ex) || ex.size() > 4) return std::string(numberText);
        exponent = std::stoi(std::string(ex)) * (exNegative ? -1 : 1);
        t = t.substr(0, e);
    }
    std::size_t dot = t.find('.');
    std::string intPart(t.substr(0, dot));
    std::string fracPart(dot == std::string_view::npos ? std::string_view{} : t.substr(dot + 1));
    if (!AllDigits(intPart) || (!fracPart.empty() && !AllDigits(fracPart))) {
        return std::string(numberText);
    }
    std::string digits = intPart + fracPart;
    // Digits are kept as text together with the point's position, so no precision is lost: "1.5e2"
    // gives digits "15", point 3, then "150" once zeros are appended.
    long point = static_cast<long>(intPart.size()) + exponent;
    if (point < 0) {
        digits.insert(0, static_cast<std::size_t>(-point), '0');
        point = 0;
    }
    if (static_cast<std::size_t>(point) > digits.size()) digits.append(point - digits.size(), '0');
    std::string frac = digits.substr(point);
    // An exponent form with no fractional digit is returned as written, so "1e+21" stays "1e+21".
    if (exponentForm && frac.find_first_not_of('0') == std::string::npos) {
        return std::string(numberText);
    }
    std::string kept = digits.substr(0, point + std::min<std::size_t>(frac.size(), places));
    // Rounding is half up on the first dropped digit. "12.345" at 2 places keeps "1234", sees '5'
    // and gives "1235", so "12.35". "9.995" gives "1000", which is "10" once the trailing zeros
    // go.
    if (frac.size() > static_cast<std::size_t>(places) && frac[places] >= '5') Increment(kept);
    std::size_t fracKept = std::min<std::size_t>(frac.size(), places);
    std::string whole = kept.substr(0, kept.size() - fracKept);
    std::string decimals = kept.substr(kept.size() - fracKept);
    whole.erase(0, std::min(whole.find_first_not_of('0'), whole.size()));
    if (whole.empty()) whole = "0";
    decimals.erase(decimals.find_last_not_of('0') + 1);
    std::string out = whole;
    if (!decimals.empty()) out += "." + decimals;
    // A value that rounds to zero loses its sign: "-0.001" at 2 places gives "0".
    if (negative && out != "0") out.insert(0, "-");
    return out;
}

// A number of the general form ("9.9e+21", "1e-05") in plain decimal
// digits: the importer reads no exponent.
std::string PlainDecimal(const std::string& text) {
    const std::size_t e = text.find_first_of("eE");
    if (e == std::string::npos) return text;
    const bool negative = text.front() == '-';
    const std::string mantissa = text.substr(negative ? 1 : 0, e - (negative ? 1 : 0));
    const long exponent = std::strtol(text.c_str() + e + 1, nullptr, 10);
    const std::size_t dot = mantissa.find('.');
    std::string digits = mantissa;
    if (dot != std::string::npos) digits.erase(dot, 1);
    // For "1e-05" the point is 1 − 5 = −4, so four zeros go in front, giving "0.00001". For
    // "9.9e+21" the digits are "99" with point 22, so twenty zeros are appended.
    long point = static_cast<long>(dot == std::string::npos ? mantissa.size() : dot) + exponent;
    if (point < 0) {
        digits.insert(0, static_cast<std::size_t>(-point), '0');
        point = 0;
    }
    if (static_cast<std::size_t>(point) > digits.size()) digits.append(point - digits.size(), '0');
    std::string whole = digits.substr(0, static_cast<std::size_t>(point));
    std::string fraction = digits.substr(static_cast<std::size_t>(point));
    whole.erase(0, std::min(whole.find_first_not_of('0'), whole.size()));
    if (whole.empty()) whole = "0";
    fraction.erase(fraction.find_last_not_of('0') + 1);
    std::string out = fraction.empty() ? whole : whole + "." + fraction;
    return negative && out != "0" ? "-" + out : out;
}

std::string Adjusted(std::string_view p, std::string_view percent, std::string_view priceDecimals) {
    // The price times the percentage over 100, each read with platform::LeadingNumber: "100" at
    // "85" gives 85.
    double value = platform::LeadingNumber(p) * platform::LeadingNumber(percent) / 100.0;
    // A price beyond any number (a hostile "1e999") is no price.
    if (!std::isfinite(value)) return {};
    std::string text = PlainDecimal(platform::NumberText(value));
    int places = DecimalPlaces(priceDecimals);
    // Without valid decimal places the plain text goes out unrounded.
    return places < 0 ? text : RoundHalfUp(text, places);
}

std::string SkuList(const FieldReader& answer, const SettingsReader& settings) {
    std::string skus;
    int n = answer.ChildCount(kSkus);
    for (int i = 1; i <= n; ++i) {
        // Children are read from the last index down and each entry is put in front, so the
        // finished list runs from "@1" to "@n".
        std::string base = std::string(kSkus) + "/@" + std::to_string(n + 1 - i);
        std::string price = answer.GetText(base + "/price");
        CopySettings s = settings.Read();
        if (s.adjustPrice) price = Adjusted(price, s.price, s.priceDecimals);
        std::string quantity = answer.GetText(base + "/quantity");
        s = settings.Read();
        if (s.uniformStock) quantity = s.stock;
        // An entry's price and quantity are numbers to the importer, like
        // the columns of the same name.
        price = NumberField(platform::TrimBlanks(price));
        quantity = NumberField(platform::TrimBlanks(quantity));
        std::string outerId = answer.GetText(base + "/outer_id");
        std::string properties = answer.GetText(base + "/properties");
        // Each entry is price:quantity:outer_id:properties followed by ";".
        skus = price + ":" + quantity + ":" + outerId + ":" + properties + ";" + skus;
        // Trimmed after every step, as the importer has always been fed.
        skus = platform::TrimBlanks(skus);
    }
    // With entries, the last entry's ";" and this one leave the list ending in ";;". With no
    // entries the list is just ";".
    return skus + ";";
}

void ReadItemFields(const FieldReader& answer, const SettingsReader& settings, ItemRecord& r) {
    r.title = CleanTitle(Field(answer, "title"));
    std::string replaced = ApplyReplacements(r.title, settings.Read().replacements);
    // A replacement text may bring back what cleaning took out.
    if (replaced != r.title) r.title = CleanTitle(replaced);
    r.cid = Field(answer, "cid");
    r.seller_cids = Field(answer, "seller_cids");
    r.state = Field(answer, "location/state");
    r.city = Field(answer, "location/city");
    r.price = Field(answer, "price");
    r.num = Field(answer, "num");
    r.features = Field(answer, "features");
    r.item_size = Field(answer, "item_size");
    r.item_weight = Field(answer, "item_weight");
    r.valid_thru = Field(answer, "valid_thru");
    r.freight_payer = FreightCode(Field(answer, "freight_payer"), settings.Read().packageFormat);
    r.ems_fee = Field(answer, "ems_fee");
    r.express_fee = Field(answer, "express_fee");
    r.post_fee = Field(answer, "post_fee");
    r.list_time = Field(answer, "list_time");
    r.props = PropsField(Field(answer, "props"));
    r.modified = Field(answer, "modified");
    r.approve_status = ApproveStatusCode(Field(answer, "approve_status"));
    r.has_warranty = WarrantyCode(Field(answer, "has_warranty"));
    // SKU prices are adjusted inside SkuList, and the item price is adjusted here afterwards; each
    // starts from the answer's own value.
    r.skus = SkuList(answer, settings);
    CopySettings s = settings.Read();
    if (s.adjustPrice) r.price = Adjusted(r.price, s.price, s.priceDecimals);
    r.input_pids = Field(answer, "input_pids");
    r.input_str = Field(answer, "input_str");
    r.outer_id = Field(answer, "outer_id");
    // property_alias always gets a ";" appended, whether or not it already ends in one, unlike
    // props.
    r.property_alias = Field(answer, "property_alias") + ";";
}

std::string ReadDescription(const FieldReader& answer, const SettingsReader& settings) {
    const CopySettings s = settings.Read();
    // StripLinks runs on the decoded text, so tags that came as &lt;a&gt; are real tags by then,
    // and their doubled quotes count once.
    std::string desc = DecodeDescription(Field(answer, "desc"));
    // Before the pairs: a link the seller's own replacement text brings in
    // is the seller's to keep.
    if (s.stripLinks) desc = StripLinks(desc);
    return ApplyReplacements(desc, s.replacements);
}

}  // namespace velmora::copyjob
