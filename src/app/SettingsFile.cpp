#include "app/SettingsFile.h"

#include <filesystem>
#include <system_error>
#include <vector>

#include "app/ProgramDir.h"
#include "platform/Files.h"
#include "platform/Gbk.h"
#include "platform/Profile.h"

namespace velmora::app {
namespace {

const std::string& TrueText() {
    static const std::string text = platform::Gbk("真");
    return text;
}
const std::string& FalseText() {
    static const std::string text = platform::Gbk("假");
    return text;
}

// The replacement pairs' targets are stored crossed: pair two under "to3",
// pair three under "to2". Existing settings files depend on it.
constexpr const char* kFindKeys[3] = {"1", "2", "3"};
constexpr const char* kReplaceKeys[3] = {"to1", "to3", "to2"};


}  // namespace

void LoadSettings(const std::filesystem::path& optionsPath, Settings& s, AppState& state) {
    // The file is read once for all the keys below.
    const auto profile = platform::LoadProfile(optionsPath);
    auto read = [&](const char* section, const char* key) { return profile->Read(section, key); };
    s.downloadPictures = read("DL_PIC", "download") == TrueText();
    s.taobaoOnly = read("DL_PIC", "taobao_only") == TrueText();
    s.adjustPrice = read("PR_INFO", "p_type") == TrueText();
    s.uniformStock = read("PR_INFO", "n_type") == TrueText();
    s.cutTitle = read("PR_INFO", "cut_title") == TrueText();
    s.stripLinks = read("DESC", "strip_links") == TrueText();
    s.newOnly = read("SAVE", "new_only") == TrueText();
    s.taobaoOnlyEnabled = s.downloadPictures;

    const std::string fall = read("DL_PIC", "fall");
    if (fall.empty() || fall == "3") {
        s.failModeIndex = 2;
        state.picFailMode = 3;
    } else if (fall == "1" || fall == "2") {
        s.failModeIndex = fall[0] - '1';
        state.picFailMode = fall[0] - '0';
    }

    s.price = read("PR_INFO", "price");
    s.priceDecimals = read("PR_INFO", "price_num");
    s.stock = read("PR_INFO", "num");
    for (std::size_t i = 0; i < 3; ++i) s.find[i] = read("REPLACE", kFindKeys[i]);
    for (std::size_t i = 0; i < 3; ++i) s.replaceWith[i] = read("REPLACE", kReplaceKeys[i]);

    s.format4 = read("SAVE", "type") == "4";
    state.packageFormat = s.format4 ? 4 : 5;
}

SaveOutcome SaveSettings(const std::filesystem::path& optionsPath, const Settings& s,
                         AppState& state, std::vector<platform::ProfileEntry> alsoWrite) {
    // A fresh program directory has no options folder yet; without it every
    // write would be lost.
    std::error_code ec;
    std::filesystem::create_directories(optionsPath.parent_path(), ec);

    // One write of the file for the whole save: a failure leaves the file
    // as it was, never half the keys of this save.
    std::vector<platform::ProfileEntry> entries = std::move(alsoWrite);
    auto write = [&](const char* section, const char* key, std::string_view value) {
        entries.push_back({section, key, std::string(value)});
    };
    auto flag = [](bool on) { return on ? TrueText() : FalseText(); };
    write("DL_PIC", "download", flag(s.downloadPictures));
    write("DL_PIC", "taobao_only", flag(s.taobaoOnly));
    write("PR_INFO", "p_type", flag(s.adjustPrice));
    write("PR_INFO", "n_type", flag(s.uniformStock));
    write("PR_INFO", "cut_title", flag(s.cutTitle));
    write("DESC", "strip_links", flag(s.stripLinks));
    write("SAVE", "new_only", flag(s.newOnly));

    const std::string combo = FailModeText(s.failModeIndex);
    if (combo.empty()) {
        return platform::WriteProfileStrings(optionsPath, entries) ? SaveOutcome::NoFailMode
                                                                   : SaveOutcome::WriteFailed;
    }
    int failMode = 0;
    for (int i = 0; i < 3; ++i) {
        if (combo == FailModeItems()[std::size_t(i)]) {
            write("DL_PIC", "fall", std::to_string(i + 1));
            failMode = i + 1;
        }
    }

    write("PR_INFO", "price", s.price);
    write("PR_INFO", "price_num", s.priceDecimals);
    write("PR_INFO", "num", s.stock);
    for (std::size_t i = 0; i < 3; ++i) write("REPLACE", kFindKeys[i], s.find[i]);
    for (std::size_t i = 0; i < 3; ++i) write("REPLACE", kReplaceKeys[i], s.replaceWith[i]);

    write("SAVE", "type", s.format4 ? "4" : "5");
    const bool allWritten = platform::WriteProfileStrings(optionsPath, entries);
    if (!allWritten) return SaveOutcome::WriteFailed;
    // The two values the program keeps change only with a save that
    // succeeded: after a failed one the program goes on as the file says.
    if (failMode != 0) state.picFailMode = failMode;
    state.packageFormat = s.format4 ? 4 : 5;
    return SaveOutcome::Saved;
}

std::filesystem::path LoadSaveFolder(const std::filesystem::path& optionsPath) {
    return platform::PathFromProfileValue(platform::ReadProfileString(optionsPath, "SAVE", "folder"));
}

bool StoreSaveFolder(const std::filesystem::path& optionsPath, const std::filesystem::path& folder) {
    std::error_code ec;
    std::filesystem::create_directories(optionsPath.parent_path(), ec);
    return platform::WriteProfileString(optionsPath, "SAVE", "folder", platform::ProfilePathValue(folder));
}

std::filesystem::path DefaultSaveFolder(const std::filesystem::path& usual) {
    std::filesystem::path folder = LoadSaveFolder(OptionsFilePath());
    std::error_code ec;
    if (!folder.empty() && std::filesystem::is_directory(folder, ec)) {
        return folder;
    }
    // A folder that cannot be made shows when the package is written (its
    // path is in the box, the job says why it cannot write there).
    std::filesystem::create_directories(usual, ec);
    return usual;
}

Notice SaveNotice(SaveOutcome outcome, bool jobRunning) {
    switch (outcome) {
        case SaveOutcome::Saved:
            return {platform::Gbk(jobRunning ? "已经保存！本次采集仍按开始时的配置进行" : "已经保存！"),
                    platform::Gbk("提示")};
        case SaveOutcome::NoFailMode:
            return {platform::Gbk("请设置图片下载失败处理方式"), platform::Gbk("信息：")};
        case SaveOutcome::WriteFailed:
            break;
    }
    return {platform::Gbk("配置没有保存：无法写入 options/options.ini，请检查程序目录是否可写！"),
            platform::Gbk("提示")};
}

}  // namespace velmora::app
