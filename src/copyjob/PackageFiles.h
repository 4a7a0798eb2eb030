#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Files.h"

// File access for the data package. Paths are the system's own
// (std::filesystem::path), as everywhere in the engine.
namespace velmora::copyjob {

// The separator the package's paths are built with.
#ifdef _WIN32
inline constexpr std::string_view kSeparator = "\\";
#else
inline constexpr std::string_view kSeparator = "/";
#endif

// Creates one folder level (the parent must exist); true when the folder
// exists afterwards.
bool EnsureFolder(const std::filesystem::path& path);

// Creates the folder with every missing folder above it (mkdir -p); false
// when it is not a folder afterwards, `reason` then giving the system's words.
bool MakeFolders(const std::filesystem::path& path, std::string& reason);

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
    Outcome Acquire(const std::filesystem::path& packagePath);
    void Release();
    bool Held() const { return fd_ >= 0; }

    static std::filesystem::path LockPathOf(const std::filesystem::path& packagePath);

private:
    int fd_ = -1;
    std::filesystem::path path_;
};

// What an unfinished job left beside a package: the temporary package file
// (header and every record written so far) and its journal (what the job
// was: its key, see JournalKey; and after each record the row's item ID and
// the length of the temporary file). Their names are fixed for a package
// path, so a killed job's files are found, and replaced or continued, by the
// next job on that path instead of piling up.
std::filesystem::path DraftPathOf(const std::filesystem::path& target);    // target + ".part"
std::filesystem::path JournalPathOf(const std::filesystem::path& target);  // target + ".journal"

struct Leftovers {
    bool present = false;    // either file lies beside the target
    bool resumable = false;  // both are there, of this job, whole, and readable
    // The journal's entries do not follow each other (offsets out of order,
    // a line that is no entry) or its first line is unknown: it counts as
    // none, so nothing of it is taken over.
    bool damaged = false;
    std::string foundKey;  // the key the journal names (when it names one)
    std::vector<std::string> doneIds;  // item IDs whose record is in the draft, in journal order
    std::uint64_t length = 0;    // the draft's length up to the last whole record
    std::uint64_t journalLength = 0;  // the journal's length up to its last whole entry
};

// Reads the leftovers at `target`; they are resumable only when the
// journal names `key`, its entries follow each other and the draft begins
// with `header`. A record cut off by the kill (written, but not yet in the
// journal) and an entry cut short are not counted.
Leftovers InspectLeftovers(const std::filesystem::path& target, std::string_view header,
                           std::string_view key);

// Says that `path` beside the package is not the program's own file, so no
// job starts on it (GBK, names the path).
std::string ForeignFileMessage(const std::filesystem::path& path);

// Removes the two leftover files, if any.
void RemoveLeftovers(const std::filesystem::path& target);

// The package while a job runs: records go straight into the temporary file
// beside the target as they are appended, so the package is never held in
// memory, and at the end it is flushed and renamed over the target in one
// step (the earlier file stays intact until then). A draft that is neither
// committed nor discarded keeps its files for the next job to continue.
class PackageDraft {
public:
    explicit PackageDraft(const std::filesystem::path& target);
    ~PackageDraft();  // closes, keeps the files
    PackageDraft(const PackageDraft&) = delete;
    PackageDraft& operator=(const PackageDraft&) = delete;

    // The item ID of each row (row 1 first), named by the journal entries;
    // a row without one is named by its number.
    void SetRowIds(std::vector<std::string> ids) { rowIds_ = std::move(ids); }
    // Starts afresh: the header into an empty draft, the job's key into a
    // new journal (earlier leftovers are replaced).
    bool Begin(std::string_view header, std::string_view key, std::string& reason);
    // Continues resumable leftovers: the draft is cut back to their last
    // whole record and grows from there.
    bool Continue(const Leftovers& leftovers, std::string& reason);
    bool IsOpen() const { return draft_ >= 0; }
    // The draft or journal path that Begin or Continue refused because
    // something other than the program's own regular file lies there (a
    // link, a folder, a FIFO, a hard link); empty otherwise.
    const std::filesystem::path& ForeignFile() const { return foreign_; }

    // Adds one record line (final bytes) for row `item` and its journal
    // entry. On failure of either, both are cut back to where they were, so
    // they stay whole and agree; `error` gets the system's error number.
    bool Append(int item, std::string_view bytes, std::string& reason, int* error = nullptr);
    // Flushes the draft to the disk and closes it.
    bool Finish(std::string& reason);
    // Renames the finished draft over the target and removes the journal.
    bool Commit(std::string& reason);
    // Closes and removes both files.
    void Discard();
    // Closes both files and leaves them where they are.
    void Close();

private:
    // The one place the draft and journal are opened, with the flags that
    // keep them the program's own.
    bool OpenFiles(bool fresh, std::uint64_t length, std::string& reason);
    int OpenOwn(const std::filesystem::path& path, int flags, bool fresh, std::string& reason);
    bool RefuseForeign(const std::filesystem::path& path, std::string& reason);

    std::filesystem::path target_;
    std::filesystem::path draftPath_;
    std::filesystem::path journalPath_;
    int draft_ = -1;
    int journal_ = -1;
    std::uint64_t length_ = 0;
    std::uint64_t journalLength_ = 0;
    std::vector<std::string> rowIds_;
    bool finished_ = false;
    std::string failure_;  // why the draft could not be opened
    std::filesystem::path foreign_;
};

}  // namespace velmora::copyjob
