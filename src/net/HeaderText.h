#pragma once

#include <string>
#include <string_view>
#include <vector>

// Header texts: lines ending in CR LF, as a caller hands them over and as an
// answer's header block comes. Searches are case-sensitive and count bytes.
namespace velmora::net {

// The text after the first `left` up to the first `right` after it; with
// `right` empty everything after `left`; with `left` empty everything before
// the first `right`. Empty when a marker that is looked for does not occur.
std::string TextBetween(std::string_view text, std::string_view left, std::string_view right);

// Appends the name=value pair of every "Set-Cookie" line of the header block
// to `out`, joined by "; ", in header order: a cookie being cleared (nothing
// between its "=" and its ";") or one without a ";" after the "=" adds
// nothing, and a name set twice is appended twice. A line that spells the
// name in another case is not a cookie line.
void MergeCookies(std::string_view headers, std::string& out);

// The lines of a header text without their line ends; empty lines left out.
std::vector<std::string> SplitHeaderLines(std::string_view text);

}  // namespace velmora::net
