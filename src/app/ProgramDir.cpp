#include "app/ProgramDir.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <system_error>

#include "platform/Files.h"

namespace velmora::app {
namespace {

std::mutex g_mutex;
std::string g_override;

std::string WithoutFinalSeparator(std::string dir) {
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    return dir;
}

std::filesystem::path ExecutableDirectory() {
    std::error_code ec;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::path() : exe.parent_path();
}

std::filesystem::path DataHome() {
    const char* xdg = std::getenv("XDG_DATA_HOME");
    if (xdg && *xdg) return std::filesystem::path(xdg) / "velmora";
    const char* home = std::getenv("HOME");
    return std::filesystem::path(home && *home ? home : "/tmp") / ".local/share/velmora";
}

}  // namespace

void SetProgramDirectoryOverride(std::string_view gbkDir) {
    std::lock_guard lock(g_mutex);
    g_override = WithoutFinalSeparator(std::string(gbkDir));
}

std::string ProgramDirectory() {
    {
        std::lock_guard lock(g_mutex);
        if (!g_override.empty()) return g_override;
    }
    if (const char* home = std::getenv("VELMORA_HOME"); home && *home) {
        return WithoutFinalSeparator(platform::FromNativePath(home));
    }
    return ProgramDirectoryFor(ExecutableDirectory());
}

std::string ProgramDirectoryFor(const std::filesystem::path& exeDir) {
    if (!exeDir.empty() && access(exeDir.c_str(), W_OK) == 0 &&
        InstalledDataDirectory(exeDir).empty()) {
        return platform::FromNativePath(exeDir);
    }
    const auto data = DataHome();
    std::error_code ec;
    std::filesystem::create_directories(data, ec);
    return platform::FromNativePath(data);
}

std::filesystem::path InstalledDataDirectory(const std::filesystem::path& exeDir) {
    // The install rules put the executables into <prefix>/bin and the shared
    // files into <prefix>/share/velmora.
    if (exeDir.empty() || exeDir.filename() != "bin") return {};
    const auto data = exeDir.parent_path() / "share" / "velmora";
    std::error_code ec;
    return std::filesystem::is_directory(data, ec) ? data : std::filesystem::path();
}

std::filesystem::path InstalledDataDirectory() {
    return InstalledDataDirectory(ExecutableDirectory());
}

std::string OptionsFolder() {
    return ProgramDirectory() + "/options";
}

std::string OptionsFilePath() {
    return OptionsFolder() + "/options.ini";
}

std::string SpreadsheetPath() {
    return ProgramDirectory() + "/temp.xlsx";
}

}  // namespace velmora::app
