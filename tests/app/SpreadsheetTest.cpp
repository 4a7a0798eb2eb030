/*
 * Tests the item spreadsheet writer by writing a workbook into a fresh test directory and reading
 * parts of it back with the system's unzip. Assertions count regex matches in the sheet XML and
 * search the shared strings. The cases cover one header row plus one row per item in three
 * text-formatted columns, a header-only sheet for an empty list, and a false result for a path
 * whose folder is missing.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <regex>
#include <string>

#include "TestDir.h"
#include "app/Spreadsheet.h"
#include "platform/Gbk.h"

using namespace velmora::app;

namespace {

// One part of the workbook, read back with the system's unzip.
std::string WorkbookPart(const std::filesystem::path& file, const char* part) {
    // The file path is single-quoted for the shell, but the part name is not. If popen fails or
    // unzip prints nothing, the result is empty, which the tests reject with
    // ASSERT_FALSE(sheet.empty()).
    const std::string command = "unzip -p '" + file.string() + "' " + part;
    std::string xml;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        std::size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) xml.append(buffer, n);
        pclose(pipe);
    }
    return xml;
}

std::string SheetXml(const std::filesystem::path& file) {
    return WorkbookPart(file, "xl/worksheets/sheet1.xml");
}

std::string SharedStrings(const std::filesystem::path& file) {
    return WorkbookPart(file, "xl/sharedStrings.xml");
}

// Counts non-overlapping matches by measuring the distance from the first regex iterator to the
// end iterator.
int Count(const std::string& text, const std::regex& pattern) {
    return int(std::distance(std::sregex_iterator(text.begin(), text.end(), pattern),
                             std::sregex_iterator()));
}

}  // namespace

TEST(Spreadsheet, HeaderRowThenOneRowPerItemInThreeColumns) {
    TestDir dir;
    const std::vector<ItemRow> rows = {{velmora::platform::Gbk("连衣裙"), "9.9", "U", "1"},
                                       {"B", "", "V", "2"},
                                       {"C", "007", "W", "3"}};
    ASSERT_TRUE(WriteItemSpreadsheet(dir.File("temp.xlsx"), rows));
    const std::string sheet = SheetXml(dir.Native() / "temp.xlsx");
    ASSERT_FALSE(sheet.empty());
    // Four rows: the header plus the three items.
    EXPECT_EQ(Count(sheet, std::regex("<row ")), 4);
    EXPECT_EQ(Count(sheet, std::regex("<c r=\"D")), 0);  // no ID column
    // Every cell is a text cell, so "007" keeps its zeros; the empty price is
    // a blank cell that still carries the text format.
    EXPECT_EQ(Count(sheet, std::regex("<c r=\"[A-C][0-9]+\"[^>]*t=\"s\"")), 11);
    // B3 is the second item's price: a self-closing cell whose non-zero style keeps the text
    // format.
    EXPECT_EQ(Count(sheet, std::regex("<c r=\"B3\" s=\"[1-9]\"/>")), 1);
    const std::string strings = SharedStrings(dir.Native() / "temp.xlsx");
    // The GBK title is expected in the shared strings in its UTF-8 form, alongside the three
    // header names.
    for (const char* s : {"宝贝名称", "宝贝价格", "宝贝地址", "连衣裙", "007"}) {
        EXPECT_NE(strings.find(s), std::string::npos) << s;
    }
}

TEST(Spreadsheet, EmptyListGivesHeaderOnly) {
    TestDir dir;
    ASSERT_TRUE(WriteItemSpreadsheet(dir.File("temp.xlsx"), {}));
    EXPECT_EQ(Count(SheetXml(dir.Native() / "temp.xlsx"), std::regex("<row ")), 1);
}

TEST(Spreadsheet, UnwritablePlaceFails) {
    TestDir dir;
    // The missing "no/such" folders make the write fail, so the writer does not create parent
    // folders.
    EXPECT_FALSE(WriteItemSpreadsheet(dir.File("no/such/temp.xlsx"), {{"A", "", "", ""}}));
}
