/*
 * Tests LoadSettings and SaveSettings on options.ini. Some values fill the Settings fields of the
 * page, while the fail mode and package format also go into AppState as picFailMode and
 * packageFormat. The tests cover the exact text a tick needs, replacement pairs stored crossed,
 * what a save with no fail mode leaves untouched, a failed write, and files saved as UTF-8. The
 * fixture writes GBK text into an options folder of a fresh TestDir, and Value reads one key back
 * through the profile reader.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "TestDir.h"
#include "app/AppState.h"
#include "app/SettingsFile.h"
#include "platform/Files.h"
#include "platform/Gbk.h"
#include "platform/Profile.h"

using namespace velmora::app;
using velmora::platform::Gbk;
using velmora::platform::ReadProfileString;
using velmora::platform::WriteFileBytes;

namespace {

class SettingsFileTest : public ::testing::Test {
protected:
    // The options folder is created only by PutFile, so a test that never calls it can check that
    // SaveSettings creates the folder itself.
    std::string Options() const { return dir_.File("options") + "/options.ini"; }
    void PutFile(const std::string& text) {
        std::filesystem::create_directories(dir_.Native() / "options");
        ASSERT_TRUE(WriteFileBytes(Options(), Gbk(text)));
    }
    std::string Value(const char* section, const char* key) {
        return ReadProfileString(Options(), section, key);
    }

    TestDir dir_;
    AppState state_;
};

// With only type=4 present, every tick is clear and every text field empty. The fail mode falls
// back to page index 2, which is mode 3, and format 4 is both ticked and set in the state.
TEST_F(SettingsFileTest, OnlyTypeFourGivesEmptyPageAndFormatFour) {
    PutFile("[SAVE]\r\ntype=4\r\n");
    Settings s;
    LoadSettings(Options(), s, state_);
    EXPECT_FALSE(s.downloadPictures || s.taobaoOnly || s.adjustPrice || s.uniformStock);
    EXPECT_FALSE(s.taobaoOnlyEnabled);
    EXPECT_EQ(s.failModeIndex, 2);
    EXPECT_EQ(state_.picFailMode, 3);
    EXPECT_EQ(s.price, "");
    EXPECT_EQ(s.priceDecimals, "");
    EXPECT_EQ(s.stock, "");
    EXPECT_EQ(s.find, (std::array<std::string, 3>{}));
    EXPECT_EQ(s.replaceWith, (std::array<std::string, 3>{}));
    EXPECT_TRUE(s.format4);
    EXPECT_EQ(state_.packageFormat, 4);
}

// A missing file reads like an empty one: fail mode 3 and package format 5, not 4.
TEST_F(SettingsFileTest, MissingFileGivesDefaultsOfAnEmptyFile) {
    Settings s;
    LoadSettings(Options(), s, state_);
    EXPECT_FALSE(s.downloadPictures);
    EXPECT_EQ(s.failModeIndex, 2);
    EXPECT_EQ(state_.picFailMode, 3);
    EXPECT_EQ(s.price, "");
    EXPECT_FALSE(s.format4);
    EXPECT_EQ(state_.packageFormat, 5);
}

// Only the exact GBK text "真", as PutFile encodes it, ticks a box; "true", "TRUE", "1", "假" and an
// empty value all leave it clear.
TEST_F(SettingsFileTest, CheckBoxesNeedExactlyTrueText) {
    struct Case {
        const char* value;
        bool checked;
    };
    const Case cases[] = {{"真", true}, {"true", false}, {"TRUE", false},
                          {"1", false}, {"假", false},   {"", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        PutFile(std::string("[DL_PIC]\r\ndownload=") + c.value + "\r\ntaobao_only=" + c.value +
                "\r\n[PR_INFO]\r\np_type=" + c.value + "\r\nn_type=" + c.value + "\r\n");
        Settings s;
        LoadSettings(Options(), s, state_);
        EXPECT_EQ(s.downloadPictures, c.checked);
        EXPECT_EQ(s.taobaoOnly, c.checked);
        EXPECT_EQ(s.adjustPrice, c.checked);
        EXPECT_EQ(s.uniformStock, c.checked);
        EXPECT_EQ(s.taobaoOnlyEnabled, c.checked);
    }
}

// A value n from 1 to 3 gives page index n - 1 and mode n. An empty fall reads as 3, while "01" is
// unknown because the match is on exact text. Each case takes a fresh AppState so that 0 is where
// the mode starts.
TEST_F(SettingsFileTest, FailModeValues) {
    struct Case {
        const char* fall;
        int index;
        int mode;
    };
    // The page starts on its form selection (-1) and PicFailMode on 0; an
    // unknown value leaves both.
    const Case cases[] = {{"1", 0, 1}, {"2", 1, 2},  {"3", 2, 3},
                          {"", 2, 3},  {"7", -1, 0}, {"01", -1, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fall);
        PutFile(std::string("[DL_PIC]\r\nfall=") + c.fall + "\r\n");
        AppState state;
        Settings s;
        LoadSettings(Options(), s, state);
        EXPECT_EQ(s.failModeIndex, c.index);
        EXPECT_EQ(state.picFailMode, c.mode);
    }
}

// The first pair goes under keys 1 and to1; the other two are stored crossed. find[1] goes under 2
// with its replacement under to3, and find[2] goes under 3 with its replacement under to2. Loading
// undoes the crossing, so both arrays come back unchanged.
TEST_F(SettingsFileTest, ReplacementTargetsAreStoredCrossed) {
    Settings s;
    s.failModeIndex = 0;
    s.find = {Gbk("甲"), "A", "C"};
    s.replaceWith = {Gbk("乙"), "B", "D"};
    ASSERT_EQ(SaveSettings(Options(), s, state_), SaveOutcome::Saved);
    EXPECT_EQ(Value("REPLACE", "2"), "A");
    EXPECT_EQ(Value("REPLACE", "to3"), "B");
    EXPECT_EQ(Value("REPLACE", "3"), "C");
    EXPECT_EQ(Value("REPLACE", "to2"), "D");
    EXPECT_EQ(Value("REPLACE", "to1"), Gbk("乙"));

    Settings loaded;
    LoadSettings(Options(), loaded, state_);
    EXPECT_EQ(loaded.find, s.find);
    EXPECT_EQ(loaded.replaceWith, s.replaceWith);
}

// SaveSettings creates the options folder, writes ticks as GBK "真"/"假", and writes fail mode index
// 1 as "2". As it saves, it sets picFailMode 2 and packageFormat 4 in the state.
TEST_F(SettingsFileTest, SaveCreatesOptionsFolderAndRoundTrips) {
    ASSERT_FALSE(std::filesystem::exists(dir_.Native() / "options"));
    Settings s;
    s.downloadPictures = true;
    s.taobaoOnly = true;
    s.uniformStock = true;
    s.failModeIndex = 1;
    s.price = "abc";  // never validated
    s.priceDecimals = "2";
    s.stock = "";
    s.format4 = true;
    ASSERT_EQ(SaveSettings(Options(), s, state_), SaveOutcome::Saved);
    EXPECT_EQ(state_.picFailMode, 2);
    EXPECT_EQ(state_.packageFormat, 4);
    EXPECT_EQ(Value("DL_PIC", "download"), Gbk("真"));
    EXPECT_EQ(Value("PR_INFO", "p_type"), Gbk("假"));
    EXPECT_EQ(Value("DL_PIC", "fall"), "2");
    EXPECT_EQ(Value("SAVE", "type"), "4");

    Settings loaded;
    LoadSettings(Options(), loaded, state_);
    // Comparing whole Settings shows that every field, the unvalidated price text included, comes
    // back as it was saved.
    EXPECT_EQ(loaded, s);
}

// With no fail mode chosen, the save writes the DL_PIC and PR_INFO ticks and then stops with
// NoFailMode. fall, price, num, the replacements and type keep the file's old values, and
// packageFormat stays 4 even though format4 is false.
TEST_F(SettingsFileTest, SaveWithoutFailModeStopsAfterCheckBoxes) {
    PutFile(
        "[DL_PIC]\r\ndownload=假\r\nfall=1\r\n[PR_INFO]\r\nprice=50\r\nnum=9\r\n"
        "[REPLACE]\r\n1=x\r\n[SAVE]\r\ntype=4\r\n");
    state_.picFailMode = 1;
    state_.packageFormat = 4;
    Settings s;
    s.downloadPictures = true;
    s.failModeIndex = -1;
    s.price = "70";
    s.find[0] = "y";
    s.format4 = false;
    EXPECT_EQ(SaveSettings(Options(), s, state_), SaveOutcome::NoFailMode);
    EXPECT_EQ(Value("DL_PIC", "download"), Gbk("真"));
    EXPECT_EQ(Value("DL_PIC", "taobao_only"), Gbk("假"));
    EXPECT_EQ(Value("PR_INFO", "n_type"), Gbk("假"));
    EXPECT_EQ(Value("DL_PIC", "fall"), "1");
    EXPECT_EQ(Value("PR_INFO", "price"), "50");
    EXPECT_EQ(Value("PR_INFO", "num"), "9");
    EXPECT_EQ(Value("REPLACE", "1"), "x");
    EXPECT_EQ(Value("SAVE", "type"), "4");
    EXPECT_EQ(state_.packageFormat, 4);
    EXPECT_EQ(SaveNotice(SaveOutcome::NoFailMode).text, Gbk("请设置图片下载失败处理方式"));
    EXPECT_EQ(SaveNotice(SaveOutcome::NoFailMode).title, Gbk("信息："));
}

// format4 false writes type 5 and sets packageFormat 5 over the earlier 4; index 2 sets mode 3.
TEST_F(SettingsFileTest, SavingFormatFiveOverridesFour) {
    state_.packageFormat = 4;
    Settings s;
    s.failModeIndex = 2;
    s.format4 = false;
    EXPECT_EQ(SaveSettings(Options(), s, state_), SaveOutcome::Saved);
    EXPECT_EQ(Value("SAVE", "type"), "5");
    EXPECT_EQ(state_.packageFormat, 5);
    EXPECT_EQ(state_.picFailMode, 3);
}

TEST_F(SettingsFileTest, FailedWriteIsReportedAsFailure) {
    // A folder in the file's place cannot be written, even by root.
    std::filesystem::create_directories(dir_.Native() / "options" / "options.ini");
    Settings s;
    s.failModeIndex = 0;
    s.format4 = true;
    state_.picFailMode = 3;
    state_.packageFormat = 5;
    // If the save had gone through, index 0 and format4 would have set mode 1 and format 4.
    EXPECT_EQ(SaveSettings(Options(), s, state_), SaveOutcome::WriteFailed);
    // Nothing was saved, so the program goes on with the values it had.
    EXPECT_EQ(state_.picFailMode, 3);
    EXPECT_EQ(state_.packageFormat, 5);
    const Notice notice = SaveNotice(SaveOutcome::WriteFailed);
    EXPECT_NE(notice.text, Gbk("已经保存！"));
    EXPECT_EQ(SaveNotice(SaveOutcome::Saved).text, Gbk("已经保存！"));
    EXPECT_EQ(SaveNotice(SaveOutcome::Saved).title, Gbk("提示"));
    // Passing true adds a second sentence to the success text only; the failure text stays the
    // same.
    EXPECT_EQ(SaveNotice(SaveOutcome::Saved, true).text,
              Gbk("已经保存！本次采集仍按开始时的配置进行"));
    EXPECT_EQ(SaveNotice(SaveOutcome::WriteFailed, true).text, notice.text);
}

}  // namespace

// Settings files saved by another editor as UTF-8, with and without a
// byte-order mark: the first section and the "真" ticks are read, and a save
// turns the file back into GBK.
TEST(SettingsFileEncodingTest, Utf8FilesAreReadAndRewrittenAsGbk) {
    const std::string body =
        "[DL_PIC]\r\ndownload=真\r\nfall=1\r\n[PR_INFO]\r\np_type=真\r\n[REPLACE]\r\n1=包邮\r\n"
        "[SAVE]\r\ntype=4\r\n";
    // With the byte-order mark, [DL_PIC] follows the mark directly, so the first section is found
    // only if the mark is skipped.
    for (const std::string prefix : {"", "\xEF\xBB\xBF"}) {
        SCOPED_TRACE(prefix.empty() ? "UTF-8" : "UTF-8 with BOM");
        TestDir dir;
        std::filesystem::create_directories(dir.Native() / "options");
        const std::string options = dir.File("options") + "/options.ini";
        ASSERT_TRUE(WriteFileBytes(options, prefix + body));

        AppState state;
        Settings s;
        LoadSettings(options, s, state);
        EXPECT_TRUE(s.downloadPictures);
        EXPECT_TRUE(s.adjustPrice);
        EXPECT_EQ(state.picFailMode, 1);
        EXPECT_EQ(s.find[0], Gbk("包邮"));
        EXPECT_EQ(state.packageFormat, 4);

        // Setting a stock gives the save a GBK value to write, which is checked below under num.
        s.stock = Gbk("五十");
        EXPECT_EQ(SaveSettings(options, s, state), SaveOutcome::Saved);
        std::string bytes;
        ASSERT_TRUE(velmora::platform::ReadFileBytes(options, bytes));
        // After the save no byte-order mark remains, and the lines checked are GBK bytes.
        EXPECT_EQ(bytes.find("\xEF\xBB\xBF"), std::string::npos);
        EXPECT_NE(bytes.find(Gbk("[DL_PIC]\r\ndownload=真\r\n")), std::string::npos);
        EXPECT_NE(bytes.find(Gbk("1=包邮\r\n")), std::string::npos);
        EXPECT_NE(bytes.find(Gbk("num=五十\r\n")), std::string::npos);
    }
}
