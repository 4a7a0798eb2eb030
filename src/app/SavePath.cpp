#include "app/SavePath.h"

#include <algorithm>

#include "platform/Text.h"

namespace velmora::app {

SavePathParts SplitSavePath(std::string_view savePath) {
    const std::string separator(1, kPathSeparator);
    const int p = std::max(platform::FindLast(savePath, separator), 0);
    SavePathParts parts;
    parts.dir = platform::Left(savePath, p);
    const std::string rest = platform::Right(savePath, int(savePath.size()) - p);
    const int q = platform::Find(rest, ".");
    parts.baseName = q > 0 ? platform::Left(rest, q - 1) : std::string();
    return parts;
}

std::string DefaultSavePath(std::string_view programDir, const platform::LocalTime& now) {
    return std::string(programDir) + kPathSeparator + "csv" + platform::UnixTimeText(now, true) +
           ".csv";
}

}  // namespace velmora::app
