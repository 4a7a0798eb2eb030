/*
 * Checks the byte-level text helpers on GBK text, where the second byte of a two-byte character
 * can equal an ASCII letter or sign. Searching and replacing skip such trail bytes and fold case
 * for ASCII only; positions count from 1 and -1 means not found. Blank trimming takes the
 * full-width space A1 A1 as a blank only where it starts on a character boundary. Number reading
 * and printing use a dot whatever the process locale.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <vector>

#include "platform/Gbk.h"
#include "platform/Text.h"

using namespace velmora::platform;

namespace {
// 攁 is 94 61 and 丂 is 81 40 in GBK: their second bytes are 'a' and '@'.
const std::string kTrailA = "\x94\x61";
const std::string kTrailAt = "\x81\x40";
}  // namespace

TEST(Text, Find) {
    struct Case {
        std::string text, what;
        int start;
        bool ignoreCase;
        int expected;
    };
    // A start of 0 acts like 1; a start past the end or an empty needle gives -1. In the GBK case
    // four two-byte characters fill bytes 1 to 8, so "<span>" is found at 9.
    const std::vector<Case> cases = {
        {"abcabc", "c", 1, false, 3},
        {"abcabc", "c", 4, false, 6},
        {"abcabc", "c", 7, false, -1},
        {"abcabc", "x", 1, false, -1},
        {"abcabc", "", 1, false, -1},
        {"", "a", 1, false, -1},
        {"abcABC", "AB", 1, false, 4},
        {"abcABC", "AB", 1, true, 1},
        {"abc", "c", 0, false, 3},
        {Gbk("共搜索到<span>"), "<span>", 1, false, 9},
        {kTrailA, "a", 1, false, -1},
        {kTrailA, "A", 1, true, -1},
        {kTrailA + "a", "a", 1, false, 3},
        {kTrailAt + "@", "@", 1, false, 3},
        {"x" + kTrailA, "\x61", 2, false, -1},
        // Folding applies to ASCII only, not to a trail byte that looks like a letter.
        {"\x94\x41", kTrailA, 1, true, -1},
    };
    // In "x" + kTrailA, starting at 2 lands on the lead byte 94, so the 61 after it is read as its
    // trail byte and not as 'a'.
    for (const auto& c : cases)
        EXPECT_EQ(Find(c.text, c.what, c.start, c.ignoreCase), c.expected)
            << "find '" << c.what << "' in '" << c.text << "' from " << c.start;
}

TEST(Text, FindLastAndContains) {
    // FindLast gives the 1-based position of the last match: the second slash in "a/b/c" is at 4.
    EXPECT_EQ(FindLast("a/b/c", "/"), 4);
    EXPECT_EQ(FindLast("abc", "/"), -1);
    EXPECT_EQ(FindLast("aXbx", "x", true), 4);
    // The trail byte of kTrailA is not taken for 'a' when searching from the end either.
    EXPECT_EQ(FindLast(kTrailA + "b", "a"), -1);
    EXPECT_TRUE(Contains("Content-Type: x", "content-type: ", true));
    EXPECT_FALSE(Contains("Content-Type: x", "content-type: "));
}

TEST(Text, Replace) {
    struct Case {
        std::string text, find, with;
        bool ignoreCase;
        std::string expected;
    };
    // Matches are taken left to right without overlap and the inserted text is not scanned again:
    // "aaaa" with "aa" to "a" gives "aa", not "a". An empty search text leaves the text alone.
    const std::vector<Case> cases = {
        {"a-b-c", "-", "+", false, "a+b+c"},
        {"aaa", "aa", "b", false, "ba"},
        {"aaaa", "aa", "a", false, "aa"},
        {"abc", "", "x", false, "abc"},
        {"abc", "b", "", false, "ac"},
        {"AbAB", "ab", "x", false, "AbAB"},
        {"AbAB", "ab", "x", true, "xx"},
        {"amp;amp;", "amp;", "", false, ""},
        {kTrailA + "a", "a", "X", false, kTrailA + "X"},
        {kTrailAt + "@" + kTrailAt, "@", "#", false, kTrailAt + "#" + kTrailAt},
        {Gbk("天猫天猫"), Gbk("猫"), Gbk("狗"), false, Gbk("天狗天狗")},
        {"", "a", "b", false, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Replace(c.text, c.find, c.with, c.ignoreCase), c.expected)
            << "replace '" << c.find << "' in '" << c.text << "'";
}

TEST(Text, TrimBlanks) {
    const std::string fw = "\xA1\xA1";  // full-width space
    struct Case {
        std::string in, both, left, right;
    };
    // Only the plain space and the full-width space are blanks; a tab stays.
    const std::vector<Case> cases = {
        {"  x  ", "x", "x  ", "  x"},
        {fw + " x " + fw, "x", "x " + fw, fw + " x"},
        {"", "", "", ""},
        {" " + fw + " ", "", "", ""},
        {"a b", "a b", "a b", "a b"},
        // 啊 is B0 A1: followed by a stray A1 the text ends in A1 A1, but that
        // is not a full-width space and must stay.
        {"\xB0\xA1\xA1", "\xB0\xA1\xA1", "\xB0\xA1\xA1", "\xB0\xA1\xA1"},
        {"x\t", "x\t", "x\t", "x\t"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TrimBlanks(c.in), c.both) << c.in;
        EXPECT_EQ(TrimLeftBlanks(c.in), c.left) << c.in;
        EXPECT_EQ(TrimRightBlanks(c.in), c.right) << c.in;
    }
    // RemoveBlanks drops blanks inside the text as well as at its ends.
    EXPECT_EQ(RemoveBlanks(" a " + fw + "b "), "ab");
    EXPECT_TRUE(IsBlank(fw + " "));
    EXPECT_FALSE(IsBlank(" . "));
}

TEST(Text, LeftRightMid) {
    struct Case {
        int n;
        std::string left, right;
    };
    // A count of zero or less gives empty, and one past the length gives the whole text.
    const std::vector<Case> cases = {
        {-1, "", ""}, {0, "", ""}, {1, "a", "e"}, {3, "abc", "cde"}, {5, "abcde", "abcde"}, {9, "abcde", "abcde"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Left("abcde", c.n), c.left) << c.n;
        EXPECT_EQ(Right("abcde", c.n), c.right) << c.n;
    }
    // Mid takes a 1-based start and a length: from 2, three characters give "bcd"; a length past
    // the end stops there, and a start past the end gives empty.
    EXPECT_EQ(Mid("abcde", 2, 3), "bcd");
    EXPECT_EQ(Mid("abcde", 4, 9), "de");
    EXPECT_EQ(Mid("abcde", 6, 1), "");
    EXPECT_EQ(Mid("abcde", 2, 0), "");
}

TEST(Text, LeadingNumber) {
    struct Case {
        std::string in;
        double expected;
    };
    const std::vector<Case> cases = {
        {"120", 120},      {"9.90", 9.9},  {"110%", 110},  {"12.5元", 12.5}, {"-3.5x", -3.5},
        {"+2", 2},         {".5", 0.5},    {"7.", 7},      {"abc", 0},       {"", 0},
        {" 5", 0},         {"-", 0},       {".", 0},       {"1e5", 1},       {"0012", 12},
    };
    // Reading takes an optional sign, digits and one point from the first byte and stops at
    // anything else, so a leading space or lone sign gives 0 and "1e5" gives 1.
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(LeadingNumber(c.in), c.expected) << c.in;
}

TEST(Text, NumberTextUsesThirteenSignificantDigits) {
    struct Case {
        double in;
        const char* expected;
    };
    // 1/3 prints thirteen threes and 2/3 rounds its last digit up; 99.99*110/100 is not exact in
    // binary but rounds to 109.989, and larger values switch to exponent form.
    const std::vector<Case> cases = {
        {120.0 * 110 / 100, "132"}, {9.90 * 100 / 100, "9.9"}, {0.0, "0"},
        {1.0 / 3, "0.3333333333333"}, {2.0 / 3, "0.6666666666667"}, {-4.25, "-4.25"},
        {1e20, "1e+20"}, {99.99 * 110 / 100, "109.989"}, {1234567890123456.0, "1.234567890123e+15"},
    };
    for (const auto& c : cases) EXPECT_EQ(NumberText(c.in), c.expected) << c.in;
}

TEST(Text, NumbersIgnoreTheProcessLocale) {
    // The name is copied before setlocale is called again, since the next call may overwrite the
    // text the pointer refers to.
    const char* old = std::setlocale(LC_NUMERIC, nullptr);
    std::string saved = old ? old : "C";
    // A decimal-comma locale, when the machine has one, must not change the forms.
    if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8") == nullptr) std::setlocale(LC_NUMERIC, "C");
    EXPECT_EQ(NumberText(9.9), "9.9");
    EXPECT_DOUBLE_EQ(LeadingNumber("9.9"), 9.9);
    // Restores the locale so later tests run under the one they started with.
    std::setlocale(LC_NUMERIC, saved.c_str());
}

TEST(Text, AsciiLowerLeavesTwoByteCharactersAlone) {
    // Only A to Z change; the trail byte 41 after 94 stays even though it is 'A'.
    EXPECT_EQ(AsciiLower("AbC\x94\x41Z"), "abc\x94\x41z");
}
