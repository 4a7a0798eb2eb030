#pragma once

#include <filesystem>
#include <string>
#include <string_view>

// The program's directory holds `options/options.ini`, the default data
// package path and the spreadsheet. It is the executable's directory when
// that is writable and the program is not installed, else
// $XDG_DATA_HOME/velmora (~/.local/share/velmora). VELMORA_HOME, and above it
// an explicit override (the CLI's --home), win.
// Results are the system's paths (the bytes as given) without a final
// separator.
namespace velmora::app {

std::filesystem::path ProgramDirectory();
// The rule below the overrides for an executable living in `exeDir`.
std::filesystem::path ProgramDirectoryFor(const std::filesystem::path& exeDir);

// The shared files of an installed program (`<prefix>/share/velmora`, found
// from the executable's `<prefix>/bin`); empty when the program runs from a
// build or an unpacked folder. An installed program never writes beside its
// executable, even when it could (root, or a user-owned prefix).
std::filesystem::path InstalledDataDirectory(const std::filesystem::path& exeDir);
std::filesystem::path InstalledDataDirectory();
// An empty text removes the override.
void SetProgramDirectoryOverride(const std::filesystem::path& dir);

// The path of the settings file, rebuilt for every read and write.
std::filesystem::path OptionsFolder();
std::filesystem::path OptionsFilePath();
std::filesystem::path SpreadsheetPath();

}  // namespace velmora::app
