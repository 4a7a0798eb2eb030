#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/Files.h"
#include "platform/Gbk.h"
#include "platform/Profile.h"

using namespace velmora::platform;

namespace {

struct PathCase {
    std::string native;  // the bytes the system gave
    std::string shown;   // UTF-8 of the GBK text a log line shows
    bool fitsGbk;
};

const std::vector<PathCase>& Cases() {
    static const std::vector<PathCase> cases = {
        {"/home/u/pkg.csv", "/home/u/pkg.csv", true},
        {"/tmp/淺表/宝贝 2013.csv", "/tmp/淺表/宝贝 2013.csv", true},
        {"/home/jörg/options/options.ini", "/home/j?rg/options/options.ini", false},
        {"/tmp/한글/목록.txt", "/tmp/?" "?/?" "?.txt", false},
        {"/tmp/list😀.txt", "/tmp/list?.txt", false},
        // A Linux name may hold any byte, UTF-8 or not.
        {std::string("/tmp/raw\xFF/x.csv"), "/tmp/raw?/x.csv", false},
        // A GBK text that happens to start like the settings file's marker,
        // and a "%" that must not be read as an escape.
        {"file://名/x%41.csv", "file://名/x%41.csv", true},
        // What the settings file's reading would change: blanks at either
        // end, enclosing quotes, a line break.
        {"/tmp/end ", "/tmp/end ", true},
        {"\"/tmp/q\"", "\"/tmp/q\"", true},
        {"/tmp/a\nb", "/tmp/a\nb", true},
    };
    return cases;
}

TEST(Paths, ShownInGbkTextWithQuestionMarksAndOnTheTerminalAsGiven) {
    for (const PathCase& c : Cases()) {
        SCOPED_TRACE(c.native);
        const std::filesystem::path path(c.native);
        EXPECT_EQ(ShownPath(path), Gbk(c.shown));
        EXPECT_EQ(TerminalPath(path), c.native);
        EXPECT_EQ(PathFitsGbk(path), c.fitsGbk);
    }
}

TEST(Paths, SettingsValuesReadBackAsThePathTheyWereWrittenFrom) {
    const std::filesystem::path file =
        std::filesystem::temp_directory_path() / "velmora-path-values.ini";
    ASSERT_TRUE(WriteFileBytes(file, ""));
    for (const PathCase& c : Cases()) {
        SCOPED_TRACE(c.native);
        const std::filesystem::path path(c.native);
        const std::string value = ProfilePathValue(path);
        EXPECT_EQ(PathFromProfileValue(value), path);
        // And so through the file.
        ASSERT_TRUE(WriteProfileString(file, "SAVE", "folder", value));
        EXPECT_EQ(PathFromProfileValue(ReadProfileString(file, "SAVE", "folder")), path);
        // What GBK holds is stored as plain GBK, as files of earlier
        // versions hold it; the rest carries the marker.
        const bool plain = c.fitsGbk && !c.native.starts_with(kProfilePathMarker) &&
                           !c.native.ends_with(' ') && !c.native.starts_with('"') &&
                           c.native.find('\n') == std::string::npos;
        EXPECT_EQ(value == Gbk(c.native), plain);
        EXPECT_EQ(value.starts_with(kProfilePathMarker), !plain);
        // Plain ASCII: whatever encoding the file is taken for.
        if (!plain) {
            EXPECT_TRUE(std::all_of(value.begin(), value.end(),
                                    [](char ch) { return ch > 0x20 && ch < 0x7F; }))
                << value;
        }
    }
    // A value an earlier version (or a person) wrote in GBK.
    EXPECT_EQ(PathFromProfileValue(Gbk("/数据/包")), std::filesystem::path("/数据/包"));
    std::filesystem::remove(file);
}

TEST(Paths, FilesAreWrittenAndReadUnderTheGivenName) {
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / "velmora-paths-jörg";
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    const std::string name = "list😀 한.txt";
    const std::filesystem::path path = folder / name;
    ASSERT_TRUE(WriteFileBytes(path, "bytes"));
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.push_back(entry.path().filename().native());
    }
    EXPECT_EQ(names, std::vector<std::string>{name});
    std::string bytes;
    EXPECT_TRUE(ReadFileBytes(path, bytes));
    EXPECT_EQ(bytes, "bytes");
    std::filesystem::remove_all(folder);
}

}  // namespace
