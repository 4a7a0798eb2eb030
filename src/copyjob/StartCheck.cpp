#include "copyjob/StartCheck.h"

#include "copyjob/CopyJob.h"
#include "platform/Gbk.h"

namespace velmora::copyjob {

StartCheck CheckStart(int rowCount, std::string_view savePath) {
    if (rowCount <= 0) return StartCheck::NothingListed;
    if (savePath.empty()) return StartCheck::NoSavePath;
    if (rowCount > kMaxRows) return StartCheck::TooManyRows;
    return StartCheck::Start;
}

std::string StartMessage(StartCheck check) {
    switch (check) {
        case StartCheck::NoSavePath:
            return platform::Gbk("请检查保存的文件名是否正确！");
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
