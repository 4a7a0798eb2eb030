#pragma once

#include <string_view>

// The activity log: whole lines, each stamped with the local date and time,
// handed to the front end in one call so lines never interleave.
namespace velmora::app {

// `message` (GBK) usually begins with blanks and ends in "\r\n".
void LogLine(std::string_view message);

}  // namespace velmora::app
