#pragma once

#include <string>
#include <string_view>

namespace velmora::net {

// The text after the first `left` up to the first `right` that follows it.
// An empty `right` takes the rest, an empty `left` everything before the
// first `right`; empty when a marker is missing. Case-sensitive, in bytes.
std::string TextBetween(std::string_view text, std::string_view left, std::string_view right);

// Appends the name=value pair of every "Set-Cookie" line of a raw header
// block to `out`, joined by "; ". A cookie being cleared (nothing between its
// "=" and ";") or a line without ";" after the "=" adds nothing.
void MergeCookies(std::string_view headerBlock, std::string& out);

}  // namespace velmora::net
