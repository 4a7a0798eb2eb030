#include "copyjob/StartCheck.h"

#include <charconv>
#include <system_error>

#include "app/SavePath.h"
#include "copyjob/CopyJob.h"
#include "platform/Gbk.h"
#include "platform/Text.h"

namespace velmora::copyjob {

StartCheck CheckStart(int rowCount, const std::filesystem::path& savePath) {
    if (rowCount <= 0) return StartCheck::NothingListed;
    // The picture folder is named after the file name up to its "."; a
    // name without one (typed or pasted into the box) has no folder name.
    if (savePath.empty() || app::SplitSavePath(savePath).baseName.empty()) {
        return StartCheck::NoSavePath;
    }
    if (rowCount > kMaxRows) return StartCheck::TooManyRows;
    return StartCheck::Start;
}

bool PricePercentUsable(std::string_view percent) {
    // The adjustment takes the number the text starts with, and 0 when it
    // does not start with one (a blank before the number included). Above a
    // hundredfold no seller means it: 1e308 would turn prices into nonsense.
    // The text is read as a whole number too: "1e308" must not pass as the
    // 1 the adjustment would take from it.
    const double value = platform::LeadingNumber(percent);
    double whole = 0;
    const auto read = std::from_chars(percent.data(), percent.data() + percent.size(), whole);
    return value > 0 && value <= kMaxPricePercent && read.ec == std::errc() && whole == value;
}

std::string StartMessage(StartCheck check) {
    switch (check) {
        case StartCheck::NoSavePath:
            return platform::Gbk("请检查保存的文件名是否正确！");
        case StartCheck::NoPricePercent:
            return platform::Gbk(
                "“价格调整”已勾选，但百分比不是大于0、不超过10000的数字，价格会变成0或失去意义！"
                "请在“下载配置”中填写百分比（例如 110）或取消“价格调整”。");
        case StartCheck::PathNotGbk:
            return platform::Gbk(
                "数据包的保存路径含有GBK无法表示的字符，数据包里的描述图片地址无法指向图片文件！"
                "请换一个保存路径或取消“下载描述图片”。");
        case StartCheck::NoRowWithId:
            return platform::Gbk("列表为空");
        case StartCheck::NothingNew:
            return platform::Gbk("没有新宝贝");
        case StartCheck::TooManyRows:
            return platform::Gbk("每次采集数量不超过1000个，如超过，请按帮助拆分为几次分别采集！");
        default:
            return {};
    }
}

std::string StartMessageTitle() {
    return platform::Gbk("提示");
}

std::string PackageBusyMessage() {
    return platform::Gbk("另一个任务正在写入这个数据包，请等它结束或换一个保存路径！");
}

}  // namespace velmora::copyjob
