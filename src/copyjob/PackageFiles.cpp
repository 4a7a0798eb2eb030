#include "copyjob/PackageFiles.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <system_error>

#include "platform/Gbk.h"

namespace velmora::copyjob {

namespace fs = std::filesystem;

fs::path FsPath(std::string_view gbkPath) {
    std::string utf8 = platform::GbkToUtf8(gbkPath);
    return fs::path(std::u8string(utf8.begin(), utf8.end()));
}

bool EnsureFolder(std::string_view gbkPath) {
    std::error_code ec;
    fs::path folder = FsPath(gbkPath);
    fs::create_directory(folder, ec);
    return fs::is_directory(folder, ec);
}

bool WriteWholeFile(std::string_view gbkPath, std::string_view bytes) {
    std::ofstream out(FsPath(gbkPath), std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    return !out.fail();
}

AtomicFile::AtomicFile(std::string_view gbkPath) : target_(FsPath(gbkPath)) {}

AtomicFile::~AtomicFile() {
    Discard();
}

namespace {

std::string SystemReason(int error) {
    return std::strerror(error);
}

bool WriteAll(int fd, std::string_view bytes, std::string& reason) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            reason = SystemReason(errno);
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

}  // namespace

bool AtomicFile::Write(std::string_view bytes, std::string& reason) {
    return Open(reason) && Append(bytes, reason) && Finish(reason);
}

bool AtomicFile::Open(std::string& reason) {
    Discard();
    if (target_.filename().empty()) {
        reason = "no file name";
        return false;
    }
    // mkstemp picks a name no one else uses, in the target's own folder so
    // the rename cannot cross file systems.
    std::string pattern =
        target_.parent_path().empty()
            ? target_.filename().string() + ".XXXXXX"
            : (target_.parent_path() / (target_.filename().string() + ".XXXXXX")).string();
    fd_ = ::mkstemp(pattern.data());
    if (fd_ < 0) {
        reason = SystemReason(errno);
        return false;
    }
    temp_ = pattern;
    return true;
}

bool AtomicFile::Append(std::string_view bytes, std::string& reason) {
    if (fd_ < 0) {
        reason = "not open";
        return false;
    }
    if (WriteAll(fd_, bytes, reason)) return true;
    Discard();
    return false;
}

bool AtomicFile::Finish(std::string& reason) {
    if (fd_ < 0) {
        reason = "not open";
        return false;
    }
    bool ok = true;
    if (::fsync(fd_) != 0) {
        reason = SystemReason(errno);
        ok = false;
    }
    // mkstemp makes the file private; a package is an ordinary file.
    if (ok) ::fchmod(fd_, 0644);
    if (::close(fd_) != 0 && ok) {
        reason = SystemReason(errno);
        ok = false;
    }
    fd_ = -1;
    if (!ok) {
        Discard();
        return false;
    }
    written_ = true;
    return true;
}

bool AtomicFile::Commit(std::string& reason) {
    if (!written_) {
        reason = "nothing written";
        return false;
    }
    std::error_code ec;
    fs::rename(temp_, target_, ec);
    if (ec) {
        reason = ec.message();
        Discard();
        return false;
    }
    temp_.clear();
    written_ = false;
    return true;
}

void AtomicFile::Discard() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    if (!temp_.empty()) {
        std::error_code ec;
        fs::remove(temp_, ec);
        temp_.clear();
    }
    written_ = false;
}

std::filesystem::path PackageLock::LockPathOf(std::string_view gbkPackagePath) {
    std::filesystem::path path = FsPath(gbkPackagePath);
    path += ".lock";
    return path;
}

PackageLock::Outcome PackageLock::Acquire(std::string_view gbkPackagePath) {
    Release();
    const std::filesystem::path path = LockPathOf(gbkPackagePath);
    // A holder that releases between our open and our lock has removed the
    // file we opened; then the lock is on a name nobody else sees, so look
    // again (a few times at most: each round means another job came and went).
    for (int attempt = 0; attempt < 8; ++attempt) {
        const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        if (fd < 0) return Outcome::NoLock;
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            const bool busy = errno == EWOULDBLOCK;
            ::close(fd);
            return busy ? Outcome::Busy : Outcome::NoLock;
        }
        struct stat held {};
        struct stat named {};
        if (::fstat(fd, &held) == 0 && ::stat(path.c_str(), &named) == 0 &&
            held.st_dev == named.st_dev && held.st_ino == named.st_ino) {
            fd_ = fd;
            path_ = path;
            return Outcome::Held;
        }
        ::close(fd);
    }
    return Outcome::Busy;
}

void PackageLock::Release() {
    if (fd_ < 0) return;
    // Removed while still locked, so a job waiting on this file sees that
    // it is gone and takes a fresh one.
    std::error_code ec;
    std::filesystem::remove(path_, ec);
    ::close(fd_);
    fd_ = -1;
}

}  // namespace velmora::copyjob
