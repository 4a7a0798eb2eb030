#pragma once

#include <filesystem>
#include <functional>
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

// Why a file was not written: the system's error number and the text to
// show (GBK): "磁盘空间不足" for a full disk or quota, else the system's words.
struct WriteFailure {
    int error = 0;
    std::string reason;
};
std::string WriteFailureText(int error);
// True for the failures of the local disk a job cannot get past: no space,
// quota, file size limit, read-only, permission, I/O error.
bool IsLocalStorageFailure(int error);

// Every file the program writes goes through here, whole or not at all: the
// bytes go into a temporary file beside the target, which is flushed (and,
// with `sync`, forced to the disk) and then renamed over the target in one
// step. A write that fails anywhere removes the temporary and leaves the
// earlier file byte for byte; `failure` (when given) then says why.
bool WriteFileBytes(std::string_view gbkPath, std::string_view bytes,
                    WriteFailure* failure = nullptr, bool sync = true);
// The same for a file only its owner may read (a secret): mode 0600 from
// the moment the temporary exists, whatever the earlier file had.
bool WritePrivateFileBytes(std::string_view gbkPath, std::string_view bytes,
                           WriteFailure* failure = nullptr);
// The same for a writer that wants a file name of its own (a library that
// opens the file itself): `fill` writes the temporary at the path it is
// given and returns false (with errno set, when it can) if it could not.
bool WriteFileVia(std::string_view gbkPath,
                  const std::function<bool(const std::filesystem::path& temporary)>& fill,
                  WriteFailure* failure = nullptr);

enum class BoundedRead { Read, CannotOpen, NotAFile, TooLarge };
// A file a person chose to read whole: only a regular file (a FIFO, a
// device such as /dev/zero or a folder has no end the reader can trust) and
// at most `maxBytes`. Nothing of it is kept unless it is Read.
BoundedRead ReadRegularFile(std::string_view gbkPath, std::size_t maxBytes, std::string& bytes);

}  // namespace velmora::platform
