#include "platform/Process.h"

#if defined(__linux__)
#include <malloc.h>
#include <sched.h>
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

}  // namespace velmora::platform
