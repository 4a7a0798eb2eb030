#include <gtest/gtest.h>

#include <cerrno>
#include <thread>

#include "platform/Process.h"

#if defined(__linux__)
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

using namespace velmora::platform;

namespace {

int OwnNice() {
    errno = 0;
    return getpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)));
}

// The nice value a new work thread ends up with after MakeBackgroundThread.
int WorkThreadNice() {
    int nice = 0;
    std::thread([&] {
        MakeBackgroundThread();
        nice = OwnNice();
    }).join();
    return nice;
}

}  // namespace

// The command line's workers keep the process's priority; once the window's
// program asks, each work thread gives way, and only that thread.
TEST(Process, WorkThreadsGiveWayOnlyWhenAsked) {
    const int base = OwnNice();
    if (base >= 10) GTEST_SKIP() << "the tests already run at nice " << base;
    EXPECT_EQ(WorkThreadNice(), base);
    LowerWorkThreads();
    EXPECT_EQ(WorkThreadNice(), 10);
    EXPECT_EQ(OwnNice(), base);
}
#endif
