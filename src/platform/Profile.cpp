#include "platform/Profile.h"

#include <cerrno>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/Files.h"
#include "platform/Gbk.h"
#include "platform/Md5.h"
#include "platform/Text.h"

namespace velmora::platform {
namespace {

using Line = ProfileFile::Line;

std::vector<Line> SplitLines(std::string_view bytes) {
    std::vector<Line> lines;
    std::size_t pos = 0;
    while (pos < bytes.size()) {
        std::size_t nl = bytes.find('\n', pos);
        std::size_t stop = nl == std::string_view::npos ? bytes.size() : nl;
        std::size_t textEnd = (stop > pos && bytes[stop - 1] == '\r') ? stop - 1 : stop;
        lines.push_back({bytes.substr(pos, textEnd - pos),
                         nl == std::string_view::npos ? bytes.size() : nl + 1});
        pos = lines.back().end;
    }
    return lines;
}

std::string_view TrimSpaces(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

char LowerAscii(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool SameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
    return true;
}

// The section name of a "[name]" line.
std::optional<std::string_view> SectionOf(std::string_view line) {
    line = TrimSpaces(line);
    if (line.empty() || line.front() != '[') return std::nullopt;
    std::size_t close = line.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    return TrimSpaces(line.substr(1, close - 1));
}

struct KeyLine {
    std::string_view key;
    std::string_view value;
};

std::optional<KeyLine> KeyOf(std::string_view line) {
    std::string_view trimmed = TrimSpaces(line);
    if (trimmed.empty() || trimmed.front() == ';') return std::nullopt;
    std::size_t eq = line.find('=');
    if (eq == std::string_view::npos) return std::nullopt;
    return KeyLine{TrimSpaces(line.substr(0, eq)), TrimSpaces(line.substr(eq + 1))};
}

// Where the wanted section and key lie in the file.
struct Location {
    int sectionLine = -1;      // index of the "[section]" line
    int lastContentLine = -1;  // last non-blank line of that section
    int keyLine = -1;
};

Location Locate(const std::vector<Line>& lines, std::string_view section, std::string_view key) {
    Location where;
    bool inSection = false;
    for (int i = 0; i < int(lines.size()); ++i) {
        if (auto name = SectionOf(lines[i].text)) {
            if (inSection) break;  // the first matching section is the one used
            inSection = SameName(*name, section);
            if (inSection) where.sectionLine = where.lastContentLine = i;
            continue;
        }
        if (!inSection) continue;
        if (!TrimSpaces(lines[i].text).empty()) where.lastContentLine = i;
        if (where.keyLine < 0) {
            if (auto kv = KeyOf(lines[i].text); kv && SameName(kv->key, key)) where.keyLine = i;
        }
    }
    return where;
}

// The file as GBK text. Other editors save settings files as UTF-8, with or
// without a byte-order mark; those are read as what they are, and a write
// turns the whole file back into GBK.
bool ReadProfileBytes(const std::filesystem::path& path, std::string& bytes) {
    if (!ReadFileBytes(path, bytes)) return false;
    constexpr std::string_view kBom = "\xEF\xBB\xBF";
    if (bytes.starts_with(kBom)) {
        bytes = Utf8ToGbk(std::string_view(bytes).substr(kBom.size()));
    } else if (LooksLikeUtf8(bytes)) {
        bytes = Utf8ToGbk(bytes);
    }
    return true;
}

// The last reading of each file, with what identified its contents then.
struct CachedProfile {
    std::shared_ptr<const ProfileFile> file;
    std::uintmax_t size = 0;
    std::filesystem::file_time_type modified{};
};

std::mutex& CacheMutex() {
    static std::mutex mutex;
    return mutex;
}

std::map<std::string, CachedProfile, std::less<>>& Cache() {
    static std::map<std::string, CachedProfile, std::less<>> cache;
    return cache;
}

void Forget(const std::filesystem::path& path) {
    std::lock_guard lock(CacheMutex());
    auto it = Cache().find(path.native());
    if (it != Cache().end()) Cache().erase(it);
}

}  // namespace

ProfileFile::ProfileFile(const std::filesystem::path& path) {
    if (!ReadProfileBytes(path, bytes_)) return;
    lines_ = SplitLines(bytes_);
    for (std::size_t i = 0; i < lines_.size(); ++i)
        if (auto name = SectionOf(lines_[i].text)) sections_.emplace_back(*name, i);
}

std::shared_ptr<const ProfileFile> LoadProfile(const std::filesystem::path& path) {
    std::error_code sizeError, timeError;
    const auto& native = path;
    const std::uintmax_t size = std::filesystem::file_size(native, sizeError);
    const auto modified = std::filesystem::last_write_time(native, timeError);
    const bool known = !sizeError && !timeError;
    std::lock_guard lock(CacheMutex());
    auto it = Cache().find(path.native());
    if (known && it != Cache().end() && it->second.size == size && it->second.modified == modified)
        return it->second.file;
    auto file = std::make_shared<const ProfileFile>(path);
    if (known) {
        Cache()[path.native()] = {file, size, modified};
    } else if (it != Cache().end()) {
        Cache().erase(it);
    }
    return file;
}

std::string ReadProfileString(const std::filesystem::path& path, std::string_view section,
                              std::string_view key) {
    return LoadProfile(path)->Read(section, key);
}

std::string ProfileFile::Read(std::string_view section, std::string_view key) const {
    // The first section of that name is the one used, and in it the first
    // line with that key (as Locate finds them).
    auto named = std::find_if(sections_.begin(), sections_.end(),
                              [&](const auto& s) { return SameName(s.first, section); });
    if (named == sections_.end()) return {};
    const std::size_t end = named + 1 == sections_.end() ? lines_.size() : (named + 1)->second;
    std::optional<KeyLine> found;
    for (std::size_t i = named->second + 1; i < end && !found; ++i)
        if (auto kv = KeyOf(lines_[i].text); kv && SameName(kv->key, key)) found = kv;
    if (!found) return {};
    std::string_view value = found->value;
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
        value = value.substr(1, value.size() - 2);
    }
    return std::string(value.substr(0, kProfileValueLimit));
}

namespace {

// The file's bytes with `key` in `section` set to `value`.
std::string WithValue(const std::string& bytes, std::string_view section, std::string_view key,
                      std::string_view value) {
    const auto lines = SplitLines(bytes);
    const Location where = Locate(lines, section, key);

    std::string out;
    auto lineStart = [&](int i) { return i == 0 ? std::size_t(0) : lines[std::size_t(i - 1)].end; };
    if (where.keyLine >= 0) {
        const Line& line = lines[std::size_t(where.keyLine)];
        const std::size_t start = lineStart(where.keyLine);
        const std::size_t eq = line.text.find('=');
        // Keep the key as it is spelled in the file and the line's own end.
        out.append(bytes, 0, start);
        out.append(TrimSpaces(line.text.substr(0, eq)));
        out.append("=").append(value);
        out.append(bytes, start + line.text.size(), std::string::npos);
    } else {
        std::string added;
        std::size_t at = bytes.size();
        if (where.sectionLine >= 0) {
            at = lines[std::size_t(where.lastContentLine)].end;
        } else {
            added.append("[").append(section).append("]\r\n");
        }
        added.append(key).append("=").append(value).append("\r\n");
        out.append(bytes, 0, at);
        if (at > 0 && bytes[at - 1] != '\n') out.append("\r\n");
        out.append(added);
        out.append(bytes, at, std::string::npos);
    }
    return out;
}

}  // namespace

bool WriteProfileString(const std::filesystem::path& path, std::string_view section, std::string_view key,
                        std::string_view value) {
    return WriteProfileStrings(path, {{std::string(section), std::string(key), std::string(value)}});
}

bool WriteProfileStrings(const std::filesystem::path& path, const std::vector<ProfileEntry>& entries,
                         WriteFailure* failure) {
    // Read, change and replace are one step within the program: two writers
    // (the window's "保存配置" and a job remembering its folder in the
    // background) must not each put back the file without the other's change.
    static std::mutex writing;
    std::lock_guard lock(writing);
    std::string bytes;
    const bool existed = ReadProfileBytes(path, bytes);
    if (!existed && std::filesystem::exists(path)) {  // unreadable
        if (failure) *failure = {EACCES, WriteFailureText(EACCES)};
        return false;
    }
    for (const ProfileEntry& e : entries) bytes = WithValue(bytes, e.section, e.key, e.value);
    // A write within the same clock tick need not change the modification
    // time; the next reading must see it all the same.
    const bool written = WriteFileBytes(path, bytes, failure);
    Forget(path);
    return written;
}

std::string ProfilePathValue(const std::filesystem::path& path) {
    const std::string gbk = ShownPath(path);
    // What the file's reading would change goes encoded too: blanks around
    // the value are trimmed, one pair of enclosing quotes is dropped, and a
    // line break ends the line.
    const bool readsBack =
        !gbk.empty() && gbk.find_first_of("\r\n") == std::string::npos &&
        gbk.front() != ' ' && gbk.front() != '\t' && gbk.back() != ' ' && gbk.back() != '\t' &&
        !(gbk.size() >= 2 && gbk.front() == '"' && gbk.back() == '"');
    if (gbk.empty() || (PathFitsGbk(path) && readsBack &&
                        !AsciiLower(gbk).starts_with(kProfilePathMarker))) {
        return gbk;
    }
    return std::string(kProfilePathMarker) +
           PercentEncode(path.native(), [](unsigned char c) { return c > 0x20 && c < 0x7F && c != '%'; });
}

std::filesystem::path PathFromProfileValue(std::string_view value) {
    if (!AsciiLower(value.substr(0, kProfilePathMarker.size())).starts_with(kProfilePathMarker)) {
        return PathFromGbk(value);
    }
    auto hex = [](char c) {
        return c >= '0' && c <= '9' ? c - '0'
               : c >= 'A' && c <= 'F' ? c - 'A' + 10
               : c >= 'a' && c <= 'f' ? c - 'a' + 10
                                      : -1;
    };
    std::string bytes;
    for (std::size_t i = kProfilePathMarker.size(); i < value.size(); ++i) {
        if (value[i] == '%' && i + 2 < value.size() && hex(value[i + 1]) >= 0 &&
            hex(value[i + 2]) >= 0) {
            bytes += char(hex(value[i + 1]) * 16 + hex(value[i + 2]));
            i += 2;
        } else {
            bytes += value[i];
        }
    }
    return std::filesystem::path(bytes);
}

}  // namespace velmora::platform
