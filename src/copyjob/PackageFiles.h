#pragma once

#include <filesystem>
#include <string>
#include <string_view>

// File access for the data package. Paths inside the engine are GBK texts;
// they become file-system paths (UTF-8) only here.
namespace velmora::copyjob {

// The separator the package's paths are built with.
#ifdef _WIN32
inline constexpr std::string_view kSeparator = "\\";
#else
inline constexpr std::string_view kSeparator = "/";
#endif

std::filesystem::path FsPath(std::string_view gbkPath);

// Creates one folder level (the parent must exist); true when the folder
// exists afterwards.
bool EnsureFolder(std::string_view gbkPath);

// Creates or replaces the file with these bytes (possibly none). False when
// it cannot be written.
bool WriteWholeFile(std::string_view gbkPath, std::string_view bytes);

// One job per package path, across processes: the job holds an exclusive
// lock on "<package>.lock" beside the package for its whole run, so two jobs
// never interleave their rows or mix their picture folders. The lock file is
// removed on release; one left by a killed job holds no lock and is taken
// over (and removed) by the next job on that path.
class PackageLock {
public:
    enum class Outcome { Held, Busy, NoLock };

    PackageLock() = default;
    ~PackageLock() { Release(); }
    PackageLock(const PackageLock&) = delete;
    PackageLock& operator=(const PackageLock&) = delete;

    // Busy: another job holds the path. NoLock: the lock file cannot be made
    // (the package's folder is missing or read-only), so the package cannot
    // be written either and there is nothing to guard; the job goes on.
    Outcome Acquire(std::string_view gbkPackagePath);
    void Release();
    bool Held() const { return fd_ >= 0; }

    static std::filesystem::path LockPathOf(std::string_view gbkPackagePath);

private:
    int fd_ = -1;
    std::filesystem::path path_;
};

// Replaces a file in one step: the bytes go to a temporary file in the same
// folder, are flushed to the disk, and only then is the temporary renamed
// over the target. A failure at any step removes the temporary and leaves
// the target as it was. `reason` tells why it failed (UTF-8 free ASCII from
// the system, or a short description).
class AtomicFile {
public:
    explicit AtomicFile(std::string_view gbkPath);
    ~AtomicFile();
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    // Writes and flushes the temporary file in one go.
    bool Write(std::string_view bytes, std::string& reason);
    // The same in steps: Open creates the temporary, Append adds bytes,
    // Finish flushes it to the disk and closes it.
    bool Open(std::string& reason);
    bool Append(std::string_view bytes, std::string& reason);
    bool Finish(std::string& reason);
    // Renames the temporary over the target.
    bool Commit(std::string& reason);
    // Removes the temporary, if any.
    void Discard();

private:
    std::filesystem::path target_;
    std::filesystem::path temp_;
    int fd_ = -1;
    bool written_ = false;
};

}  // namespace velmora::copyjob
