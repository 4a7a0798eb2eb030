/*
 * Cuts a marked piece out of text and collects the name=value pairs of an answer's Set-Cookie
 * lines. It walks the header block line by line and uses TextBetween to pick out each pair.
 */
#include "net/TextBetween.h"

#include "platform/Text.h"

namespace velmora::net {

std::string TextBetween(std::string_view text, std::string_view left, std::string_view right) {
    std::size_t from = 0;
    if (!left.empty()) {
        int at = platform::Find(text, left);
        if (at == -1) return {};
        // from is 0-based, just past the marker. In "a=b;c" "=" is found at 2, so from is 2 and
        // the search for ";" starts at 1-based position 3.
        from = std::size_t(at - 1) + left.size();
    }
    if (right.empty()) return std::string(text.substr(from));
    int end = platform::Find(text, right, int(from) + 1);
    if (end == -1) return {};
    // With ";" found at 4 this is substr(2, 1), the byte "b".
    return std::string(text.substr(from, std::size_t(end - 1) - from));
}

void MergeCookies(std::string_view headerBlock, std::string& out) {
    if (!platform::Contains(headerBlock, "Set-Cookie")) return;
    std::size_t pos = 0;
    while (pos <= headerBlock.size()) {
        std::size_t end = headerBlock.find("\r\n", pos);
        std::string_view line = headerBlock.substr(
            pos, end == std::string_view::npos ? std::string_view::npos : end - pos);
        if (platform::Contains(line, "Set-Cookie") && !TextBetween(line, "=", ";").empty()) {
            if (!out.empty()) out += "; ";
            out += platform::TrimBlanks(TextBetween(line, "Set-Cookie:", ";"));
        }
        // A block without a final CR LF still has its last line checked before the loop stops.
        if (end == std::string_view::npos) break;
        pos = end + 2;
    }
}

}  // namespace velmora::net
