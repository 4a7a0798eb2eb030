/*
 * Builds the three failure-mode texts once, maps an index to its text, and keeps the current
 * settings in one process-wide store copied whole under its lock.
 */
#include "app/Settings.h"

#include "platform/Gbk.h"

namespace velmora::app {

const std::array<std::string, 3>& FailModeItems() {
    static const std::array<std::string, 3> items = {
        platform::Gbk("保持不变"), platform::Gbk("删除图片"), platform::Gbk("重新下载 仍失败删除")};
    return items;
}

std::string FailModeText(int index) {
    // Any index outside 0..2, including -1, gives empty text.
    return index >= 0 && index < 3 ? FailModeItems()[std::size_t(index)] : std::string();
}

Settings SettingsStore::Get() const {
    std::lock_guard lock(mutex_);
    return settings_;
}

void SettingsStore::Set(const Settings& settings) {
    std::lock_guard lock(mutex_);
    settings_ = settings;
}

SettingsStore& CurrentSettings() {
    static SettingsStore store;
    return store;
}

}  // namespace velmora::app
