#include "app/SavePath.h"

#include <algorithm>
#include <filesystem>
#include <string>
#include <system_error>

#include "platform/Files.h"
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

std::string FreshSavePath(std::string_view folder, const platform::LocalTime& now) {
    long long seconds = std::stoll(platform::UnixTimeText(now, true));
    for (;; ++seconds) {
        std::string path =
            std::string(folder) + kPathSeparator + "csv" + std::to_string(seconds) + ".csv";
        std::error_code ec;
        if (!std::filesystem::exists(platform::NativePath(path), ec) &&
            !std::filesystem::exists(platform::NativePath(path + ".part"), ec)) {
            return path;
        }
    }
}

std::string SaveFolderOf(std::string_view savePath) {
    std::string dir = SplitSavePath(savePath).dir;
    if (dir.size() > 1 && dir.back() == kPathSeparator) dir.pop_back();
    return dir;
}

}  // namespace velmora::app
