/*
 * Splits save paths byte by byte and builds the default file names "csv<seconds>.csv" from the
 * text of the given local time.
 */
#include "app/SavePath.h"

#include <string>
#include <system_error>

#include "platform/Text.h"

namespace velmora::app {

SavePathParts SplitSavePath(const std::filesystem::path& savePath) {
    const std::string& bytes = savePath.native();
    // With no slash the directory is empty and the whole text is the name. "/a/b.tar.gz" gives
    // "/a/" and "b".
    const std::size_t slash = bytes.rfind(kPathSeparator);
    const std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    SavePathParts parts;
    parts.dir = bytes.substr(0, nameStart);
    const std::string name = bytes.substr(nameStart);
    // "X.csv" → "X"; a name starting with its dot (".csv") has no base name.
    const std::size_t dot = name.find('.');
    parts.baseName = dot != std::string::npos && dot > 0 ? name.substr(0, dot) : std::string();
    return parts;
}

std::filesystem::path DefaultSavePath(const std::filesystem::path& programDir,
                                      const platform::LocalTime& now) {
    return programDir.native() + kPathSeparator + "csv" + platform::UnixTimeText(now, true) +
           ".csv";
}

std::filesystem::path FreshSavePath(const std::filesystem::path& folder,
                                    const platform::LocalTime& now) {
    // Counts up from the given time until neither the name nor its ".part" draft exists: if
    // csv100.csv is taken, the result is csv101.csv.
    long long seconds = std::stoll(platform::UnixTimeText(now, true));
    for (;; ++seconds) {
        std::filesystem::path path =
            folder.native() + kPathSeparator + "csv" + std::to_string(seconds) + ".csv";
        std::filesystem::path draft = path;
        draft += ".part";
        std::error_code ec;
        if (!std::filesystem::exists(path, ec) && !std::filesystem::exists(draft, ec)) {
            return path;
        }
    }
}

std::filesystem::path SaveFolderOf(const std::filesystem::path& savePath) {
    std::string dir = SplitSavePath(savePath).dir.native();
    // "/a/b.csv" gives "/a", "/b.csv" keeps "/", and "b.csv" gives an empty path.
    if (dir.size() > 1 && dir.back() == kPathSeparator) dir.pop_back();
    return dir;
}

}  // namespace velmora::app
