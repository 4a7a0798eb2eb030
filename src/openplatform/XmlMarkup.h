#pragma once

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "openplatform/XmlTree.h"

// The byte-level rules of the markup that reading a document, resolving
// paths and editing attribute lists share.
namespace velmora::openplatform::markup {

inline constexpr std::string_view kCdataOpen = "<![CDATA[";
inline constexpr std::string_view kCdataClose = "]]>";

inline bool IsBlankByte(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// True when StripBlanks would leave nothing.
inline bool IsAllBlank(std::string_view bytes) {
    return std::all_of(bytes.begin(), bytes.end(), IsBlankByte);
}

// Texts end at their first zero byte; raw bytes become text through here.
inline std::string_view TextView(std::string_view bytes) {
    return bytes.substr(0, std::min(bytes.find('\0'), bytes.size()));
}

inline std::string AsText(std::string_view bytes) {
    return std::string(TextView(bytes));
}

inline std::string WithoutQuotes(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (char c : bytes)
        if (c != '"') out += c;
    return out;
}

// A non-empty run of decimal digits that fits an int; nullopt otherwise, so
// that "@", "@x" and "@99999999999" never name an element by accident.
std::optional<int> ReadNumber(std::string_view digits);

// Joins "name = value" into "name=value": blanks of each kind beside "=" go,
// one kind after the other, quoted values included.
std::string JoinEquals(std::string_view tag);

// Cuts at every `separator` outside double quotes; the rest behind the last
// cut is always the last part.
void SplitQuoted(std::string_view bytes, char separator, std::vector<std::string_view>& out);

// Attribute text for EditAttributeList: name=value pairs separated by blanks,
// read like the attributes of a start tag. A bare word is a name with an
// empty value, so that "-" can take a plain list of names.
std::vector<XmlAttribute> ParseAttributeText(std::string_view text);

}  // namespace velmora::openplatform::markup
