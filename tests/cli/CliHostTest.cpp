#include <gtest/gtest.h>

#include <sstream>

#include "cli/CliHost.h"
#include "platform/Gbk.h"

using velmora::cli::CliHost;
using velmora::platform::Gbk;

// Where log lines and the progress line reach the same screen, the progress
// line is cleared before each log line or message and drawn again below it;
// without a progress line nothing but the text is written.
TEST(CliHost, TheProgressLineStepsAsideForLogLinesAndMessages) {
    const std::string clear = "\r\x1b[K";
    struct Case {
        const char* name;
        bool progress;
        std::string expected;
    };
    const Case cases[] = {
        {"no progress line", false, "第一行\n提示 完成\n"},
        {"with a progress line", true,
         clear + "2/5" + clear + "第一行\n" + "2/5" + clear + "提示 完成\n" + "2/5" + clear},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::ostringstream screen;
        CliHost host(screen, screen);
        if (c.progress) host.Progress(2, 5);
        host.Log(Gbk("第一行\r\n"));
        host.ShowMessage(Gbk("完成"), Gbk("提示"));
        if (c.progress) host.EndProgress();
        EXPECT_EQ(screen.str(), c.expected);
    }
}

// Log lines and messages go to their own streams as UTF-8.
TEST(CliHost, LinesAndMessagesKeepTheirStreams) {
    std::ostringstream out, err;
    CliHost host(out, err);
    host.Log(Gbk("  读取成功\r\n"));
    host.ShowMessage(Gbk("列表为空"), Gbk("提示"));
    EXPECT_EQ(out.str(), "  读取成功\n");
    EXPECT_EQ(err.str(), "提示 列表为空\n");
}
