#pragma once

#include <filesystem>
#include <string>

#include "platform/Clock.h"

// A save path is the system's own path (the bytes as given); it is split
// byte by byte at "/" and ".", which no multi-byte character contains.
namespace velmora::app {

// The directory separator of this platform; `SaveDir` ends with it.
inline constexpr char kPathSeparator = '/';

struct SavePathParts {
    std::filesystem::path dir;       // up to and including the last separator
    std::filesystem::path baseName;  // file name up to its first "."; empty without one
};

SavePathParts SplitSavePath(const std::filesystem::path& savePath);

// programDir (without a final separator) + "/csv" + whole seconds + ".csv".
std::filesystem::path DefaultSavePath(const std::filesystem::path& programDir,
                                      const platform::LocalTime& now);

// A default path in `folder` that no file and no unfinished job uses yet:
// DefaultSavePath, a second later for each name already taken.
std::filesystem::path FreshSavePath(const std::filesystem::path& folder,
                                    const platform::LocalTime& now);

// The folder of a save path, without a final separator ("/" for the root).
std::filesystem::path SaveFolderOf(const std::filesystem::path& savePath);

}  // namespace velmora::app
