#include "copyjob/PackageFiles.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <system_error>

#include "platform/Files.h"
#include "platform/Gbk.h"

namespace velmora::copyjob {

namespace fs = std::filesystem;

bool EnsureFolder(const std::filesystem::path& path) {
    std::error_code ec;
    fs::path folder = path;
    fs::create_directory(folder, ec);
    return fs::is_directory(folder, ec);
}

bool MakeFolders(const std::filesystem::path& path, std::string& reason) {
    std::error_code ec;
    fs::create_directories(path, ec);
    std::error_code isEc;
    if (fs::is_directory(path, isEc)) return true;
    // A file where a folder should be leaves no error of its own.
    reason = platform::WriteFailureText(ec ? ec.value() : ENOTDIR);
    return false;
}

namespace {

std::string SystemReason(int error) {
    return platform::WriteFailureText(error);
}

bool WriteAll(int fd, std::string_view bytes, std::string& reason) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            const int error = errno;
            reason = SystemReason(error);
            errno = error;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

constexpr std::string_view kJournalMark = "velmora-journal ";

// True when something other than a regular file lies at `path` itself (a
// link, a folder, a FIFO, a device): a draft or journal the program would
// write through into somebody else's file, or hang on.
bool IsForeignFile(const fs::path& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode);
}

bool ReadAll(const fs::path& path, std::string& bytes) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

// A whole journal entry "ID LENGTH"; false for anything else.
bool ParseEntry(std::string_view line, std::string& id, std::uint64_t& length) {
    const std::size_t blank = line.find(' ');
    if (blank == std::string_view::npos) return false;
    std::string_view a = line.substr(0, blank), b = line.substr(blank + 1);
    if (a.empty() || b.empty() || a.size() > 40 || b.size() > 18) return false;
    length = 0;
    for (char c : a) {
        if (c < '0' || c > '9') return false;
    }
    for (char c : b) {
        if (c < '0' || c > '9') return false;
        length = length * 10 + static_cast<std::uint64_t>(c - '0');
    }
    id = std::string(a);
    return true;
}

}  // namespace

std::filesystem::path DraftPathOf(const std::filesystem::path& target) {
    return target.native() + ".part";
}

std::filesystem::path JournalPathOf(const std::filesystem::path& target) {
    return target.native() + ".journal";
}

Leftovers InspectLeftovers(const std::filesystem::path& target, std::string_view header,
                           std::string_view key) {
    Leftovers left;
    const fs::path draftPath = DraftPathOf(target);
    const fs::path journalPath = JournalPathOf(target);
    std::error_code ec;
    // The files themselves, not what a link there points at: only the
    // program's own regular files are read or continued.
    const bool draftThere = fs::is_regular_file(fs::symlink_status(draftPath, ec));
    const bool journalThere = fs::is_regular_file(fs::symlink_status(journalPath, ec));
    left.present = fs::exists(fs::symlink_status(draftPath, ec)) ||
                   fs::exists(fs::symlink_status(journalPath, ec));
    if (!draftThere || !journalThere) return left;

    std::string journal;
    if (!ReadAll(journalPath, journal)) return left;
    const std::size_t firstEnd = journal.find('\n');
    if (firstEnd == std::string::npos || !journal.starts_with(kJournalMark)) {
        left.damaged = true;
        return left;
    }
    left.foundKey = journal.substr(kJournalMark.size(), firstEnd - kJournalMark.size());
    if (left.foundKey != key) return left;
    const std::uint64_t draftSize = fs::file_size(draftPath, ec);
    if (ec || draftSize < header.size()) return left;
    std::string start(header.size(), '\0');
    {
        std::ifstream in(draftPath, std::ios::binary);
        if (!in.read(start.data(), static_cast<std::streamsize>(start.size())) || start != header) {
            return left;
        }
    }
    std::uint64_t length = header.size();
    std::uint64_t journalLength = firstEnd + 1;
    std::vector<std::string> done;
    // Only whole lines count: a kill can cut the last one short. Every whole
    // line must be an entry that goes on from the one before; anything else
    // is a journal that cannot be trusted at all.
    for (std::size_t pos = firstEnd + 1, end; (end = journal.find('\n', pos)) != std::string::npos;
         pos = end + 1) {
        std::string id;
        std::uint64_t after = 0;
        if (!ParseEntry(std::string_view(journal).substr(pos, end - pos), id, after) ||
            after <= length) {
            left.damaged = true;
            return left;
        }
        // The record of the last entry may be past the draft's end only
        // when the draft lost it (a disk that filled up): it stops there.
        if (after > draftSize) break;
        done.push_back(std::move(id));
        length = after;
        journalLength = end + 1;
    }
    left.resumable = true;
    left.doneIds = std::move(done);
    left.length = length;
    left.journalLength = journalLength;
    return left;
}

void RemoveLeftovers(const std::filesystem::path& target) {
    std::error_code ec;
    fs::remove(DraftPathOf(target), ec);
    fs::remove(JournalPathOf(target), ec);
}

PackageDraft::PackageDraft(const std::filesystem::path& target)
    : target_(target),
      draftPath_(DraftPathOf(target)),
      journalPath_(JournalPathOf(target)) {}

PackageDraft::~PackageDraft() {
    Close();
}

bool PackageDraft::OpenFiles(bool fresh, std::uint64_t length, std::string& reason) {
    Close();
    finished_ = false;
    failure_.clear();
    if (target_.filename().empty()) {
        reason = failure_ = "no file name";
        return false;
    }
    // Only the program's own files are written: a fresh draft and journal
    // are new files (an earlier job's regular ones are removed first, and
    // whatever else lies there is refused, not followed); continued ones
    // must be regular files with no other name. O_NONBLOCK keeps a FIFO
    // planted after the look from holding the open.
    foreign_.clear();
    for (const fs::path* path : {&draftPath_, &journalPath_}) {
        if (IsForeignFile(*path)) return RefuseForeign(*path, reason);
    }
    if (fresh) {
        ::unlink(draftPath_.c_str());
        ::unlink(journalPath_.c_str());
    }
    const int flags =
        O_WRONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | (fresh ? O_CREAT | O_EXCL : 0);
    draft_ = OpenOwn(draftPath_, flags, fresh, reason);
    if (draft_ < 0) return false;
    journal_ = OpenOwn(journalPath_, flags | O_APPEND, fresh, reason);
    if (journal_ < 0) {
        Discard();
        return false;
    }
    if (!fresh && (::ftruncate(draft_, static_cast<off_t>(length)) != 0 ||
                   ::lseek(draft_, static_cast<off_t>(length), SEEK_SET) < 0)) {
        reason = failure_ = SystemReason(errno);
        Close();
        return false;
    }
    length_ = length;
    return true;
}

bool PackageDraft::RefuseForeign(const fs::path& path, std::string& reason) {
    foreign_ = path;
    reason = failure_ = ForeignFileMessage(path);
    return false;
}

int PackageDraft::OpenOwn(const fs::path& path, int flags, bool fresh, std::string& reason) {
    const int fd = ::open(path.c_str(), flags, 0644);
    if (fd < 0) {
        // EEXIST: something was put there between the removal and the
        // creation; ELOOP: a link; ENXIO: a FIFO nobody reads.
        const int error = errno;
        if (error == EEXIST || error == ELOOP || error == ENXIO) {
            RefuseForeign(path, reason);
        } else {
            reason = failure_ = SystemReason(error);
        }
        return -1;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || (!fresh && info.st_nlink != 1)) {
        ::close(fd);
        RefuseForeign(path, reason);
        return -1;
    }
    return fd;
}

std::string ForeignFileMessage(const std::filesystem::path& path) {
    return platform::Gbk("数据包旁边的“") + platform::ShownPath(path) +
           platform::Gbk("”不是本程序写的普通文件（可能是链接、文件夹或设备），采集没有开始。"
                         "请删除或移走它后再采集。");
}

bool PackageDraft::Begin(std::string_view header, std::string_view key, std::string& reason) {
    if (!OpenFiles(true, 0, reason)) return false;
    if (!WriteAll(draft_, header, reason) ||
        !WriteAll(journal_, std::string(kJournalMark) + std::string(key) + "\n", reason)) {
        failure_ = reason;
        Discard();
        return false;
    }
    length_ = header.size();
    journalLength_ = kJournalMark.size() + key.size() + 1;
    return true;
}

bool PackageDraft::Continue(const Leftovers& leftovers, std::string& reason) {
    if (!leftovers.resumable) {
        reason = "nothing to continue";
        return false;
    }
    if (!OpenFiles(false, leftovers.length, reason)) return false;
    // The journal keeps its entries that still hold; a line cut short by the
    // kill is dropped so the next entry starts on a line of its own.
    if (::ftruncate(journal_, static_cast<off_t>(leftovers.journalLength)) != 0) {
        reason = SystemReason(errno);
        Close();
        return false;
    }
    journalLength_ = leftovers.journalLength;
    return true;
}

bool PackageDraft::Append(int item, std::string_view bytes, std::string& reason, int* error) {
    if (error) *error = 0;
    if (draft_ < 0) {
        reason = "not open";
        return false;
    }
    auto cutBack = [&] {
        // Back to the last whole record and its entry, so both stay usable
        // for a later job that continues them.
        const int saved = errno;
        if (::ftruncate(draft_, static_cast<off_t>(length_)) != 0 ||
            ::lseek(draft_, static_cast<off_t>(length_), SEEK_SET) < 0 ||
            ::ftruncate(journal_, static_cast<off_t>(journalLength_)) != 0) {
            Close();
        }
        if (error) *error = saved;
    };
    if (!WriteAll(draft_, bytes, reason)) {
        cutBack();
        return false;
    }
    // The journal entry follows the record: a kill between the two leaves a
    // record the journal does not name, which the next job cuts off. An
    // entry that cannot be written fails the record: a later job would
    // trust the journal.
    const bool named = item >= 1 && item <= static_cast<int>(rowIds_.size()) &&
                       !rowIds_[std::size_t(item - 1)].empty();
    const std::string entry = (named ? rowIds_[std::size_t(item - 1)] : std::to_string(item)) +
                              " " + std::to_string(length_ + bytes.size()) + "\n";
    if (!WriteAll(journal_, entry, reason)) {
        cutBack();
        return false;
    }
    length_ += bytes.size();
    journalLength_ += entry.size();
    return true;
}

bool PackageDraft::Finish(std::string& reason) {
    if (draft_ < 0) {
        reason = failure_.empty() ? "not open" : failure_;
        return false;
    }
    bool ok = true;
    if (::fsync(draft_) != 0) {
        reason = SystemReason(errno);
        ok = false;
    }
    if (::close(draft_) != 0 && ok) {
        reason = SystemReason(errno);
        ok = false;
    }
    draft_ = -1;
    if (!ok) {
        Discard();
        return false;
    }
    finished_ = true;
    return true;
}

bool PackageDraft::Commit(std::string& reason) {
    if (!finished_) {
        reason = platform::Gbk("数据包草稿没有写完");
        return false;
    }
    std::error_code ec;
    fs::rename(draftPath_, target_, ec);
    if (ec) {
        reason = platform::WriteFailureText(ec.value());
        Discard();
        return false;
    }
    finished_ = false;
    Close();
    fs::remove(journalPath_, ec);
    return true;
}

void PackageDraft::Discard() {
    Close();
    finished_ = false;
    std::error_code ec;
    fs::remove(draftPath_, ec);
    fs::remove(journalPath_, ec);
}

void PackageDraft::Close() {
    if (draft_ >= 0) ::close(draft_);
    if (journal_ >= 0) ::close(journal_);
    draft_ = journal_ = -1;
}

std::filesystem::path PackageLock::LockPathOf(const std::filesystem::path& packagePath) {
    std::filesystem::path path = packagePath;
    path += ".lock";
    return path;
}

PackageLock::Outcome PackageLock::Acquire(const std::filesystem::path& packagePath) {
    Release();
    const std::filesystem::path path = LockPathOf(packagePath);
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
