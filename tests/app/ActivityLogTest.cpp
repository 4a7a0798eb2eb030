/*
 * Checks that StampedLine puts the pinned clock's date-time text in front of a message and turns
 * control bytes from the message into '?'.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/ActivityLog.h"
#include "platform/Clock.h"
#include "platform/Gbk.h"

using namespace velmora;

namespace {

TEST(ActivityLog, ControlBytesFromItemsNeverReachTheLineRaw) {
    constexpr platform::LocalTime kMoment{2013, 12, 4, 9, 5, 7, 0};
    // Pinning the clock fixes the stamp; Release unpins it for the tests that follow.
    platform::Clock::Pin(kMoment);
    const std::string stamp = platform::DateTimeText(kMoment);
    struct Case {
        std::string message;
        std::string shown;
    };
    // Tab, DEL and one final CR LF pass through unchanged. A lone CR or LF, ESC, BEL, NUL and any
    // CR LF that is not last each become '?', and the bytes of GBK text are kept.
    const std::vector<Case> cases = {
        {"  plain\r\n", "  plain\r\n"},
        {"\x1b[2J\x1b]0;owned\x07title\r\n", "?[2J?]0;owned?title\r\n"},
        {"tab\tstays, CR\rand LF\ninside go\r\n", "tab\tstays, CR?and LF?inside go\r\n"},
        {std::string("nul\0byte", 8), "nul?byte"},
        {"no line end\x7f", "no line end\x7f"},
        {"two ends\r\n\r\n", "two ends??\r\n"},
        {platform::Gbk("标题\x1b"), platform::Gbk("标题?")},
    };
    for (const Case& c : cases) EXPECT_EQ(app::StampedLine(c.message), stamp + c.shown) << c.shown;
    platform::Clock::Release();
}

}  // namespace
