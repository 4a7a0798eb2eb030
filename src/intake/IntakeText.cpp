/*
 * Small text helpers that work on 1-based positions from the platform search routines and pick
 * values out of pages and addresses.
 */
#include "intake/IntakeText.h"

#include <algorithm>

#include "platform/Gbk.h"
#include "platform/Text.h"

namespace velmora::intake {
namespace {

std::string ExpandQuoteMarker(std::string_view marker) {
    static const std::string kQuoteWord = platform::Gbk("#引号");
    if (!platform::Contains(marker, kQuoteWord)) return std::string(marker);
    return platform::Replace(marker, kQuoteWord, "\"");
}

}  // namespace

std::string PageText(std::string bytes) {
    // The bytes arrive by value, so the buffer is edited in place and returned.
    std::replace(bytes.begin(), bytes.end(), '\0', ' ');
    return bytes;
}

std::string CutBetween(std::string_view text, std::string_view left, std::string_view right) {
    if (text.empty()) return {};
    const std::string l = ExpandQuoteMarker(left);
    const std::string r = ExpandQuoteMarker(right);
    // Positions are 1-based; with an empty left the cut starts at the first byte.
    int start = 1;
    if (!l.empty()) {
        const int at = platform::Find(text, l, 1, true);
        if (at < 0) return {};
        start = at + int(l.size());
    }
    const int end = platform::Find(text, r, start, true);
    if (end < 0) return {};
    // Example: "a<b>x</b>" with "<b>" and "</b>" finds left at 2, so start is 5; right is found at
    // 6, and Mid returns "x".
    return platform::Mid(text, start, end - start);
}

std::string TextAfterLast(std::string_view text, std::string_view marker) {
    const int at = platform::FindLast(text, marker);
    if (at < 0) return {};
    // at - 1 converts the 1-based position for substr; "3/25" with "/" gives at 2 and yields "25".
    return std::string(text.substr(std::size_t(at - 1) + marker.size()));
}

}  // namespace velmora::intake
