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
// UTF-16LE without its byte-order mark; a lone surrogate, a character GBK
// lacks and an odd last byte become "?".
std::string Utf16LeToGbk(std::string_view utf16);

// True when the bytes are well-formed UTF-8 holding at least one character
// beyond ASCII. GBK text with Chinese in it is, in practice, never
// well-formed UTF-8, so this tells a file an editor saved as UTF-8 from
// the program's own GBK.
bool LooksLikeUtf8(std::string_view bytes);

// Shorthand for writing the program's own Chinese literals (kept as UTF-8 in
// the sources) as GBK texts.
inline std::string Gbk(std::string_view utf8) { return Utf8ToGbk(utf8); }

// The text with every byte that does not start a character of code page 936
// replaced by "?": a lead byte without a valid second byte (also at the end),
// a pair the code page does not assign, 0x80 and 0xFF. A valid text comes back
// unchanged, so whoever reads the text as GBK never meets a decoding error.
std::string ValidGbk(std::string_view text);

inline bool IsGbkLeadByte(unsigned char b) { return b >= 0x81 && b <= 0xFE; }

// Length in bytes of the character that starts at `pos`: 2 for a lead byte
// with a byte after it, otherwise 1.
inline std::size_t GbkCharLength(std::string_view text, std::size_t pos) {
    return (IsGbkLeadByte(static_cast<unsigned char>(text[pos])) && pos + 1 < text.size()) ? 2 : 1;
}

}  // namespace velmora::platform
