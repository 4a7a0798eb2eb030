/*
 * Tests the GBK conversions both ways: substitution of what cannot be converted, buffer growth,
 * use from many threads, GbkCharLength, ValidGbk, Utf16LeToGbk and LooksLikeUtf8. Undecodable GBK
 * becomes U+FFFD in UTF-8, while UTF-8 that is malformed or has no GBK form becomes "?". The
 * broadest check has iconv's CP936 converter turn each BMP character from U+0020 up, one at a
 * time, and expects a single Utf8ToGbk of them all to match.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <iconv.h>
#include <thread>
#include <vector>

#include "platform/Gbk.h"

using namespace velmora::platform;

TEST(Gbk, RoundTripsChineseAndAscii) {
    const std::string gbk = "\xD6\xD0\xCE\xC4" "abc\xA1\xA1";  // 中文abc + full-width space
    // U+3000 is the full-width space, GBK A1 A1.
    EXPECT_EQ(GbkToUtf8(gbk), "中文abc\u3000");
    EXPECT_EQ(Utf8ToGbk("中文abc\u3000"), gbk);
    EXPECT_EQ(GbkToUtf8(""), "");
    EXPECT_EQ(Utf8ToGbk(""), "");
}

TEST(Gbk, BadInputIsSubstitutedAndConversionGoesOn) {
    struct Case {
        const char* name;
        std::string in;
        std::string out;
    };
    const std::vector<Case> toUtf8 = {
        {"invalid byte mid-text", "a\xFF" "b", "a\uFFFD" "b"},
        {"lead byte cut at the end", "ab\x81", "ab\uFFFD"},
        {"lead byte before a line feed keeps the line feed", "\x81\na\xD6\xD0", "\uFFFD\na中"},
        {"embedded NUL survives", std::string("a\0b", 3), std::string("a\0b", 3)},
    };
    for (const auto& c : toUtf8) EXPECT_EQ(GbkToUtf8(c.in), c.out) << c.name;

    const std::vector<Case> toGbk = {
        {"character outside GBK", "a😀b", "a?b"},
        {"broken UTF-8 sequence", "a\xC3(", "a?("},
        {"lone continuation byte", "\x80x", "?x"},
        {"cut sequence at the end", "x\xE4\xB8", "x?"},
    };
    for (const auto& c : toGbk) EXPECT_EQ(Utf8ToGbk(c.in), c.out) << c.name;
}

TEST(Gbk, LongTextGrowsTheBuffer) {
    std::string utf8;
    for (int i = 0; i < 20000; ++i) utf8 += "中a";
    std::string gbk = Utf8ToGbk(utf8);
    // Each repeat is 4 UTF-8 bytes but 3 GBK bytes, so 20000 repeats give 60000.
    EXPECT_EQ(gbk.size(), 60000u);
    EXPECT_EQ(GbkToUtf8(gbk), utf8);
}

TEST(Gbk, ConvertsOnManyThreadsAtOnce) {
    std::vector<std::thread> threads;
    std::vector<int> good(8, 0);
    for (int t = 0; t < 8; ++t) {
        // Each thread writes only its own slot of good.
        threads.emplace_back([t, &good] {
            for (int i = 0; i < 500; ++i) {
                std::string s = "线程" + std::to_string(t) + "号" + std::to_string(i);
                if (GbkToUtf8(Utf8ToGbk(s)) == s) ++good[t];
            }
        });
    }
    for (auto& th : threads) th.join();
    for (int g : good) EXPECT_EQ(g, 500);
}

TEST(Gbk, CharacterLength) {
    const std::string s = "a\xD6\xD0\x81";
    // 1 for ASCII, 2 for a lead byte with a byte after it, and 1 for a lead byte at the very end.
    EXPECT_EQ(GbkCharLength(s, 0), 1u);
    EXPECT_EQ(GbkCharLength(s, 1), 2u);
    EXPECT_EQ(GbkCharLength(s, 3), 1u);  // lead byte with nothing after it
}

TEST(Gbk, EveryBmpCharacterConvertsAsTheSystemConverterDoes) {
    // The oracle: iconv asked one character at a time.
    iconv_t cd = iconv_open("CP936", "UTF-8");
    ASSERT_NE(cd, reinterpret_cast<iconv_t>(-1));
    auto oracle = [cd](std::string in) {
        char out[16];
        char* src = in.data();
        std::size_t srcLeft = in.size();
        char* dst = out;
        std::size_t dstLeft = sizeof out;
        // Resetting the converter before each character makes every character judged alone, and
        // any failure becomes "?", the substitute Utf8ToGbk uses.
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        if (iconv(cd, &src, &srcLeft, &dst, &dstLeft) == static_cast<std::size_t>(-1))
            return std::string("?");
        return std::string(out, static_cast<std::size_t>(dst - out));
    };
    std::string text;
    std::string expected;
    // Surrogate code points are skipped because they are not characters; the rest are encoded by
    // hand, e.g. 0x4E2D gives E4, 0x80 | 0x38 = B8 and 0x80 | 0x2D = AD.
    for (std::uint32_t cp = 0x20; cp < 0x10000; ++cp) {
        if (cp >= 0xD800 && cp <= 0xDFFF) continue;
        std::string one;
        if (cp < 0x80) {
            one += char(cp);
        } else if (cp < 0x800) {
            one += char(0xC0 | (cp >> 6));
            one += char(0x80 | (cp & 0x3F));
        } else {
            one += char(0xE0 | (cp >> 12));
            one += char(0x80 | ((cp >> 6) & 0x3F));
            one += char(0x80 | (cp & 0x3F));
        }
        text += one;
        expected += oracle(one);
    }
    iconv_close(cd);
    EXPECT_EQ(Utf8ToGbk(text), expected);

    const std::vector<std::pair<std::string, std::string>> odd = {
        {"\xE0\x80\x80x", "?x"},          // overlong
        {"\xED\xA0\x80x", "?x"},          // surrogate
        {"\xF8\x88\x80\x80x", "??x"},     // no such lead byte
        {"\xFF\xBF\xBFx", "?x"},          // shaped like three bytes, but no such lead byte
        {"\xF0\x9F\x98\x80\xE4\xB8\xAD", "?\xD6\xD0"},
    };
    for (const auto& [in, out] : odd) EXPECT_EQ(Utf8ToGbk(in), out);
}

TEST(Gbk, ValidGbkReplacesOnlyWhatNoReaderCanDecode) {
    // A decodable pair is kept; an undecodable byte becomes "?" and the byte after it is judged
    // afresh, so "\xD6\x7F" keeps 0x7F and a user-defined pair becomes two "?".
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", ""},
        {"abc \xD6\xD0\xCE\xC4\xA1\xA1", "abc \xD6\xD0\xCE\xC4\xA1\xA1"},
        {"\x81\x40\xFE\x4F", "\x81\x40\xFE\x4F"},  // both ends of the extension areas
        {"title\xB0", "title?"},                   // lead byte alone at the end
        {"\xB0\"x", "?\"x"},                       // lead byte before a quote: the quote stays
        {"a\x80" "b\xFF", "a?b?"},
        {"\xAA\xA1", "??"},                        // user-defined area
        {"\xD6\x7F", "?\x7F"},                     // 0x7F is never a second byte
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(ValidGbk(in), out) << in;
}

namespace {

TEST(Gbk, Utf16LeBecomesGbkWithQuestionMarksForWhatItLacks) {
    struct Case {
        const char* name;
        std::string utf16, gbk;
    };
    // Input is 16-bit little-endian units: a surrogate pair becomes one "?", and a lone surrogate
    // or an odd last byte becomes "?" each.
    const Case cases[] = {
        {"ASCII and Chinese", std::string("v\0\x63\x88\xD9\x88", 6), "v" + Gbk("衣裙")},
        {"a pair beyond the plane GBK knows", std::string("a\0\x3D\xD8\x00\xDE", 6), "a?"},
        {"a lone low surrogate", std::string("\x00\xDC" "b\0", 4), "?b"},
        {"a lone high surrogate at the end", std::string("c\0\x3D\xD8", 4), "c?"},
        {"an odd last byte", std::string("d\0e", 3), "d?"},
        {"nothing", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Utf16LeToGbk(c.utf16), c.gbk);
    }
}

TEST(Gbk, LooksLikeUtf8OnlyForWellFormedTextBeyondAscii) {
    struct Case {
        const char* name;
        std::string bytes;
        bool utf8;
    };
    // Only well-formed UTF-8 with at least one multi-byte character counts: pure ASCII, cut,
    // overlong and surrogate forms, and GBK text all give false.
    const Case cases[] = {
        {"Chinese in UTF-8", "title,\xE8\xBF\x9E\xE8\xA1\xA3\xE8\xA3\x99", true},
        {"the same in GBK", "title," + Gbk("连衣裙"), false},
        {"ASCII only", "title,price\r\n", false},
        {"cut at the end", "a\xE8\xBF", false},
        {"an overlong form", "a\xC0\xAF", false},
        {"a surrogate", "a\xED\xA0\x80", false},
        {"\"真\" of a settings file in GBK", Gbk("真"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(LooksLikeUtf8(c.bytes), c.utf8);
    }
}

}  // namespace
