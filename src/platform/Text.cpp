/*
 * Searches, replaces, trims and cuts GBK byte strings without splitting a two-byte character.
 * MatchesAt is the comparison behind Find, FindLast and Replace, and each of them steps from one
 * character start to the next, so a match can begin only at a character start. Positions count
 * from 1 and -1 means no match, and case folding touches one-byte characters only.
 */
#include "platform/Text.h"

#include <charconv>

#include "platform/Gbk.h"

namespace velmora::platform {
namespace {

// The two-byte full-width space, which the trim and remove functions treat as a blank alongside '
// '.
constexpr std::string_view kFullWidthSpace = "\xA1\xA1";

char FoldAscii(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

// Compares `what` with the text at `pos`, walking characters so that ASCII
// folding is never applied to the second byte of a two-byte character.
bool MatchesAt(std::string_view text, std::size_t pos, std::string_view what, bool ignoreCase) {
    // Fails when fewer bytes remain after pos than the pattern holds, so the byte reads below stay
    // inside text.
    if (text.size() - pos < what.size()) return false;
    if (!ignoreCase) return text.compare(pos, what.size(), what) == 0;
    std::size_t i = 0;
    while (i < what.size()) {
        // A two-byte character of the pattern must match byte for byte; only one-byte characters
        // are folded, so a trail byte in the letter range is never lowered.
        std::size_t len = GbkCharLength(what, i);
        if (len == 2) {
            if (text[pos + i] != what[i] || text[pos + i + 1] != what[i + 1]) return false;
        } else if (FoldAscii(text[pos + i]) != FoldAscii(what[i])) {
            return false;
        }
        i += len;
    }
    return true;
}

}  // namespace

int Find(std::string_view text, std::string_view what, int start, bool ignoreCase) {
    if (what.empty() || text.empty()) return -1;
    // A start below 1 means the beginning; start 3 becomes byte offset 2.
    const std::size_t from = start < 1 ? 0 : std::size_t(start - 1);
    // Walks raw bytes with a first-byte test before the full comparison:
    // whole documents are searched through here.
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t size = text.size();
    const char first = ignoreCase ? FoldAscii(what[0]) : what[0];
    // The walk begins at 0 even when from is later, so its steps stay on character starts; earlier
    // positions are stepped over, not tested. Find("abAB", "ab", 2, true) skips offset 0 and
    // returns 3.
    for (std::size_t pos = 0; size - pos >= what.size();) {
        const char c = static_cast<char>(bytes[pos]);
        if (pos >= from && (ignoreCase ? FoldAscii(c) : c) == first &&
            MatchesAt(text, pos, what, ignoreCase))
            return int(pos + 1);
        // A lead byte that is the text's last byte is stepped as one byte.
        pos += (IsGbkLeadByte(bytes[pos]) && pos + 1 < size) ? 2 : 1;
    }
    return -1;
}

int FindLast(std::string_view text, std::string_view what, bool ignoreCase) {
    if (what.empty() || text.empty()) return -1;
    // Every match, left to right, overwrites the result, so overlapping matches count:
    // FindLast("aaa", "aa") gives 2.
    int found = -1;
    for (std::size_t pos = 0; pos < text.size() && text.size() - pos >= what.size();
         pos += GbkCharLength(text, pos)) {
        if (MatchesAt(text, pos, what, ignoreCase)) found = int(pos + 1);
    }
    return found;
}

bool Contains(std::string_view text, std::string_view what, bool ignoreCase) {
    return Find(text, what, 1, ignoreCase) != -1;
}

std::string Replace(std::string_view text, std::string_view find, std::string_view with,
                    bool ignoreCase) {
    if (find.empty()) return std::string(text);
    std::string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    while (pos < text.size()) {
        // The scan resumes after a match, so matches never overlap: replacing "aa" in "aaa" with
        // "b" gives "ba".
        if (MatchesAt(text, pos, find, ignoreCase)) {
            out.append(with);
            pos += find.size();
        } else {
            std::size_t len = GbkCharLength(text, pos);
            out.append(text.substr(pos, len));
            pos += len;
        }
    }
    return out;
}

std::string TrimLeftBlanks(std::string_view text) {
    std::size_t pos = 0;
    for (;;) {
        if (pos < text.size() && text[pos] == ' ') {
            ++pos;
        } else if (text.substr(pos, 2) == kFullWidthSpace) {
            pos += 2;
        } else {
            break;
        }
    }
    return std::string(text.substr(pos));
}

std::string TrimRightBlanks(std::string_view text) {
    // Walk forward so that "A1A1" is only taken where it really is one character.
    std::size_t keep = 0;
    for (std::size_t pos = 0; pos < text.size();) {
        std::size_t len = GbkCharLength(text, pos);
        // keep ends just after the last non-blank character; an all-blank text keeps 0 bytes and
        // gives "".
        bool blank = (len == 1 && text[pos] == ' ') || (len == 2 && text.substr(pos, 2) == kFullWidthSpace);
        pos += len;
        if (!blank) keep = pos;
    }
    return std::string(text.substr(0, keep));
}

std::string TrimBlanks(std::string_view text) { return TrimRightBlanks(TrimLeftBlanks(text)); }

std::string_view TrimAsciiSpace(std::string_view text) {
    constexpr std::string_view kSpace = " \t\r\n";
    const std::size_t first = text.find_first_not_of(kSpace);
    // An all-space text gives an empty view; otherwise the result views text's own bytes.
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(kSpace) + 1 - first);
}

std::string RemoveBlanks(std::string_view text) {
    // The full-width pass runs on the text without half-width spaces, and Replace matches it only
    // at character starts.
    return Replace(Replace(text, " ", ""), kFullWidthSpace, "");
}

bool IsBlank(std::string_view text) { return TrimBlanks(text).empty(); }

std::string Left(std::string_view text, int n) {
    if (n <= 0) return {};
    return std::string(text.substr(0, std::size_t(n)));
}

std::string Right(std::string_view text, int n) {
    if (n <= 0) return {};
    if (std::size_t(n) >= text.size()) return std::string(text);
    return std::string(text.substr(text.size() - std::size_t(n)));
}

std::string Mid(std::string_view text, int start, int n) {
    if (n <= 0) return {};
    std::size_t from = start < 1 ? 0 : std::size_t(start - 1);
    // Mid("abcdef", 2, 3) gives "bcd"; substr clips a count that runs past the end.
    if (from >= text.size()) return {};
    return std::string(text.substr(from, std::size_t(n)));
}

std::string AsciiLower(std::string_view text) {
    std::string out(text);
    for (std::size_t pos = 0; pos < out.size();) {
        std::size_t len = GbkCharLength(out, pos);
        // Only one-byte characters are folded; both bytes of a two-byte character are copied
        // unchanged.
        if (len == 1) out[pos] = FoldAscii(out[pos]);
        pos += len;
    }
    return out;
}

double LeadingNumber(std::string_view text) {
    std::size_t i = 0;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    std::size_t digits = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i, ++digits;
    if (i < text.size() && text[i] == '.') {
        ++i;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i, ++digits;
    }
    if (digits == 0) return 0.0;
    // from_chars ignores the process locale (Qt sets one), unlike strtod.
    std::size_t begin = text[0] == '+' ? 1 : 0;
    double value = 0.0;
    std::from_chars(text.data() + begin, text.data() + i, value);
    return value;
}

std::string NumberText(double value) {
    char buf[64];
    // 13 significant digits in general form, like "%.13g", with trailing zeros dropped: 0.1 + 0.2
    // prints as "0.3".
    auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::general, 13);
    return std::string(buf, res.ptr);
}

}  // namespace velmora::platform
