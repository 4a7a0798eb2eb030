/*
 * Resolves the program directory in a fixed order: an override kept under `g_mutex`, then
 * VELMORA_HOME, then the executable's folder or the user's data home. The options folder, the
 * options file and the spreadsheet path are rebuilt from ProgramDirectory() on every call, so they
 * follow any later change of the override.
 */
#include "app/ProgramDir.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <system_error>


namespace velmora::app {
namespace {

std::mutex g_mutex;
std::filesystem::path g_override;

// Strips trailing slashes but keeps a lone root: "/a//" becomes "/a", and "/" stays "/".
std::filesystem::path WithoutFinalSeparator(std::string dir) {
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    return dir;
}

std::filesystem::path ExecutableDirectory() {
    std::error_code ec;
    // On failure this yields an empty path, which ProgramDirectoryFor treats as unusable.
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::path() : exe.parent_path();
}

// A set XDG_DATA_HOME gives "<it>/velmora"; otherwise HOME, or "/tmp" when HOME is unset or empty,
// followed by ".local/share/velmora".
std::filesystem::path DataHome() {
    const char* xdg = std::getenv("XDG_DATA_HOME");
    if (xdg && *xdg) return std::filesystem::path(xdg) / "velmora";
    const char* home = std::getenv("HOME");
    return std::filesystem::path(home && *home ? home : "/tmp") / ".local/share/velmora";
}

// A program directory given relative to where the program was started is
// made absolute at once: the file:// address of its credential document and
// every later path are built from it.
std::filesystem::path Absolute(const std::filesystem::path& dir) {
    if (dir.empty() || dir.is_absolute()) return dir;
    std::error_code ec;
    const std::filesystem::path absolute = std::filesystem::absolute(dir, ec);
    // If making it absolute fails, the relative path is kept. lexically_normal folds "." and ".."
    // parts.
    return ec ? dir : absolute.lexically_normal();
}

}  // namespace

void SetProgramDirectoryOverride(const std::filesystem::path& dir) {
    std::lock_guard lock(g_mutex);
    // An empty `dir` stays empty through both helpers, which clears the override because
    // ProgramDirectory tests for empty.
    g_override = WithoutFinalSeparator(Absolute(dir).native());
}

std::filesystem::path ProgramDirectory() {
    {
        std::lock_guard lock(g_mutex);
        if (!g_override.empty()) return g_override;
    }
    if (const char* home = std::getenv("VELMORA_HOME"); home && *home) {
        return WithoutFinalSeparator(Absolute(home).native());
    }
    return ProgramDirectoryFor(ExecutableDirectory());
}

std::filesystem::path ProgramDirectoryFor(const std::filesystem::path& exeDir) {
    // The executable's folder is used only when it is writable by this process and no installed
    // share folder sits beside its bin.
    if (!exeDir.empty() && access(exeDir.c_str(), W_OK) == 0 &&
        InstalledDataDirectory(exeDir).empty()) {
        return exeDir;
    }
    const auto data = DataHome();
    std::error_code ec;
    // A failure to create the folder is ignored; the path is returned all the same.
    std::filesystem::create_directories(data, ec);
    return data;
}

std::filesystem::path InstalledDataDirectory(const std::filesystem::path& exeDir) {
    // The install rules put the executables into <prefix>/bin and the shared
    // files into <prefix>/share/velmora.
    if (exeDir.empty() || exeDir.filename() != "bin") return {};
    // "/usr/bin" maps to "/usr/share/velmora", and only when that path is an existing directory.
    const auto data = exeDir.parent_path() / "share" / "velmora";
    std::error_code ec;
    return std::filesystem::is_directory(data, ec) ? data : std::filesystem::path();
}

std::filesystem::path InstalledDataDirectory() {
    return InstalledDataDirectory(ExecutableDirectory());
}

std::filesystem::path OptionsFolder() {
    return ProgramDirectory() / "options";
}

std::filesystem::path OptionsFilePath() {
    return OptionsFolder() / "options.ini";
}

std::filesystem::path SpreadsheetPath() {
    return ProgramDirectory() / "temp.xlsx";
}

}  // namespace velmora::app
