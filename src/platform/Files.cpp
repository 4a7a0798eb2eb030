#include "platform/Files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <utility>

#include "platform/Gbk.h"

namespace velmora::platform {

std::string ShownPath(const std::filesystem::path& path) {
    return Utf8ToGbk(path.native());
}

std::string TerminalPath(const std::filesystem::path& path) {
    return path.native();
}

bool PathFitsGbk(const std::filesystem::path& path) {
    return GbkToUtf8(Utf8ToGbk(path.native())) == path.native();
}

std::filesystem::path PathFromGbk(std::string_view gbk) {
    return std::filesystem::path(GbkToUtf8(gbk));
}

bool ReadFileBytes(const std::filesystem::path& path, std::string& bytes) {
    bytes.clear();
    std::FILE* file = std::fopen(path.c_str(), "rb");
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
    // The causes a seller meets on a desktop, in the seller's words; any
    // other keeps the system's own, with its number to look up.
    static const std::pair<int, const char*> kTexts[] = {
        {ENOSPC, "磁盘空间不足"},
        {EDQUOT, "磁盘空间不足"},
        {EFBIG, "文件太大，超过了系统允许的大小"},
        {EROFS, "磁盘是只读的"},
        {EACCES, "没有写入的权限"},
        {EPERM, "没有写入的权限"},
        {ENOENT, "文件夹不存在"},
        {ENOTDIR, "路径中有一段不是文件夹"},
        {EISDIR, "这个位置是一个文件夹"},
        {ENAMETOOLONG, "文件名太长"},
        {EEXIST, "同名的文件已经存在"},
        {ELOOP, "路径中的链接太多"},
        {EIO, "磁盘读写出错"},
        {EMFILE, "打开的文件太多"},
        {ENFILE, "打开的文件太多"},
    };
    if (error == 0) return Gbk("无法写入");
    for (const auto& [code, text] : kTexts) {
        if (code == error) return Gbk(text);
    }
    return Gbk("系统错误 ") + std::to_string(error) + Gbk("（") + std::strerror(error) + Gbk("）");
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

// Puts the finished temporary in place; removes it when that fails. With
// `sync` the folder is forced to the disk too, so the new name survives a
// power cut as the bytes do.
bool RenameOver(const std::string& temporary, const std::filesystem::path& target,
             WriteFailure* failure, bool sync = true) {
    if (::rename(temporary.c_str(), target.c_str()) != 0) {
        const int error = errno;
        ::unlink(temporary.c_str());
        return Fail(failure, error);
    }
    if (!sync) return true;
    const std::filesystem::path folder =
        target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");
    // A folder the program may write in but not read cannot be opened to be
    // synced; the file is in place all the same.
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return true;
    const bool synced = ::fsync(dir) == 0;
    const int error = errno;
    ::close(dir);
    return synced || Fail(failure, error);
}

// The file a write replaces: a link (the seller's options.ini kept in
// another folder) stays a link, and the file it points at gets the bytes.
std::filesystem::path FinalTarget(const std::filesystem::path& path) {
    std::filesystem::path at = path;
    for (int hop = 0; hop < 40; ++hop) {  // the system's own limit of links in a row
        std::error_code error;
        if (!std::filesystem::is_symlink(std::filesystem::symlink_status(at, error))) return at;
        const std::filesystem::path next = std::filesystem::read_symlink(at, error);
        if (error) return at;
        at = next.is_absolute() ? next : at.parent_path() / next;
    }
    return at;
}

}  // namespace

namespace {

bool WriteWhole(const std::filesystem::path& path, std::string_view bytes, WriteFailure* failure,
                bool sync, bool privateFile) {
    const std::filesystem::path target = FinalTarget(path);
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
    return RenameOver(temporary, target, failure, sync);
}

}  // namespace

bool WriteFileBytes(const std::filesystem::path& path, std::string_view bytes, WriteFailure* failure,
                    bool sync) {
    return WriteWhole(path, bytes, failure, sync, false);
}

bool WritePrivateFileBytes(const std::filesystem::path& path, std::string_view bytes,
                           WriteFailure* failure) {
    return WriteWhole(path, bytes, failure, true, true);
}

bool WriteFileVia(const std::filesystem::path& path,
                  const std::function<bool(const std::filesystem::path& temporary)>& fill,
                  WriteFailure* failure) {
    const std::filesystem::path target = FinalTarget(path);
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
    return RenameOver(temporary, target, failure);
}

BoundedRead ReadRegularFile(const std::filesystem::path& path, std::size_t maxBytes, std::string& bytes) {
    bytes.clear();
#ifdef _WIN32
    std::error_code error;
    const auto status = std::filesystem::status(path, error);
    if (error) return BoundedRead::CannotOpen;
    if (!std::filesystem::is_regular_file(status)) return BoundedRead::NotAFile;
    std::FILE* file = _wfopen(path.c_str(), L"rb");
    if (!file) return BoundedRead::CannotOpen;
    auto readSome = [&](char* buffer, std::size_t size) -> long long {
        std::size_t n = std::fread(buffer, 1, size, file);
        return n == 0 && std::ferror(file) ? -1 : static_cast<long long>(n);
    };
    auto close = [&] { std::fclose(file); };
#else
    // Without O_NONBLOCK, opening a FIFO nobody writes to waits for ever.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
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
    // Room for what the file says it holds, so the bytes are not copied
    // over and over while they grow.
    bytes.reserve(static_cast<std::size_t>(info.st_size));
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
