#pragma once

#include <iconv.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "copyjob/CopySettings.h"
#include "copyjob/JobGate.h"
#include "platform/Clock.h"
#include "platform/Gbk.h"

namespace velmora::copyjob::testing {

// An item answer made of path -> text and path -> child count entries.
class FakeAnswer final : public FieldReader {
public:
    std::map<std::string, std::string, std::less<>> texts;
    std::map<std::string, int, std::less<>> counts;

    std::string GetText(std::string_view path) const override {
        auto it = texts.find(path);
        return it == texts.end() ? "" : it->second;
    }
    int ChildCount(std::string_view path) const override {
        auto it = counts.find(path);
        return it == counts.end() ? 0 : it->second;
    }
    void Item(const std::string& field, const std::string& text) {
        texts["item_get_response/item/" + field] = text;
    }
    // Appends a child of a list ("skus", "item_imgs", "prop_imgs").
    void AddChild(const std::string& list, const std::map<std::string, std::string>& fields) {
        std::string base = "item_get_response/item/" + list;
        int n = ++counts[base];
        for (const auto& [name, text] : fields) {
            texts[base + "/@" + std::to_string(n) + "/" + name] = text;
        }
    }
};

// Collects the lines a gate lets through, from any thread.
class LineRecorder {
public:
    JobGate::Sink Sink() {
        return [this](std::string_view line) {
            std::lock_guard lock(mutex_);
            lines_.emplace_back(line);
        };
    }
    std::vector<std::string> Lines() const {
        std::lock_guard lock(mutex_);
        return lines_;
    }
    void Clear() {
        std::lock_guard lock(mutex_);
        lines_.clear();
    }
    // The lines as UTF-8 without the pinned time stamp.
    std::vector<std::string> Messages(const std::string& stamp) const {
        std::vector<std::string> out;
        for (const std::string& line : Lines()) {
            std::string m =
                line.rfind(stamp, 0) == 0 ? line.substr(stamp.size()) : "<unstamped>" + line;
            out.push_back(platform::GbkToUtf8(m));
        }
        return out;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
};

// Pins the clock for the test's life.
class PinnedClock {
public:
    PinnedClock() { platform::Clock::Pin(kMoment); }
    ~PinnedClock() { platform::Clock::Release(); }
    // DateTimeText of the pinned moment, GBK.
    static std::string Stamp() { return platform::DateTimeText(kMoment); }
    static constexpr platform::LocalTime kMoment{2013, 12, 4, 9, 5, 7, 123};
};

// A fresh folder below the system's temporary folder, removed afterwards.
class TempFolder {
public:
    TempFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "copyjob-XXXXXX").string();
        path_ = ::mkdtemp(pattern.data());
    }
    ~TempFolder() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    const std::filesystem::path& Path() const { return path_; }
    std::string Str() const { return path_.string(); }

private:
    std::filesystem::path path_;
};

inline std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

inline void WriteFile(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// A CSV reader after RFC 4180: fields separated by ",", records by CR LF,
// a field in double quotes may hold anything with its quotes doubled. False
// when the text breaks the rules (a quote inside an unquoted field, text
// after a closing quote, a quote left open, a CR alone outside quotes).
inline bool ReadCsv(const std::string& text, std::vector<std::vector<std::string>>& rows) {
    rows.clear();
    std::vector<std::string> row;
    std::string field;
    bool quoted = false;  // the current field began with a quote
    bool open = false;    // inside the quotes
    bool closed = false;  // the field's closing quote has been read
    auto endField = [&] {
        row.push_back(std::move(field));
        field.clear();
        quoted = open = closed = false;
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (open) {
            if (c != '"') {
                field += c;
            } else if (i + 1 < text.size() && text[i + 1] == '"') {
                field += '"';
                ++i;
            } else {
                open = false;
                closed = true;
            }
        } else if (c == ',') {
            endField();
        } else if (c == '\r' || c == '\n') {
            if (c == '\r' && (i + 1 >= text.size() || text[i + 1] != '\n')) return false;
            if (c == '\r') ++i;
            endField();
            rows.push_back(std::move(row));
            row.clear();
        } else if (closed) {
            return false;
        } else if (c == '"') {
            if (quoted || !field.empty()) return false;
            quoted = open = true;
        } else {
            field += c;
        }
    }
    if (open) return false;
    if (!field.empty() || !row.empty() || quoted) {
        endField();
        rows.push_back(std::move(row));
    }
    return true;
}

// Strict code page 936 decoding: false on any byte sequence it does not
// assign (no substitution).
inline bool DecodesAsGbk(const std::string& bytes) {
    iconv_t cd = iconv_open("UTF-8", "CP936");
    if (cd == reinterpret_cast<iconv_t>(-1)) return false;
    std::string in = bytes;
    std::string out(in.size() * 3 + 16, '\0');
    char* src = in.data();
    char* dst = out.data();
    std::size_t srcLeft = in.size(), dstLeft = out.size();
    bool ok = iconv(cd, &src, &srcLeft, &dst, &dstLeft) != static_cast<std::size_t>(-1) &&
              srcLeft == 0;
    iconv_close(cd);
    return ok;
}

// The file names (without ".tbi") a record's picture list names, in order.
inline std::vector<std::string> PictureNames(const std::string& pictures) {
    std::vector<std::string> names;
    for (std::size_t pos = 0; pos < pictures.size();) {
        std::size_t end = pictures.find("|;", pos);
        if (end == std::string::npos) end = pictures.size();
        names.push_back(pictures.substr(pos, pictures.find(':', pos) - pos));
        pos = end + 2;
    }
    return names;
}

// A main or sale-property picture name: 32 lower-case hexadecimal digits.
inline bool IsPictureName(const std::string& name) {
    return name.size() == 32 &&
           name.find_first_not_of("0123456789abcdef") == std::string::npos;
}

}  // namespace velmora::copyjob::testing
