#pragma once

#include <array>
#include <mutex>
#include <string>

// The copy job's options as the page "配置" shows them. Texts are GBK.
namespace velmora::app {

struct Settings {
    bool downloadPictures = false;  // 选择框6 "下载描述图片"
    bool taobaoOnly = false;        // 选择框7 "只下载淘宝空间图片"
    bool taobaoOnlyEnabled = true;  // 选择框7 is enabled only by a load
    bool adjustPrice = false;       // 选择框1 "价格调整"
    bool uniformStock = false;      // 选择框2 "库存统一为"
    // 组合框1: -1 for no selection, else an index into FailModeItems().
    int failModeIndex = -1;
    std::string price = "100";               // 编辑框4
    std::string priceDecimals = "0";         // 编辑框6
    std::string stock = "100";               // 编辑框5
    std::array<std::string, 3> find;         // 价格1, 价格2, 价格3
    std::array<std::string, 3> replaceWith;  // 价格11, 价格22, 价格33
    bool format4 = false;                    // 单选框1 checked; else 单选框2
    bool cutTitle = false;  // "标题超过60字节时自动截断"
    bool stripLinks = false;  // "去除描述中的链接"
    bool newOnly = false;     // "只复制新宝贝"

    bool operator==(const Settings&) const = default;
};

// The three items of 组合框1, in order (GBK).
const std::array<std::string, 3>& FailModeItems();
// The text 组合框1 shows for an index; empty for no selection.
std::string FailModeText(int index);

// The settings the workers read at each use, fed by the page as it is
// edited. One lock per whole read or write.
class SettingsStore {
public:
    Settings Get() const;
    void Set(const Settings& settings);

private:
    mutable std::mutex mutex_;
    Settings settings_;
};

SettingsStore& CurrentSettings();

}  // namespace velmora::app
