#include "platform/Files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include "platform/Gbk.h"

namespace velmora::platform {

namespace {

constexpr char kEscape = '\xFF';
constexpr std::string_view kHex = "0123456789ABCDEF";

// Length of the UTF-8 sequence at the start of `s`: 1 for ASCII and for a
// byte that starts no valid sequence.
std::size_t SequenceLength(std::string_view s) {
    const auto b = static_cast<unsigned char>(s[0]);
    const std::size_t n = b >= 0xC2 && b <= 0xDF ? 2 : b >= 0xE0 && b <= 0xEF ? 3
                          : b >= 0xF0 && b <= 0xF4                 ? 4
                                                                   : 1;
    if (n > s.size()) return 1;
    for (std::size_t i = 1; i < n; ++i) {
        if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) return 1;
    }
    return n;
}

int HexValue(char c) {
    const std::size_t p = kHex.find(c);
    return p == std::string_view::npos ? -1 : static_cast<int>(p);
}

// The escaped character at `pos` (just after kEscape): its byte count as one
// digit, then its bytes in hex. Returns how many characters it took (0 when
// the text there is no escape) and the bytes.
std::size_t ReadEscape(std::string_view text, std::size_t pos, std::string& bytes) {
    bytes.clear();
    if (pos >= text.size()) return 0;
    const int count = HexValue(text[pos]);
    if (count < 1 || count > 4 || pos + 1 + 2 * std::size_t(count) > text.size()) return 0;
    for (int k = 0; k < count; ++k) {
        const int hi = HexValue(text[pos + 1 + 2 * k]);
        const int lo = HexValue(text[pos + 2 + 2 * k]);
        if (hi < 0 || lo < 0) return 0;
        bytes += static_cast<char>(hi * 16 + lo);
    }
    return 1 + 2 * std::size_t(count);
}

}  // namespace

std::string PathFromUtf8(std::string_view utf8) {
    std::string out;
    for (std::size_t i = 0; i < utf8.size();) {
        const auto b = static_cast<unsigned char>(utf8[i]);
        if (b < 0x80) {
            out += utf8[i++];
            continue;
        }
        const std::string_view one = utf8.substr(i, SequenceLength(utf8.substr(i)));
        const std::string gbk = one.size() > 1 ? Utf8ToGbk(one) : std::string();
        if (!gbk.empty() && gbk != "?" && GbkToUtf8(gbk) == one) {
            out += gbk;
        } else {
            out += kEscape;
            out += kHex[one.size()];
            for (unsigned char c : one) {
                out += kHex[c >> 4];
                out += kHex[c & 0x0F];
            }
        }
        i += one.size();
    }
    return out;
}

std::string PathToUtf8(std::string_view gbkPath) {
    std::string out;
    std::size_t run = 0;  // start of the plain GBK stretch not yet converted
    std::string bytes;
    for (std::size_t i = 0; i < gbkPath.size();) {
        if (gbkPath[i] != kEscape) {
            i += GbkCharLength(gbkPath, i);
            continue;
        }
        out += GbkToUtf8(gbkPath.substr(run, i - run));
        const std::size_t used = ReadEscape(gbkPath, i + 1, bytes);
        out += used > 0 ? bytes : std::string("\xEF\xBF\xBD");
        i += 1 + used;
        run = i;
    }
    out += GbkToUtf8(gbkPath.substr(run));
    return out;
}

std::string ShownPath(std::string_view gbkPath) {
    std::string out;
    std::string bytes;
    for (std::size_t i = 0; i < gbkPath.size();) {
        if (gbkPath[i] != kEscape) {
            const std::size_t n = GbkCharLength(gbkPath, i);
            out += gbkPath.substr(i, n);
            i += n;
            continue;
        }
        out += '?';
        i += 1 + ReadEscape(gbkPath, i + 1, bytes);
    }
    return out;
}

bool PathIsPlainGbk(std::string_view gbkPath) {
    return gbkPath.find(kEscape) == std::string_view::npos;
}

std::filesystem::path NativePath(std::string_view gbkPath) {
    const std::string utf8 = PathToUtf8(gbkPath);
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string FromNativePath(const std::filesystem::path& path) {
    // The native bytes as they are (not u8string, which assumes UTF-8).
    return PathFromUtf8(path.native());
}

bool ReadFileBytes(std::string_view gbkPath, std::string& bytes) {
    bytes.clear();
    std::FILE* file = std::fopen(NativePath(gbkPath).c_str(), "rb");
    if (!file) return false;
    char buffer[65536];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) bytes.append(buffer, n);
    // A folder opens but cannot be read.
    const bool ok = !std::ferror(file);
    std::fclose(file);
    if (!ok) bytes.clear();
    return ok;
}

std::string WriteFailureText(int error) {
    if (error == ENOSPC || error == EDQUOT) return Gbk("磁盘空间不足");
    if (error == 0) return "cannot be written";
    return std::strerror(error);
}

bool IsLocalStorageFailure(int error) {
    switch (error) {
        case ENOSPC:
        case EDQUOT:
        case EFBIG:
        case EROFS:
        case EACCES:
        case EPERM:
        case EIO:
            return true;
        default:
            return false;
    }
}

namespace {

bool Fail(WriteFailure* failure, int error) {
    if (failure) *failure = {error, WriteFailureText(error)};
    return false;
}

// A fresh temporary beside `target` ("<name>.XXXXXX.tmp" style, made by
// mkstemp): the rename at the end stays within one file system. It gets the
// target's permissions when there is a target, else the usual 0644; a
// private file gets 0600 whatever was there.
int OpenTemporary(const std::filesystem::path& target, std::string& name, bool privateFile = false) {
    // A file the seller made read-only stays as it is, as when it was
    // written in place.
    if (::access(target.c_str(), F_OK) == 0 && ::access(target.c_str(), W_OK) != 0) return -1;
    name = target.native() + ".tmpXXXXXX";
    const int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat old {};
    const mode_t mode = privateFile                            ? 0600
                        : ::stat(target.c_str(), &old) == 0 ? (old.st_mode & 07777)
                                                            : 0644;
    (void)::fchmod(fd, mode);
    return fd;
}

bool WriteAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// Puts the finished temporary in place; removes it when that fails.
bool Replace(const std::string& temporary, const std::filesystem::path& target,
             WriteFailure* failure) {
    if (::rename(temporary.c_str(), target.c_str()) != 0) {
        const int error = errno;
        ::unlink(temporary.c_str());
        return Fail(failure, error);
    }
    return true;
}

}  // namespace

namespace {

bool WriteWhole(std::string_view gbkPath, std::string_view bytes, WriteFailure* failure,
                bool sync, bool privateFile) {
    const std::filesystem::path target = NativePath(gbkPath);
    std::string temporary;
    const int fd = OpenTemporary(target, temporary, privateFile);
    if (fd < 0) return Fail(failure, errno);
    bool ok = WriteAll(fd, bytes) && (!sync || ::fsync(fd) == 0);
    int error = ok ? 0 : errno;
    if (::close(fd) != 0 && ok) {
        ok = false;
        error = errno;
    }
    if (!ok) {
        ::unlink(temporary.c_str());
        return Fail(failure, error);
    }
    return Replace(temporary, target, failure);
}

}  // namespace

bool WriteFileBytes(std::string_view gbkPath, std::string_view bytes, WriteFailure* failure,
                    bool sync) {
    return WriteWhole(gbkPath, bytes, failure, sync, false);
}

bool WritePrivateFileBytes(std::string_view gbkPath, std::string_view bytes,
                           WriteFailure* failure) {
    return WriteWhole(gbkPath, bytes, failure, true, true);
}

bool WriteFileVia(std::string_view gbkPath,
                  const std::function<bool(const std::filesystem::path& temporary)>& fill,
                  WriteFailure* failure) {
    const std::filesystem::path target = NativePath(gbkPath);
    std::string temporary;
    int fd = OpenTemporary(target, temporary);
    if (fd < 0) return Fail(failure, errno);
    ::close(fd);
    errno = 0;
    if (!fill(std::filesystem::path(temporary))) {
        const int error = errno;
        ::unlink(temporary.c_str());
        return Fail(failure, error);
    }
    // The writer has closed its file; force what it wrote to the disk.
    fd = ::open(temporary.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 || ::fsync(fd) != 0) {
        const int error = errno;
        if (fd >= 0) ::close(fd);
        ::unlink(temporary.c_str());
        return Fail(failure, error);
    }
    ::close(fd);
    return Replace(temporary, target, failure);
}

BoundedRead ReadRegularFile(std::string_view gbkPath, std::size_t maxBytes, std::string& bytes) {
    bytes.clear();
#ifdef _WIN32
    std::error_code error;
    const auto status = std::filesystem::status(NativePath(gbkPath), error);
    if (error) return BoundedRead::CannotOpen;
    if (!std::filesystem::is_regular_file(status)) return BoundedRead::NotAFile;
    std::FILE* file = _wfopen(NativePath(gbkPath).c_str(), L"rb");
    if (!file) return BoundedRead::CannotOpen;
    auto readSome = [&](char* buffer, std::size_t size) -> long long {
        std::size_t n = std::fread(buffer, 1, size, file);
        return n == 0 && std::ferror(file) ? -1 : static_cast<long long>(n);
    };
    auto close = [&] { std::fclose(file); };
#else
    // Without O_NONBLOCK, opening a FIFO nobody writes to waits for ever.
    const int fd = ::open(NativePath(gbkPath).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return BoundedRead::CannotOpen;
    auto close = [&] { ::close(fd); };
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        close();
        return BoundedRead::CannotOpen;
    }
    if (!S_ISREG(info.st_mode)) {
        close();
        return BoundedRead::NotAFile;
    }
    if (static_cast<unsigned long long>(info.st_size) > maxBytes) {
        close();
        return BoundedRead::TooLarge;
    }
    auto readSome = [&](char* buffer, std::size_t size) -> long long {
        for (;;) {
            const ssize_t n = ::read(fd, buffer, size);
            if (n >= 0 || errno != EINTR) return n;
        }
    };
#endif
    // The size can change while the file is read: the bound is kept on what
    // is read, not on what the file said it held.
    char buffer[65536];
    for (;;) {
        const long long n = readSome(buffer, sizeof buffer);
        if (n < 0) {
            close();
            bytes.clear();
            return BoundedRead::CannotOpen;
        }
        if (n == 0) break;
        if (bytes.size() + static_cast<std::size_t>(n) > maxBytes) {
            close();
            bytes.clear();
            bytes.shrink_to_fit();
            return BoundedRead::TooLarge;
        }
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
    close();
    return BoundedRead::Read;
}

}  // namespace velmora::platform
