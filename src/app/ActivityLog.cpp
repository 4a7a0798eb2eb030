/*
 * Stamps each activity-log message with the local date and time, replaces control bytes with "?",
 * and hands the finished line to the host's log in one call.
 */
#include "app/ActivityLog.h"

#include <string>

#include "platform/Clock.h"
#include "platform/Host.h"

namespace velmora::app {

std::string StampedLine(std::string_view message) {
    std::string line = platform::DateTimeText();
    // Only a final "\r\n" is kept. A lone "\n" or a CR elsewhere becomes "?", so "a\nb\r\n" ends
    // up as the stamp followed by "a?b\r\n". Bytes from 0x7F up, GBK's among them, pass unchanged.
    const bool lineEnd = message.ends_with("\r\n");
    if (lineEnd) message.remove_suffix(2);
    line.reserve(line.size() + message.size() + 2);
    for (char c : message) {
        const auto byte = static_cast<unsigned char>(c);
        line += byte < 0x20 && c != '\t' ? '?' : c;
    }
    if (lineEnd) line += "\r\n";
    return line;
}

void LogLine(std::string_view message) {
    platform::CurrentHost().Log(StampedLine(message));
}

}  // namespace velmora::app
