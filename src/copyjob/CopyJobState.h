#pragma once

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
    std::string path;    // the save path (GBK)
    std::string reason;  // why it is not written (the system's words), "" when it is
};

// The counters and collected records of the current (or last) copy job.
// Rows are handed out by one atomic step each, the worker whose increment of
// the finished count reaches the worker count ends the job alone, and the
// package text grows under one job lock together with the success count, so
// the count always equals the number of lines. The values stay after a job
// until the next Reset, for the summary.
class CopyJobState {
public:
    // Called before any worker of the new job starts.
    void Reset(int total);

    int Total() const { return total_.load(); }
    // The next row number (from 1); a value above Total() means none is left.
    int TakeNextItem() { return nextItem_.fetch_add(1) + 1; }
    int NextItem() const { return nextItem_.load(); }
    // The finished count after this worker's increment.
    int MarkWorkerFinished() { return finishedWorkers_.fetch_add(1) + 1; }
    int FinishedWorkers() const { return finishedWorkers_.load(); }

    // Appends one whole record line and counts it, under the job lock.
    void AppendLine(std::string line);
    int Succeeded() const;
    // The lines appended so far, joined (a copy).
    std::string PackageBody() const;
    // Hands every line, in the order of appending, to `visit`, under the job
    // lock (so without copying the package).
    template <typename Visit>
    void VisitLines(Visit&& visit) const {
        std::lock_guard lock(jobLock_);
        for (const std::string& line : lines_) visit(line);
    }

    // Set once, by the worker that ends the job.
    void SetFailed(int failed) { failed_.store(failed); }
    int Failed() const { return failed_.load(); }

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
    PackageOutcome package_;
    // One string per record: a large package grows without ever being moved
    // as a whole, so its peak memory stays near its size.
    std::vector<std::string> lines_;
};

}  // namespace velmora::copyjob
