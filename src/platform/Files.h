#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

// Paths are the system's own: a std::filesystem::path holding the bytes the
// system, the command line or the file dialog gave (UTF-8 on this platform),
// from where they enter to where a file is opened. A path becomes text only
// to be shown: inside GBK text (log lines, messages) with "?" for what GBK
// lacks, or on the terminal as the bytes themselves. These helpers are those
// two conversions, and read or write a whole file as bytes.
namespace velmora::platform {

// The path inside GBK text: every character GBK lacks (and every byte that
// starts no UTF-8 character) shows as "?".
std::string ShownPath(const std::filesystem::path& path);
// The path for the terminal: its bytes as the system holds them.
std::string TerminalPath(const std::filesystem::path& path);
// True when ShownPath shows the path as it is, so GBK text can name it.
bool PathFitsGbk(const std::filesystem::path& path);
// A path written in GBK text (a settings file, a GBK literal).
std::filesystem::path PathFromGbk(std::string_view gbk);

// False when the file cannot be opened; `bytes` is then left empty.
bool ReadFileBytes(const std::filesystem::path& path, std::string& bytes);

// Why a file was not written: the system's error number and the text to
// show (GBK): the seller's words for the common causes ("磁盘空间不足" for a
// full disk or quota), else the system's words with the error number.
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
// step, and (with `sync`) the folder is forced to the disk after the
// rename. The temporary takes the earlier file's mode. A target that is a
// link stays one: the file it points at is the one replaced. A write that
// fails anywhere removes the temporary and leaves the earlier file byte for
// byte; `failure` (when given) then says why.
bool WriteFileBytes(const std::filesystem::path& path, std::string_view bytes,
                    WriteFailure* failure = nullptr, bool sync = true);
// The same for a file only its owner may read (a secret): mode 0600 from
// the moment the temporary exists, whatever the earlier file had.
bool WritePrivateFileBytes(const std::filesystem::path& path, std::string_view bytes,
                           WriteFailure* failure = nullptr);
// The same for a writer that wants a file name of its own (a library that
// opens the file itself): `fill` writes the temporary at the path it is
// given and returns false (with errno set, when it can) if it could not.
bool WriteFileVia(const std::filesystem::path& path,
                  const std::function<bool(const std::filesystem::path& temporary)>& fill,
                  WriteFailure* failure = nullptr);

enum class BoundedRead { Read, CannotOpen, NotAFile, TooLarge };
// A file a person chose to read whole: only a regular file (a FIFO, a
// device such as /dev/zero or a folder has no end the reader can trust) and
// at most `maxBytes`. Nothing of it is kept unless it is Read.
BoundedRead ReadRegularFile(const std::filesystem::path& path, std::size_t maxBytes, std::string& bytes);

}  // namespace velmora::platform
