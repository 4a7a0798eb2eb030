#pragma once

#include <filesystem>
#include <string>
#include <string_view>

// File names inside the engine are GBK texts like every other text; the file
// system takes its own bytes (UTF-8). These helpers convert at that edge and
// read or write a whole file as bytes.
//
// A path must reach the file system exactly as it was given, also when it
// holds characters GBK lacks (ö, Hangul, emoji) or bytes that are no UTF-8.
// Such a character travels inside the GBK path text as an escape: the byte
// 0xFF (which no GBK or UTF-8 text holds), the number of its bytes as one
// digit, and the bytes in upper-case hexadecimal ("jörg" → "j\xFF2C3B6rg"). Everything else is plain GBK, so separators, dots
// and Chinese names are found as before.
namespace velmora::platform {

// A path from the system, the user or the command line (UTF-8 bytes) as an
// engine path, and back; the round trip gives the same bytes.
std::string PathFromUtf8(std::string_view utf8);
std::string PathToUtf8(std::string_view gbkPath);
// The path to show inside GBK text (log lines): every escape shows as "?".
std::string ShownPath(std::string_view gbkPath);
// True when the path holds no escape, so GBK text can carry it as it is.
bool PathIsPlainGbk(std::string_view gbkPath);

std::filesystem::path NativePath(std::string_view gbkPath);
std::string FromNativePath(const std::filesystem::path& path);

// False when the file cannot be opened; `bytes` is then left empty.
bool ReadFileBytes(std::string_view gbkPath, std::string& bytes);
enum class BoundedRead { Read, CannotOpen, NotAFile, TooLarge };
// A file a person chose to read whole: only a regular file (a FIFO, a
// device such as /dev/zero or a folder has no end the reader can trust) and
// at most `maxBytes`. Nothing of it is kept unless it is Read.
BoundedRead ReadRegularFile(std::string_view gbkPath, std::size_t maxBytes, std::string& bytes);
// Replaces the file's content; false when it cannot be opened or written.
bool WriteFileBytes(std::string_view gbkPath, std::string_view bytes);

}  // namespace velmora::platform
