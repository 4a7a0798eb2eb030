#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Texts inside the engine are GBK (code page 936) byte strings. These helpers
// convert at the edges and walk GBK texts character by character.
namespace velmora::platform {

// Conversions never fail: a byte sequence that cannot be converted becomes a
// substitute (U+FFFD towards UTF-8, "?" towards GBK) and conversion goes on.
std::string GbkToUtf8(std::string_view gbk);
std::string Utf8ToGbk(std::string_view utf8);

// Shorthand for writing the program's own Chinese literals (kept as UTF-8 in
// the sources) as GBK texts.
inline std::string Gbk(std::string_view utf8) { return Utf8ToGbk(utf8); }

inline bool IsGbkLeadByte(unsigned char b) { return b >= 0x81 && b <= 0xFE; }

// Length in bytes of the character that starts at `pos`: 2 for a lead byte
// with a byte after it, otherwise 1.
inline std::size_t GbkCharLength(std::string_view text, std::size_t pos) {
    return (IsGbkLeadByte(static_cast<unsigned char>(text[pos])) && pos + 1 < text.size()) ? 2 : 1;
}

}  // namespace velmora::platform
