#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace velmora::copyjob {

// What "生成数据包" decides before it touches anything.
enum class StartCheck {
    Start,
    NothingListed,  // no rows: the click does nothing, silently
    NoSavePath,     // "请检查保存的文件名是否正确！"
    TooManyRows,    // over 1000 rows, counted before rows without ID go
    NoPricePercent, // "价格调整" is ticked but its percentage is not in (0, 10000]
    PathNotGbk,     // description pictures on, package folder path not writable in GBK
    NoRowWithId,    // "列表为空": rows, but none with an item ID
    NothingNew,     // "没有新宝贝": "只复制新宝贝" left no row to copy
};

StartCheck CheckStart(int rowCount, const std::filesystem::path& savePath);

// The highest percentage of "价格调整" a job takes: a hundredfold.
inline constexpr double kMaxPricePercent = 10000;
// Whether the percentage of "价格调整" can adjust prices: a text that starts
// with a number above 0 and at most kMaxPricePercent. Anything else would
// turn every price into 0, or into nonsense.
bool PricePercentUsable(std::string_view percent);

// The message box text (GBK) for a refusal; "" for Start and NothingListed.
// Its title is StartMessageTitle().
std::string StartMessage(StartCheck check);
std::string StartMessageTitle();
// Shown when another job is writing the same package path.
std::string PackageBusyMessage();

}  // namespace velmora::copyjob
