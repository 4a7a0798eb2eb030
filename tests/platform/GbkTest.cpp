#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "platform/Gbk.h"

using namespace velmora::platform;

TEST(Gbk, RoundTripsChineseAndAscii) {
    const std::string gbk = "\xD6\xD0\xCE\xC4" "abc\xA1\xA1";  // 中文abc + full-width space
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
    EXPECT_EQ(gbk.size(), 60000u);
    EXPECT_EQ(GbkToUtf8(gbk), utf8);
}

TEST(Gbk, ConvertsOnManyThreadsAtOnce) {
    std::vector<std::thread> threads;
    std::vector<int> good(8, 0);
    for (int t = 0; t < 8; ++t) {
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
    EXPECT_EQ(GbkCharLength(s, 0), 1u);
    EXPECT_EQ(GbkCharLength(s, 1), 2u);
    EXPECT_EQ(GbkCharLength(s, 3), 1u);  // lead byte with nothing after it
}
