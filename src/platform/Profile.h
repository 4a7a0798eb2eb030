#pragma once

#include <string>
#include <string_view>

// Private-profile (INI) files with the semantics the settings file has always
// relied on: section and key names match ignoring ASCII case; a write replaces
// the value in place, or adds the key at the end of its section, or adds the
// section at the end of the file, and leaves every other line byte for byte
// as it was. Texts are GBK; new lines end in CR LF.
namespace velmora::platform {

// Longest value handed back; longer values are cut to this many bytes.
inline constexpr std::size_t kProfileValueLimit = 10239;

// The value of `key` in `section`, blanks around it removed and one pair of
// enclosing double quotes dropped. Empty when the file, the section or the
// key is missing.
std::string ReadProfileString(std::string_view path, std::string_view section,
                              std::string_view key);

// Creates the file when it is missing but never its folder: a write into a
// missing folder (or a read-only file) gives false and changes nothing.
bool WriteProfileString(std::string_view path, std::string_view section, std::string_view key,
                        std::string_view value);

}  // namespace velmora::platform
