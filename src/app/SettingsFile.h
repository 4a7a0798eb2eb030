#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "app/AppState.h"
#include "app/Settings.h"
#include "platform/Profile.h"

// options.ini: loading it into the page's settings at start-up and writing the
// page back on "保存配置".
namespace velmora::app {

// Applies the file to `settings` key by key, each value read just before it is
// applied; sets `PicFailMode` and `PackageFormat`. A missing file reads as
// empty values.
void LoadSettings(const std::filesystem::path& optionsPath, Settings& settings, AppState& state);

enum class SaveOutcome {
    Saved,
    NoFailMode,   // 组合框1 empty: only the four check boxes were written
    WriteFailed,  // at least one value did not reach the file
};

// Creates the folder of the file when it is missing, then writes every key
// in order and updates `PicFailMode` and `PackageFormat`. `alsoWrite` are
// keys of the same save kept outside `Settings` (the proxy): they go into the
// same single write of the file.
SaveOutcome SaveSettings(const std::filesystem::path& optionsPath, const Settings& settings,
                         AppState& state, std::vector<platform::ProfileEntry> alsoWrite = {});

// The folder the last data package was saved in (SAVE/folder), kept for the
// next start and for the list dialogs (without a final separator; stored
// as a path value, see platform::ProfilePathValue).
std::filesystem::path LoadSaveFolder(const std::filesystem::path& optionsPath);
bool StoreSaveFolder(const std::filesystem::path& optionsPath, const std::filesystem::path& folder);
// The remembered save folder when it still is a folder, else `usual` (the
// front end's choice, where a seller looks for files), created when it is
// missing: where default package paths go.
std::filesystem::path DefaultSaveFolder(const std::filesystem::path& usual);

struct Notice {
    std::string text;
    std::string title;
};
// The message box that reports a save (GBK); `jobRunning` when a copy job
// runs meanwhile, which keeps the settings it started with.
Notice SaveNotice(SaveOutcome outcome, bool jobRunning = false);

}  // namespace velmora::app
