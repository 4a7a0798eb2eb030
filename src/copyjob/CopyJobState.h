#pragma once

#include <filesystem>
#include <atomic>
#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::copyjob {

// What became of a job's package file.
struct PackageOutcome {
    bool written = false;
    std::filesystem::path path;  // the save path
    std::string reason;  // why it is not written (the system's words), "" when it is
    // No record was written: no package was written or replaced, and
    // that is the job's failure, not the disk's.
    bool nothingWritten = false;
};

// The cause most failed items of a job share (GBK), and how many.
struct CommonFailure {
    std::string cause;
    int count = 0;
};

class PackageDraft;

// The counters of the current (or last) copy job and which of its rows have
// a record in the package. Rows are handed out by one atomic step each, the
// worker whose increment of the finished count reaches the worker count ends
// the job alone, and a record is counted under the job lock only after the
// package's draft took it, so with a draft the count is the number of records
// in it (without one, as in tests of the counting alone, records are only
// counted). The values stay after a job until the next Reset, for the summary.
class CopyJobState {
public:
    // Called before any worker of the new job starts. Records go to
    // `package` as they are appended; without one they are only counted.
    void Reset(int total, PackageDraft* package = nullptr);

    int Total() const { return total_.load(); }
    // The next row number (from 1); a value above Total() means none is left.
    int TakeNextItem() { return nextItem_.fetch_add(1) + 1; }
    int NextItem() const { return nextItem_.load(); }
    // The finished count after this worker's increment.
    int MarkWorkerFinished() { return finishedWorkers_.fetch_add(1) + 1; }
    int FinishedWorkers() const { return finishedWorkers_.load(); }

    // Writes one whole record line (final bytes) of row `item` to the
    // package and counts it, under the job lock. False when the package
    // could not take it: the row then has no record, and `error` (when
    // given) gets the system's error number and `reason` its text.
    bool AppendLine(int item, std::string_view line, int* error = nullptr,
                    std::string* reason = nullptr);
    // Counts row `item` as written before the job started (a continued job).
    void MarkWritten(int item);
    // True once row `item` has its record.
    bool Written(int item) const;
    int Succeeded() const;

    // Set once, by the worker that ends the job.
    void SetFailed(int failed) { failed_.store(failed); }
    int Failed() const { return failed_.load(); }

    // The cause an item failed for (GBK), counted by its text. The most
    // common one is the one met most often; of equals, the one met first.
    void CountFailure(const std::string& cause);
    CommonFailure MostCommonFailure() const;

    // Whether the package file is in place, set by the worker that ends the
    // job. Until then (and after a stopped job) it reads as not written.
    void SetPackageOutcome(PackageOutcome outcome);
    PackageOutcome Package() const;
    bool PackageWritten() const { return Package().written; }

private:
    std::atomic<int> total_{0};
    std::atomic<int> nextItem_{0};
    std::atomic<int> finishedWorkers_{0};
    std::atomic<int> failed_{0};
    mutable std::mutex jobLock_;
    int succeeded_ = 0;
    PackageDraft* package_ = nullptr;
    std::vector<char> written_;  // one flag per row
    PackageOutcome outcome_;
    std::vector<CommonFailure> failures_;  // in the order first met
};

}  // namespace velmora::copyjob
