/*
 * Turns raw tag text into attribute pairs. JoinEquals first closes the blanks beside each "=",
 * ParseAttributeText maps every blank byte to a space, and SplitQuoted cuts at spaces outside
 * double quotes before each piece is split at its first "=". ReadNumber stands apart.
 */
#include "openplatform/XmlMarkup.h"

#include <climits>

namespace velmora::openplatform::markup {
namespace {

// Removes the runs of `blank` that stand directly before (or after) an "=".
// One pass equals replacing "<blank>=" (or "=<blank>") by "=" until none is
// left.
std::string DropBlanksBeside(std::string_view s, char blank, bool before) {
    std::string out;
    out.reserve(s.size());
    std::size_t i = 0;
    while (i < s.size()) {
        // In the "before" pass the whole run is measured first, since it goes only when the byte
        // behind it is "=": with blank ' ', "a  =b" gives "a=b" while "a  b" keeps both spaces.
        if (before && s[i] == blank) {
            std::size_t j = i;
            while (j < s.size() && s[j] == blank) ++j;
            if (j == s.size() || s[j] != '=') out.append(s.substr(i, j - i));
            i = j;
            continue;
        }
        out += s[i];
        // In the "after" pass the "=" is kept and the run behind it skipped, so "a=  b" gives
        // "a=b".
        if (!before && s[i] == '=') {
            ++i;
            while (i < s.size() && s[i] == blank) ++i;
            continue;
        }
        ++i;
    }
    return out;
}

}  // namespace

std::optional<int> ReadNumber(std::string_view digits) {
    if (digits.empty()) return std::nullopt;
    long long value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
        // Checked after each digit; a long long holds any int times ten plus nine, so "2147483648"
        // is refused at its last digit instead of wrapping.
        if (value > INT_MAX) return std::nullopt;
    }
    return static_cast<int>(value);
}

std::string JoinEquals(std::string_view tag) {
    std::string out(tag);
    if (out.find('=') == std::string::npos) return out;
    static constexpr char kBlanks[] = {' ', '\t', '\r', '\n'};
    for (bool before : {true, false}) {
        for (char blank : kBlanks) {
            const char pair[2] = {before ? blank : '=', before ? '=' : blank};
            if (out.find(std::string_view(pair, 2)) != std::string::npos)
                out = DropBlanksBeside(out, blank, before);
        }
    }
    return out;
}

void SplitQuoted(std::string_view bytes, char separator, std::vector<std::string_view>& out) {
    out.clear();
    bool inside = false;
    std::size_t start = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] == '"') {
            inside = !inside;
        } else if (bytes[i] == separator && !inside) {
            out.push_back(bytes.substr(start, i - start));
            start = i + 1;
        }
    }
    out.push_back(bytes.substr(start));
}

std::vector<XmlAttribute> ParseAttributeText(std::string_view text) {
    std::string joined = JoinEquals(text);
    for (char& c : joined)
        if (IsBlankByte(c)) c = ' ';
    std::vector<std::string_view> parts;
    SplitQuoted(joined, ' ', parts);
    std::vector<XmlAttribute> pairs;
    for (std::string_view part : parts) {
        // Runs of blanks leave empty parts, which are skipped: `id = "7" x` becomes id="7" and x,
        // giving {id, 7} and {x, ""}.
        if (part.empty()) continue;
        std::size_t eq = part.find('=');
        if (eq == std::string_view::npos) {
            pairs.push_back({AsText(part), ""});
        } else {
            pairs.push_back(
                {AsText(part.substr(0, eq)), AsText(WithoutQuotes(part.substr(eq + 1)))});
        }
    }
    return pairs;
}

}  // namespace velmora::openplatform::markup
