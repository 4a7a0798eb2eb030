/*
 * Exercises the settings-file reader and writer on real files kept in a temporary folder for each
 * test. ReadProfileString finds a section and key whatever their case and returns empty for
 * anything missing. WriteProfileString edits the file in place, keeping other lines, their line
 * ends and the key's spelling, and fails rather than create folders. LoadProfile hands out a
 * shared parsed snapshot that is reused until the program writes the file or its size changes,
 * while snapshots already handed out keep their old values.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/Files.h"
#include "platform/Gbk.h"
#include "platform/Profile.h"

using namespace velmora::platform;

namespace {

// Gives each test its own folder, named from the run's random seed and the test name, so tests do
// not share files.
class ProfileTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = std::filesystem::temp_directory_path() /
               ("velmora-profile-" +
                std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clears leftovers of an earlier run with the same seed and name before the folder is made
        // again.
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
        // The file itself is not created here: tests that need it begin with Put, and the others
        // depend on it being absent.
        path_ = dir_ / "options.ini";
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    // An ASSERT inside a helper only returns from the helper on failure; the calling test goes on
    // running.
    void Put(const std::string& bytes) { ASSERT_TRUE(WriteFileBytes(path_, bytes)); }
    // The read result is ignored, so an unreadable or missing file shows as empty content.
    std::string Content() {
        std::string bytes;
        ReadFileBytes(path_, bytes);
        return bytes;
    }

    std::filesystem::path dir_;
    std::filesystem::path path_;
};

TEST_F(ProfileTest, ReadsIgnoringCaseOfSectionAndKey) {
    // Blanks around key and value are dropped, so 'TYPE = 4 ' reads as "4", and the same key in
    // another section stays apart.
    Put("; comment\r\n[Save]\r\nTYPE = 4 \r\n[other]\r\ntype=9\r\n");
    EXPECT_EQ(ReadProfileString(path_, "SAVE", "type"), "4");
    EXPECT_EQ(ReadProfileString(path_, "save", "Type"), "4");
    EXPECT_EQ(ReadProfileString(path_, "OTHER", "TYPE"), "9");
    EXPECT_EQ(ReadProfileString(path_, "SAVE", "missing"), "");
    EXPECT_EQ(ReadProfileString(path_, "missing", "type"), "");
}

TEST_F(ProfileTest, MissingFileOrFolderReadsEmpty) {
    EXPECT_EQ(ReadProfileString(path_, "SAVE", "type"), "");
    // Neither a missing file nor a missing folder is an error for reading; both give the same
    // empty value as a missing key.
    const std::filesystem::path inMissingFolder = dir_ / "nope" / "options.ini";
    EXPECT_EQ(ReadProfileString(inMissingFolder, "SAVE", "type"), "");
}

TEST_F(ProfileTest, WriteIntoMissingFolderFailsAndCreatesNothing) {
    const auto folder = dir_ / "nope";
    // The writer must not create folders on its way: the call fails and "nope" is still absent
    // afterwards.
    EXPECT_FALSE(WriteProfileString(folder / "options.ini", "SAVE", "type", "4"));
    EXPECT_FALSE(std::filesystem::exists(folder));
}

TEST_F(ProfileTest, FirstWriteCreatesFileWithCrLf) {
    EXPECT_TRUE(WriteProfileString(path_, "SAVE", "type", "4"));
    // A new file gets the section header and the key line, each ended with CR LF.
    EXPECT_EQ(Content(), "[SAVE]\r\ntype=4\r\n");
}

TEST_F(ProfileTest, WritesReplaceInPlaceAppendToSectionOrAddSection) {
    // Mixes CR LF lines with bare LF lines, a comment and blank lines, so each case shows which
    // bytes the writer leaves as they were.
    const std::string original =
        "; keep me\r\n[DL_PIC]\r\ndownload = old\r\n\r\n[PR_INFO]\nprice=1\n\n";
    struct Case {
        const char* section;
        const char* key;
        const char* value;
        std::string expected;
    };
    const Case cases[] = {
        // The key keeps its spelling and place; the line keeps its own end.
        {"dl_pic", "DOWNLOAD", "new",
         "; keep me\r\n[DL_PIC]\r\ndownload=new\r\n\r\n[PR_INFO]\nprice=1\n\n"},
        // A new key goes after the section's last non-blank line.
        {"DL_PIC", "fall", "3",
         "; keep me\r\n[DL_PIC]\r\ndownload = old\r\nfall=3\r\n\r\n[PR_INFO]\nprice=1\n\n"},
        {"PR_INFO", "num", "7",
         "; keep me\r\n[DL_PIC]\r\ndownload = old\r\n\r\n[PR_INFO]\nprice=1\nnum=7\r\n\n"},
        // A new section goes at the end of the file.
        {"SAVE", "type", "5",
         "; keep me\r\n[DL_PIC]\r\ndownload = "
         "old\r\n\r\n[PR_INFO]\nprice=1\n\n[SAVE]\r\ntype=5\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.section) + "/" + c.key);
        // Each case starts again from the same original file, so the expectations do not build on
        // one another.
        Put(original);
        EXPECT_TRUE(WriteProfileString(path_, c.section, c.key, c.value));
        EXPECT_EQ(Content(), c.expected);
        // Reading back confirms the value is found under the section and key whatever case was
        // used for writing.
        EXPECT_EQ(ReadProfileString(path_, c.section, c.key), c.value);
    }
}

TEST_F(ProfileTest, AddsLineEndBeforeAppendingToUnterminatedFile) {
    // The file ends right after "x=1" with no line break, so CR LF must go in before the new
    // section; without it "[B]" would join that line.
    Put("[A]\r\nx=1");
    EXPECT_TRUE(WriteProfileString(path_, "B", "y", "2"));
    EXPECT_EQ(Content(), "[A]\r\nx=1\r\n[B]\r\ny=2\r\n");
}

TEST_F(ProfileTest, KeepsGbkBytesAndCutsLongValues) {
    const std::string value = Gbk("真的替换文字");
    // GBK bytes go through writing and reading unchanged.
    EXPECT_TRUE(WriteProfileString(path_, "REPLACE", "to3", value));
    EXPECT_EQ(ReadProfileString(path_, "REPLACE", "to3"), value);

    // A value 50 bytes past kProfileValueLimit reads back at exactly the limit's length.
    const std::string longValue(kProfileValueLimit + 50, 'x');
    EXPECT_TRUE(WriteProfileString(path_, "REPLACE", "1", longValue));
    EXPECT_EQ(ReadProfileString(path_, "REPLACE", "1").size(), kProfileValueLimit);
}

TEST_F(ProfileTest, DropsOnePairOfEnclosingQuotes) {
    // Quotes go only when the value both starts and ends with one; a lone opening quote stays part
    // of the value.
    Put("[A]\r\nq=\"a b\"\r\nhalf=\"x\r\n");
    EXPECT_EQ(ReadProfileString(path_, "A", "q"), "a b");
    EXPECT_EQ(ReadProfileString(path_, "A", "half"), "\"x");
}

TEST_F(ProfileTest, WriteToUnwritablePathFails) {
    // A folder where the file should be stands for any file that cannot be
    // replaced (root ignores read-only permissions).
    std::filesystem::create_directories(path_);
    // Writing where a folder stands fails, and reading there gives empty rather than an error.
    EXPECT_FALSE(WriteProfileString(path_, "A", "x", "2"));
    EXPECT_EQ(ReadProfileString(path_, "A", "x"), "");
}

}  // namespace

namespace {

// The same pointer coming back from LoadProfile shows the file was not parsed again.
TEST(ProfileFileTest, ReadOnceAndAgainOnlyAfterAChange) {
    const auto path = std::filesystem::temp_directory_path() /
                      ("velmora-profile-" + std::to_string(::getpid()) + ".ini");
    const std::string file = path.string();
    { std::ofstream(path, std::ios::binary) << "[A]\r\nx=1\r\ny=\"two\"\r\n[b]\r\nX=3\r\n"; }
    const auto first = velmora::platform::LoadProfile(file);
    EXPECT_EQ(first->Read("a", "X"), "1");
    EXPECT_EQ(first->Read("A", "y"), "two");
    EXPECT_EQ(first->Read("B", "x"), "3");
    EXPECT_EQ(first->Read("C", "x"), "");
    EXPECT_EQ(velmora::platform::LoadProfile(file), first) << "unchanged: not read again";

    // Written by the program: read again, even within the same clock tick.
    ASSERT_TRUE(velmora::platform::WriteProfileString(file, "A", "x", "9"));
    const auto second = velmora::platform::LoadProfile(file);
    // A write by the program forces a new snapshot even when the file's time stamp has not moved.
    EXPECT_NE(second, first);
    EXPECT_EQ(second->Read("A", "x"), "9");
    EXPECT_EQ(first->Read("A", "x"), "1") << "an earlier reading stays as it was";

    // Changed by someone else (another size): read again.
    { std::ofstream(path, std::ios::binary) << "[A]\r\nx=10\r\n"; }
    // Another writer gave the file a different size, which is enough to force a new reading.
    EXPECT_EQ(velmora::platform::LoadProfile(file)->Read("A", "x"), "10");

    std::filesystem::remove(path);
    // Once the file is gone, loading gives an empty profile rather than the last snapshot.
    EXPECT_EQ(velmora::platform::LoadProfile(file)->Read("A", "x"), "");
    EXPECT_EQ(velmora::platform::ReadProfileString(file, "A", "x"), "");
}

}  // namespace
