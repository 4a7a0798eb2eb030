#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "copyjob/CopySettings.h"
#include "copyjob/ItemRecord.h"
#include "copyjob/JobGate.h"
#include "openplatform/PatternMatcher.h"

// The item's pictures: the description's pictures, stored in a folder per
// title with the description pointing at them, and the main and
// sale-property pictures, stored as .tbi files and listed in the record.
namespace velmora::copyjob {

// A picture download: the body of a GET of the address, or empty bytes when
// the fetch fails (or was cancelled).
using PictureFetcher = std::function<std::string(const std::string& address)>;

// Starts a download whose bytes `fetch` will ask for later.
using PictureStarter = std::function<void(const std::string& address)>;

// What the picture steps of one item need from their worker.
struct PictureTask {
    const SettingsReader& settings;
    const PictureFetcher& fetch;
    JobGate& gate;
    std::filesystem::path packageFolder;  // without a final separator
    int threadNumber = 0;
    int item = 0;
    int total = 0;
    // When given, each step starts every download it is going to need
    // before it takes the first one, so they run side by side.
    PictureStarter start = {};
};

inline constexpr std::string_view kImgPattern = "<IMG .*?\"http://(.*?)\".*?>";
inline constexpr std::string_view kBackgroundPattern = "background=\"\"http://(.*?)\"\"";
inline constexpr std::string_view kChineseCharPattern = "([\\u4e00-\\u9fa5])";

// A file type name from the first bytes of a picture: "jpg", "gif", ... or,
// for anything unknown, the hex signature's first 10 characters + ".JPG".
std::string SniffPictureType(std::string_view bytes);

// The title without "/", "\\", ".", "%" and " ". A name that would pass
// kMaxFolderNameBytes in the file system's UTF-8 is cut at a character
// boundary and ends in "_" and eight hex digits of the whole name's MD5, so
// it fits, stays the same for the same title and differs for titles that
// share the first part.
inline constexpr std::size_t kMaxFolderNameBytes = 200;
std::string DescriptionFolderName(std::string_view title);

// How the description points at a stored picture: a file address of the
// absolute path, as GBK text (the job starts only when GBK can name the
// package folder); `folderName` and `fileName` are GBK.
std::string DescriptionReference(const std::filesystem::path& packageFolder, std::string_view folderName,
                                 std::string_view fileName);

// The address a description picture's content is fetched from: the
// Chinese characters percent-encoded in GBK when there are any, otherwise
// the address with every "amp;" removed. `addr` comes without "http://".
std::string ContentAddress(std::string_view addr, openplatform::PatternMatcher& chineseChars);

// Entries of the record's picture list, in 淘宝助理's notation.
std::string MainPictureEntry(std::string_view name, int index, int packageFormat);
std::string PropPictureEntry(std::string_view name, std::string_view properties, int packageFormat);

// A new main or sale-property picture name (without ".tbi"): the MD5 of the
// millisecond clock, the title, the item id and a sequence number, so that
// no two names made in one process (one job included) are the same.
std::string PictureFileName(std::string_view title, std::string_view itemId);

// Downloads the description's pictures (only when "下载描述图片" is on) into
// the description folder and points the description at the stored files;
// failed downloads are treated by PicFailMode.
void CopyDescriptionPictures(ItemRecord& record, PictureTask& task,
                             openplatform::PatternMatcher& matcher1,
                             openplatform::PatternMatcher& matcher2);

// Starts the downloads of the main and sale-property pictures, which
// CopyItemPictures takes later.
void StartItemPictures(const FieldReader& answer, PictureTask& task);

// Downloads the main and sale-property pictures named by the answer into the
// package folder and sets the record's picture list.
void CopyItemPictures(ItemRecord& record, const FieldReader& answer, PictureTask& task);

}  // namespace velmora::copyjob
