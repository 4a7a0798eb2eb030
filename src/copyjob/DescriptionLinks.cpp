/*
 * Finds markup tags in a description with a byte-wise scan, then either cuts the link tags out or
 * counts the links that point at marketplace pages. ForEachTag walks the text once, skipping
 * comments and any "<" not followed by a letter. It hands each tag, with its span and name, to a
 * visitor, and TagEnd decides where that span stops. StripLinks copies the text between link tags,
 * while MarketplaceLinkCount takes each opening <a> tag's href through HrefOf and tests its host
 * with IsMarketplacePage.
 */
#include "copyjob/DescriptionLinks.h"

#include <cstddef>

namespace velmora::copyjob {
namespace {

char Lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool IsLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f';
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (Lower(a[i]) != Lower(b[i])) return false;
    }
    return true;
}

// One markup tag: text[begin, end) with its name (without "/").
struct Tag {
    std::size_t begin = 0;
    std::size_t end = 0;
    std::string_view name;
    // Set for "</name". IsLinkTag ignores it, so closing tags are cut like opening ones, while
    // MarketplaceLinkCount skips them.
    bool closing = false;
};

// Where the tag opened at `open` ("<") ends: past its first ">" outside
// quotes, or at the next "<" outside quotes, or at the end of the text. A
// quote left open to the end is taken as a stray one: the tag then ends at
// the first ">" or "<" whatever the quotes.
std::size_t TagEnd(std::string_view text, std::size_t open) {
    char quote = 0;
    for (std::size_t i = open + 1; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '"' || c == '\'') {
            // Only the character that opened a quote closes it, so an apostrophe inside double
            // quotes is plain text. The run skip below makes a doubled quote toggle once.
            if (quote == 0 || quote == c) quote = quote == 0 ? c : 0;
            while (i + 1 < text.size() && text[i + 1] == c) ++i;
        } else if (quote == 0 && c == '>') {
            return i + 1;
        } else if (quote == 0 && c == '<') {
            return i;
        }
    }
    // The end was reached with the quotes balanced, so the tag runs to the end of the text.
    if (quote == 0) return text.size();
    const std::size_t stop = text.find_first_of("<>", open + 1);
    if (stop == std::string_view::npos) return text.size();
    // A ">" belongs to the tag and is taken; a "<" starts the next tag and is left out. In `<a
    // href="x <img>` the tag therefore ends right before <img.
    return text[stop] == '>' ? stop + 1 : stop;
}

// Calls `visit(tag)` for every tag of the text, in order; comments are
// passed over whole.
template <class Visit>
void ForEachTag(std::string_view text, Visit visit) {
    std::size_t pos = 0;
    while ((pos = text.find('<', pos)) != std::string_view::npos) {
        if (text.substr(pos, 4) == "<!--") {
            const std::size_t close = text.find("-->", pos + 4);
            // An unclosed comment hides the rest of the text.
            pos = close == std::string_view::npos ? text.size() : close + 3;
            continue;
        }
        Tag tag;
        tag.begin = pos;
        std::size_t nameAt = pos + 1;
        if (nameAt < text.size() && text[nameAt] == '/') {
            tag.closing = true;
            ++nameAt;
        }
        // "<" before anything but a letter is text ("a < b"), not a tag.
        if (nameAt >= text.size() || !IsLetter(text[nameAt])) {
            // Only one byte is passed over, so in "a<<b>" the tag after the stray "<" is still
            // found.
            ++pos;
            continue;
        }
        std::size_t nameEnd = nameAt;
        while (nameEnd < text.size() && (IsLetter(text[nameEnd]) ||
                                         (text[nameEnd] >= '0' && text[nameEnd] <= '9'))) {
            ++nameEnd;
        }
        tag.name = text.substr(nameAt, nameEnd - nameAt);
        // TagEnd always returns a position past the name's first letter, so pos moves forward on
        // every tag and the loop ends.
        tag.end = TagEnd(text, pos);
        visit(tag);
        pos = tag.end;
    }
}

bool IsLinkTag(const Tag& tag) {
    return EqualsIgnoringCase(tag.name, "a") || EqualsIgnoringCase(tag.name, "area") ||
           EqualsIgnoringCase(tag.name, "map");
}

// The value of the tag's href attribute, without its quotes; empty when
// it has none.
std::string_view HrefOf(std::string_view tag) {
    // Starting at 1 skips the tag's "<". The blank required before "href" keeps an attribute such
    // as data-href from matching.
    for (std::size_t i = 1; i + 4 <= tag.size(); ++i) {
        if (!IsBlank(tag[i - 1]) || !EqualsIgnoringCase(tag.substr(i, 4), "href")) continue;
        std::size_t at = i + 4;
        while (at < tag.size() && IsBlank(tag[at])) ++at;
        // An "href" with no "=" after it is a bare word, so the search goes on from the next byte.
        if (at >= tag.size() || tag[at] != '=') continue;
        ++at;
        while (at < tag.size() && IsBlank(tag[at])) ++at;
        if (at < tag.size() && (tag[at] == '"' || tag[at] == '\'')) {
            const char quote = tag[at];
            while (at < tag.size() && tag[at] == quote) ++at;
            const std::size_t close = tag.find(quote, at);
            return tag.substr(at, close == std::string_view::npos ? tag.size() - at : close - at);
        }
        const std::size_t stop = tag.find_first_of(" \t\r\n\f>", at);
        return tag.substr(at, stop == std::string_view::npos ? tag.size() - at : stop - at);
    }
    return {};
}

bool EndsWithDomain(std::string_view host, std::string_view domain) {
    if (host.size() < domain.size()) return false;
    const std::string_view tail = host.substr(host.size() - domain.size());
    if (!EqualsIgnoringCase(tail, domain)) return false;
    // The match must start a label: "taobao.com" and "shop.taobao.com" pass, "nottaobao.com" does
    // not.
    return host.size() == domain.size() || host[host.size() - domain.size() - 1] == '.';
}

bool IsMarketplacePage(std::string_view address) {
    for (std::string_view scheme : {"http://", "https://", "//"}) {
        if (address.size() >= scheme.size() &&
            EqualsIgnoringCase(address.substr(0, scheme.size()), scheme)) {
            address.remove_prefix(scheme.size());
            // The host stops at a path, query, fragment, port or backslash. An address with no
            // scheme, such as a relative one, is never a marketplace page.
            const std::size_t stop = address.find_first_of("/?#:\\");
            const std::string_view host = address.substr(0, stop);
            return EndsWithDomain(host, "taobao.com") || EndsWithDomain(host, "tmall.com");
        }
    }
    return false;
}

}  // namespace

std::string StripLinks(std::string_view description) {
    std::string out;
    std::size_t kept = 0;
    ForEachTag(description, [&](const Tag& tag) {
        if (!IsLinkTag(tag)) return;
        if (out.empty()) out.reserve(description.size());
        out.append(description.substr(kept, tag.begin - kept));
        kept = tag.end;
    });
    // Every tag ends past its start, so kept stays 0 only when no link tag was found, and the text
    // is then returned without rebuilding.
    if (kept == 0) return std::string(description);
    out.append(description.substr(kept));
    return out;
}

int MarketplaceLinkCount(std::string_view description) {
    int count = 0;
    ForEachTag(description, [&](const Tag& tag) {
        // Only opening <a> tags count; <area> hrefs and closing tags do not.
        if (tag.closing || !EqualsIgnoringCase(tag.name, "a")) return;
        const std::string_view text = description.substr(tag.begin, tag.end - tag.begin);
        if (IsMarketplacePage(HrefOf(text))) ++count;
    });
    return count;
}

}  // namespace velmora::copyjob
