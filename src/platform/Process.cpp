#include "platform/Process.h"

#include <atomic>
#include <cerrno>

#if defined(__linux__)
#include <malloc.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#elif defined(_WIN32)
#include <windows.h>
#endif

namespace velmora::platform {

bool TrimWorkingSet() {
#if defined(__linux__) && defined(__GLIBC__)
    malloc_trim(0);
    return true;
#else
    return false;
#endif
}

bool RestrictToFirstProcessor() {
#if defined(__linux__)
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(0, &set);
    return sched_setaffinity(0, sizeof(set), &set) == 0;
#else
    return false;
#endif
}

namespace {
std::atomic<bool> g_lowerWorkThreads{false};
}  // namespace

void LowerWorkThreads() {
    g_lowerWorkThreads.store(true);
}

bool MakeBackgroundThread() {
    if (!g_lowerWorkThreads.load()) return false;
#if defined(__linux__)
    // Linux keeps a nice value per thread. Ten steps give the window's thread
    // about ten times a worker's share whenever both want the processor.
    constexpr int kBackgroundNice = 10;
    const auto thread = static_cast<id_t>(syscall(SYS_gettid));
    errno = 0;
    const int current = getpriority(PRIO_PROCESS, thread);
    if (current == -1 && errno != 0) return false;
    return current >= kBackgroundNice || setpriority(PRIO_PROCESS, thread, kBackgroundNice) == 0;
#elif defined(_WIN32)
    return SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_BELOW_NORMAL) != 0;
#else
    return false;
#endif
}

}  // namespace velmora::platform
