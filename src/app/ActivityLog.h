#pragma once

#include <string>
#include <string_view>

// The activity log: whole lines, each stamped with the local date and time,
// handed to the front end in one call so lines never interleave.
namespace velmora::app {

// `message` (GBK) usually begins with blanks and ends in "\r\n".
void LogLine(std::string_view message);

// The line as it is shown: the date and time, then the message with every
// control byte but tab and the final "\r\n" turned into "?", so that text
// from an item (an escape sequence in a title) never reaches a terminal or
// the log box raw.
std::string StampedLine(std::string_view message);

}  // namespace velmora::app
