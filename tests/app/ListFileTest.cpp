/*
 * Tests the list-file format. Each line is name||ID||price||address ended by CR LF, and it is
 * split on GBK bytes so that a double-byte character is never cut. The tests cover splitting,
 * formatting, round trips of awkward names, every kind of line end, import and export with their
 * notices, and the cap on rows read. ImportListFile replaces the rows of an ItemList only when the
 * file could be read; otherwise the list is left as it was.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "TestDir.h"
#include "app/ListFile.h"
#include "platform/Files.h"
#include "platform/Gbk.h"

using namespace velmora::app;
using velmora::platform::Gbk;

namespace {

// The second row has an empty price, which FormatListFile writes as an empty field, "||||".
std::vector<ItemRow> TwoRows() {
    return {{"A", "9.9", "U", "1"}, {"B", "", "V", "2"}};
}

}  // namespace

TEST(ListFile, SplitsDoubleByteAware) {
    // "攟" is 94 7C in GBK: its second byte is "|". Next to a real "|" it
    // must not form a separator across the character's two bytes.
    const std::string trailBar = "\x94\x7C";
    struct Case {
        std::string line;
        std::vector<ItemRow> rows;  // {name, price, address, id}
    };
    // A line whose address is empty gives no row ("A||1||9.9||"), while an empty price or name
    // still does. With trailBar, its 7C byte plus a following '|' is not a separator, but a real
    // "||" right after the character still is one.
    const Case cases[] = {
        {"A||1||9.9||U", {{"A", "9.9", "U", "1"}}},
        {"B||2||||V", {{"B", "", "V", "2"}}},
        {"A||1||9.9||", {}},
        {"||1||2||3", {{"", "2", "3", "1"}}},
        {"", {}},
        {"abc", {}},
        {trailBar + "|x||1||2||3", {{trailBar + "|x", "2", "3", "1"}}},
        {trailBar + "||x||1||2", {{trailBar, "1", "2", "x"}}},
        {"n||1||2||3" + trailBar, {{"n", "2", "3" + trailBar, "1"}}},
        {Gbk("宝贝") + "||7||1||" + Gbk("址"), {{Gbk("宝贝"), "1", Gbk("址"), "7"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(ParseListFile(c.line), c.rows);
    }
}

TEST(ListFile, FormatsNameIdPriceAddressWithCrLf) {
    EXPECT_EQ(FormatListFile(TwoRows()), "A||1||9.9||U\r\nB||2||||V\r\n");
    // Blanks at the start of the whole text go; the final CR LF stays.
    std::vector<ItemRow> rows = {{" " + Gbk("　") + "C", "1", "W", "3"}};
    EXPECT_EQ(FormatListFile(rows), "C||3||1||W\r\n");
}

TEST(ListFile, ParsesLinesOfFourPartsOrMore) {
    // Fewer than four parts: skipped. More: the last three are ID, price and
    // address, the rest is the name.
    const std::string text =
        "A||1||9.9||U\r\nB||2||||V\r\nC||3||1.0||\r\nD||4||1||W||x\r\n\r\nE||5||2||Y\r\n"
        "a||||b||6||3||Z";
    // "D||4||1||W||x" has five parts: the last three (1, W, x) become ID, price and address, and
    // "D||4" is the name. The blank line and "C||3||1.0||" give nothing, and the final line is
    // read without a line end.
    const std::vector<ItemRow> expected = {TwoRows()[0],       TwoRows()[1],
                                           {"D||4", "W", "x", "1"}, {"E", "2", "Y", "5"},
                                           {"a||||b", "3", "Z", "6"}};
    EXPECT_EQ(ParseListFile(text), expected);
    EXPECT_TRUE(ParseListFile("").empty());
}

// Lines of separators alone name no item, however many they hold; a name
// full of separators before a real row still keeps them.
TEST(ListFile, SeparatorOnlyLinesAreNoRows) {
    // Two million bars make a line of nothing but "||" pairs, which is dropped. Put in front of
    // "||7||1||U", the same run becomes the name whole.
    const std::string bars(2 * 1000000, '|');
    const std::string text = "||||||||\r\n||||||||||\r\n" + bars + "\r\n" + bars + "||7||1||U\r\n";
    const std::vector<ItemRow> rows = ParseListFile(text);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].name, bars);
    EXPECT_EQ(rows[0].id, "7");
    EXPECT_EQ(rows[0].address, "U");
}

// Formatting changes the name so that it parses back as one field. A lone bar is kept, but bars in
// a pair, or a bar at the end that would touch the field separator, become the GBK full-width bar.
// CR and LF become spaces.
TEST(ListFile, AnyNameComesBackWithItsRow) {
    const std::string bar = Gbk("｜");
    struct Case {
        std::string name, shown;
    };
    const Case cases[] = {
        {"plain|bar", "plain|bar"},
        {"two||bars", "two" + bar + bar + "bars"},
        {"ends in a bar|", "ends in a bar" + bar},
        {"|starts", "|starts"},
        {"line\r\nbreak", "line  break"},
        {Gbk("热卖||包邮|"), Gbk("热卖") + bar + bar + Gbk("包邮") + bar},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<ItemRow> rows = {{c.name, "9.9", "http://h/item.htm?id=503", "503"}};
        const std::vector<ItemRow> back = ParseListFile(FormatListFile(rows));
        ASSERT_EQ(back.size(), 1u);
        EXPECT_EQ(back[0], (ItemRow{c.shown, "9.9", "http://h/item.htm?id=503", "503"}));
    }
}

// Whether a mixed pair such as CR CR LF counts as one end or as an end plus an empty line, the
// result is the same two rows with no extra ones.
TEST(ListFile, ReadsEveryKindOfLineEnd) {
    const std::vector<ItemRow> expected = {TwoRows()[0], {"E", "2", "Y", "5"}};
    for (const char* end : {"\r\n", "\n", "\r", "\r\r\n", "\n\r"}) {
        const std::string text = std::string("A||1||9.9||U") + end + "E||5||2||Y" + end;
        EXPECT_EQ(ParseListFile(text), expected) << testing::PrintToString(end);
    }
}

// Export writes exactly the bytes of FormatListFile. Import then replaces the list's old row
// rather than adding to it.
TEST(ListFile, ExportThenImportGivesTheSameRows) {
    TestDir dir;
    const std::string path = dir.File("list.txt");
    EXPECT_EQ(ExportListFile(path, TwoRows()), ExportOutcome::Exported);
    std::string bytes;
    ASSERT_TRUE(velmora::platform::ReadFileBytes(path, bytes));
    EXPECT_EQ(bytes, "A||1||9.9||U\r\nB||2||||V\r\n");

    ItemList list;
    list.Append({"old", "", "", ""});
    EXPECT_EQ(ImportListFile(path, list), ImportOutcome::Imported);
    EXPECT_EQ(list.Snapshot(), TwoRows());
}

// An empty file is a list with no rows: the import succeeds, empties the list and shows the
// success notice.
TEST(ListFile, ImportOfEmptyFileEmptiesTheList) {
    TestDir dir;
    const std::string path = dir.File("empty.txt");
    ASSERT_TRUE(velmora::platform::WriteFileBytes(path, ""));
    ItemList list;
    list.Append({"old", "", "", ""});
    EXPECT_EQ(ImportListFile(path, list), ImportOutcome::Imported);
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(ImportNotice(ImportOutcome::Imported).text, Gbk("已经成功导入宝贝列表！"));
    EXPECT_EQ(ImportNotice(ImportOutcome::Imported).title, Gbk("温馨提示："));
}

// A missing file gives CannotOpen, the list keeps its row, and the notice is not the success text.
TEST(ListFile, ImportThatCannotOpenLeavesTheList) {
    TestDir dir;
    ItemList list;
    list.Append({"old", "", "", ""});
    EXPECT_EQ(ImportListFile(dir.File("missing.txt"), list), ImportOutcome::CannotOpen);
    EXPECT_EQ(list.Count(), 1);
    EXPECT_NE(ImportNotice(ImportOutcome::CannotOpen).text, Gbk("已经成功导入宝贝列表！"));
}

// Exporting no rows gives NothingToExport and creates no file. A folder that does not exist gives
// WriteFailed, whose notice differs from the success text.
TEST(ListFile, ExportReportsWhatHappened) {
    TestDir dir;
    EXPECT_EQ(ExportListFile(dir.File("x.txt"), {}), ExportOutcome::NothingToExport);
    EXPECT_FALSE(std::filesystem::exists(dir.Native() / "x.txt"));
    EXPECT_EQ(ExportListFile(dir.File("no/such/x.txt"), TwoRows()), ExportOutcome::WriteFailed);
    EXPECT_NE(ExportNotice(ExportOutcome::WriteFailed).text, Gbk("宝贝列表已经成功导出！"));
    EXPECT_EQ(ExportNotice(ExportOutcome::Exported).text, Gbk("宝贝列表已经成功导出！"));
    EXPECT_EQ(ExportNotice(ExportOutcome::Exported).title, Gbk("信息："));
}

namespace {

// 100500 lines are written, yet ReadListFile keeps only 100001 rows, the last of them with ID
// 100001.
TEST(ListFile, ReadingTakesAtMostOneRowMoreThanAJob) {
    const auto path = std::filesystem::temp_directory_path() / "velmora-list-rows.txt";
    {
        std::ofstream file(path, std::ios::binary);
        for (int i = 1; i <= 100500; ++i) file << "n||" << i << "||1||a\r\n";
    }
    std::vector<ItemRow> rows;
    EXPECT_EQ(ReadListFile(path.string(), rows), ListRead::Read);
    ASSERT_EQ(rows.size(), 100001u);
    EXPECT_EQ(rows.back().id, "100001");

    ItemList list;
    list.Append({"kept", "1", "a", "1"});
    // /dev/zero gives NUL bytes without end and with no line end, so this call can only return
    // because reading stops at a limit. The outcome is NotAListFile, its notice is its own, and
    // the list keeps its row.
    EXPECT_EQ(ImportListFile("/dev/zero", list),
              ImportOutcome::NotAListFile);
    EXPECT_EQ(list.Count(), 1);
    EXPECT_NE(ImportNotice(ImportOutcome::NotAListFile).text,
              ImportNotice(ImportOutcome::CannotOpen).text);
    std::filesystem::remove(path);
}

}  // namespace
