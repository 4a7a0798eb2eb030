#pragma once

#include <string>
#include <string_view>

#include "platform/Clock.h"

namespace velmora::app {

// The directory separator of this platform; `SaveDir` ends with it.
inline constexpr char kPathSeparator = '/';

struct SavePathParts {
    std::string dir;       // up to and including the last separator
    std::string baseName;  // file name up to its first "."; empty without one
};

SavePathParts SplitSavePath(std::string_view savePath);

// programDir (without a final separator) + "/csv" + whole seconds + ".csv".
std::string DefaultSavePath(std::string_view programDir, const platform::LocalTime& now);

}  // namespace velmora::app
