/*
 * Checks the GBK date-time text, which drops trailing zero hours, minutes and seconds but keeps
 * any zero part before a non-zero one, and the Unix-time text, which counts from eight o'clock
 * local time on the epoch day and appends three-digit milliseconds unless secondsOnly is set.
 * Clock::Pin fixes the time both texts read until Clock::Release returns them to the real clock.
 */
#include <gtest/gtest.h>

#include <vector>

#include "platform/Clock.h"
#include "platform/Gbk.h"

using namespace velmora::platform;

TEST(Clock, DateTimeTextDropsZeroParts) {
    struct Case {
        LocalTime t;
        const char* expected;
    };
    const std::vector<Case> cases = {
        {{2013, 12, 4, 9, 5, 7, 0}, "2013年12月4日9时5分7秒"},
        {{2013, 12, 4, 9, 5, 0, 0}, "2013年12月4日9时5分"},
        {{2013, 12, 4, 9, 0, 0, 0}, "2013年12月4日9时"},
        {{2013, 12, 4, 0, 0, 0, 0}, "2013年12月4日"},
        {{2013, 12, 4, 0, 0, 7, 0}, "2013年12月4日0时0分7秒"},
        {{2013, 12, 4, 9, 0, 7, 0}, "2013年12月4日9时0分7秒"},
        {{2013, 12, 4, 0, 30, 0, 0}, "2013年12月4日0时30分"},
        {{2026, 1, 31, 23, 59, 59, 999}, "2026年1月31日23时59分59秒"},
    };
    // DateTimeText returns GBK, so it is converted to UTF-8 before comparison with the literals.
    for (const auto& c : cases) EXPECT_EQ(GbkToUtf8(DateTimeText(c.t)), c.expected);
}

TEST(Clock, UnixTimeTextCountsFromEightOClock) {
    struct Case {
        LocalTime t;
        bool secondsOnly;
        const char* expected;
    };
    const std::vector<Case> cases = {
        {{1970, 1, 1, 8, 0, 0, 0}, true, "0"},
        {{1970, 1, 1, 8, 0, 1, 5}, false, "1005"},
        {{1970, 1, 1, 8, 0, 0, 7}, false, "7"},
        {{2013, 12, 4, 9, 5, 7, 123}, true, "1386119107"},
        {{2013, 12, 4, 9, 5, 7, 123}, false, "1386119107123"},
        {{2013, 12, 4, 9, 5, 7, 5}, false, "1386119107005"},
        {{2000, 2, 29, 8, 0, 0, 0}, true, "951782400"},
    };
    for (const auto& c : cases) EXPECT_EQ(UnixTimeText(c.t, c.secondsOnly), c.expected);
}

TEST(Clock, PinnedClockIsWhatTheTextsRead) {
    Clock::Pin({2013, 12, 4, 9, 5, 7, 123});
    EXPECT_EQ(GbkToUtf8(DateTimeText()), "2013年12月4日9时5分7秒");
    EXPECT_EQ(UnixTimeText(true), "1386119107");
    EXPECT_EQ(UnixTimeText(), "1386119107123");
    Clock::Release();
    // After Release, Now reads the system clock, with milliseconds between 0 and 999.
    LocalTime now = Clock::Now();
    EXPECT_GE(now.year, 2024);
    EXPECT_GE(now.millisecond, 0);
    EXPECT_LT(now.millisecond, 1000);
}
