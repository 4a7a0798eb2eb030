#pragma once

#include <string>
#include <string_view>

// The program's directory holds `options/options.ini`, the default data
// package path and the spreadsheet. It is the executable's directory when
// that is writable, else $XDG_DATA_HOME/velmora (~/.local/share/velmora).
// VELMORA_HOME, and above it an explicit override (the CLI's --home), win.
// Results are engine paths (GBK, with escapes for what GBK lacks, see
// platform::PathFromUtf8) without a final separator.
namespace velmora::app {

std::string ProgramDirectory();
// An empty text removes the override.
void SetProgramDirectoryOverride(std::string_view gbkDir);

// The path of the settings file, rebuilt for every read and write.
std::string OptionsFolder();
std::string OptionsFilePath();
std::string SpreadsheetPath();

}  // namespace velmora::app
