#pragma once

#include <string>
#include <string_view>

// The small text routines the address recognition and the listing crawler
// pick values out of pages and addresses with. Texts are GBK bytes.
namespace velmora::intake {

// A fetched page as text: every NUL byte becomes a blank, so the searches
// below see the whole page and not just what comes before the first NUL.
std::string PageText(std::string bytes);

// The text between the first `left` and the first `right` after it, both
// found ignoring (ASCII) case; empty when either is missing. "#引号" inside a
// marker stands for a double quote, so markers holding quotes can be written
// without escapes. An empty `left` counts as found at the start of a
// non-empty text.
std::string CutBetween(std::string_view text, std::string_view left, std::string_view right);

// The text after the last `marker`; empty when the marker does not occur.
std::string TextAfterLast(std::string_view text, std::string_view marker);

}  // namespace velmora::intake
