#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/Files.h"

// Private-profile (INI) files with the semantics the settings file has always
// relied on: section and key names match ignoring ASCII case; a write replaces
// the value in place, or adds the key at the end of its section, or adds the
// section at the end of the file, and leaves every other line byte for byte
// as it was. Texts are GBK; new lines end in CR LF.
namespace velmora::platform {

// Longest value handed back; longer values are cut to this many bytes.
inline constexpr std::size_t kProfileValueLimit = 10239;

// One reading of a settings file: every key is looked up in the same bytes,
// so reading twenty keys costs one pass over the disk, not twenty.
class ProfileFile {
public:
    struct Line {
        std::string_view text;  // without its line end
        std::size_t end = 0;    // offset just after the line end
    };

    ProfileFile() = default;
    // The file's bytes as they are now; a missing file reads as empty.
    explicit ProfileFile(const std::filesystem::path& path);
    ProfileFile(const ProfileFile&) = delete;
    ProfileFile& operator=(const ProfileFile&) = delete;

    // As ReadProfileString.
    std::string Read(std::string_view section, std::string_view key) const;

private:
    std::string bytes_;
    std::vector<Line> lines_;
    // Each "[name]" line: its name and line index, in file order, so a key
    // is looked up in its own section only.
    std::vector<std::pair<std::string_view, std::size_t>> sections_;
};

// The file as last read; read again only when its size or modification time
// changed (or this program wrote it) since then.
std::shared_ptr<const ProfileFile> LoadProfile(const std::filesystem::path& path);

// The value of `key` in `section`, blanks around it removed and one pair of
// enclosing double quotes dropped. Empty when the file, the section or the
// key is missing.
std::string ReadProfileString(const std::filesystem::path& path, std::string_view section,
                              std::string_view key);

// Creates the file when it is missing but never its folder: a write into a
// missing folder (or a read-only file) gives false and changes nothing.
bool WriteProfileString(const std::filesystem::path& path, std::string_view section, std::string_view key,
                        std::string_view value);

// Several values in one write of the file (each applied as
// WriteProfileString would): either all of them reach the file or none.
struct ProfileEntry {
    std::string section;
    std::string key;
    std::string value;
};
bool WriteProfileStrings(const std::filesystem::path& path, const std::vector<ProfileEntry>& entries,
                         WriteFailure* failure = nullptr);

// A path as a settings value. The file is GBK text: a path GBK can hold is
// stored as GBK, so files written by hand or by earlier versions read as
// they are. A path with a character GBK lacks (or bytes that are no UTF-8)
// is stored as a file address, "file://" and the path with every byte
// outside printable ASCII (and "%") percent-encoded: plain ASCII, so no
// editor's or reader's idea of the file's encoding can change it. A path
// whose text itself begins with "file://", or that the reading of the file
// would change (blanks at either end, enclosing quotes, a line break), is
// stored that way too, so every value reads back as the path it was
// written from.
inline constexpr std::string_view kProfilePathMarker = "file://";
std::string ProfilePathValue(const std::filesystem::path& path);
std::filesystem::path PathFromProfileValue(std::string_view value);

}  // namespace velmora::platform
