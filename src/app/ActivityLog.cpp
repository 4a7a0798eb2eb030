#include "app/ActivityLog.h"

#include <string>

#include "platform/Clock.h"
#include "platform/Host.h"

namespace velmora::app {

void LogLine(std::string_view message) {
    std::string line = platform::DateTimeText();
    line.append(message);
    platform::CurrentHost().Log(line);
}

}  // namespace velmora::app
