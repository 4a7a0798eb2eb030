#pragma once

#include <filesystem>
#include <string>
#include <string_view>

// File names inside the engine are GBK texts like every other text; the file
// system takes UTF-8. These helpers convert at that edge and read or write a
// whole file as bytes.
namespace velmora::platform {

std::filesystem::path NativePath(std::string_view gbkPath);
std::string FromNativePath(const std::filesystem::path& path);

// False when the file cannot be opened; `bytes` is then left empty.
bool ReadFileBytes(std::string_view gbkPath, std::string& bytes);
// Replaces the file's content; false when it cannot be opened or written.
bool WriteFileBytes(std::string_view gbkPath, std::string_view bytes);

}  // namespace velmora::platform
