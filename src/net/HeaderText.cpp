/*
 * Cuts marked pieces out of header text and gathers the cookies an answer set. MergeCookies splits
 * the block with SplitHeaderLines and uses TextBetween twice on each cookie line: once to skip
 * cleared cookies, once to take the name=value pair.
 */
#include "net/HeaderText.h"

#include "platform/Text.h"

namespace velmora::net {

std::string TextBetween(std::string_view text, std::string_view left, std::string_view right) {
    using platform::Find;
    int from = 1;
    if (!left.empty()) {
        const int at = Find(text, left);
        if (at == -1) return {};
        // Positions are 1-based, as Find gives them. In "a=b;c" with left "=" (found at 2), from
        // becomes 3; ";" is then found at 4, giving the one byte "b".
        from = at + int(left.size());
    }
    if (right.empty()) return std::string(text.substr(std::size_t(from - 1)));
    const int to = Find(text, right, from);
    if (to == -1) return {};
    return std::string(text.substr(std::size_t(from - 1), std::size_t(to - from)));
}

std::vector<std::string> SplitHeaderLines(std::string_view text) {
    std::vector<std::string> lines;
    while (!text.empty()) {
        const std::size_t end = text.find("\r\n");
        // end == 0 is an empty line and is skipped. A last line without CR LF is kept whole,
        // because npos takes the rest.
        if (end != 0) lines.emplace_back(text.substr(0, end));
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 2);
    }
    return lines;
}

void MergeCookies(std::string_view headers, std::string& out) {
    constexpr std::string_view kName = "Set-Cookie";
    if (!platform::Contains(headers, kName)) return;
    for (const std::string& line : SplitHeaderLines(headers)) {
        if (!platform::Contains(line, kName)) continue;
        // "Set-Cookie: sid=abc; path=/" adds "sid=abc", while "Set-Cookie: sid=; path=/" adds
        // nothing.
        if (TextBetween(line, "=", ";").empty()) continue;
        if (!out.empty()) out += "; ";
        out += platform::TrimBlanks(TextBetween(line, "Set-Cookie:", ";"));
    }
}

}  // namespace velmora::net
