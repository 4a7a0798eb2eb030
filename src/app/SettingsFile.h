#pragma once

#include <string>
#include <string_view>

#include "app/AppState.h"
#include "app/Settings.h"

// options.ini: loading it into the page's settings at start-up and writing the
// page back on "保存配置".
namespace velmora::app {

// Applies the file to `settings` key by key, each value read just before it is
// applied; sets `PicFailMode` and `PackageFormat`. A missing file reads as
// empty values.
void LoadSettings(std::string_view optionsPath, Settings& settings, AppState& state);

enum class SaveOutcome {
    Saved,
    NoFailMode,   // 组合框1 empty: only the four check boxes were written
    WriteFailed,  // at least one value did not reach the file
};

// Creates the folder of the file when it is missing, then writes every key
// in order and updates `PicFailMode` and `PackageFormat`.
SaveOutcome SaveSettings(std::string_view optionsPath, const Settings& settings, AppState& state);

struct Notice {
    std::string text;
    std::string title;
};
// The message box that reports a save (GBK).
Notice SaveNotice(SaveOutcome outcome);

}  // namespace velmora::app
