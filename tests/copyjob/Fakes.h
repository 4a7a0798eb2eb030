#pragma once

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

}  // namespace velmora::copyjob::testing
