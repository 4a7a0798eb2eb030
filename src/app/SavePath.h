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

// A default path in `folder` that no file and no unfinished job uses yet:
// DefaultSavePath, a second later for each name already taken.
std::string FreshSavePath(std::string_view folder, const platform::LocalTime& now);

// The folder of a save path, without a final separator ("/" for the root).
std::string SaveFolderOf(std::string_view savePath);

}  // namespace velmora::app
