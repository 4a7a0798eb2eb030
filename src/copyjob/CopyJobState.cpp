/*
 * Holds a copy job's counters under one lock, along with a flag for each row that has a record.
 * Reset sizes the flags to the row count, and AppendLine writes a record to the draft before
 * counting it. MarkWritten counts rows that were already written when a job is continued, and
 * failure causes are tallied by their text.
 */
#include "copyjob/CopyJobState.h"

#include <algorithm>

#include "copyjob/PackageFiles.h"
#include "platform/Gbk.h"

namespace velmora::copyjob {

void CopyJobState::Reset(int total, PackageDraft* package) {
    std::lock_guard lock(jobLock_);
    total_.store(total);
    nextItem_.store(0);
    finishedWorkers_.store(0);
    failed_.store(0);
    succeeded_ = 0;
    package_ = package;
    // A negative total leaves no flags, so every item fails the range checks below.
    written_.assign(static_cast<std::size_t>(std::max(total, 0)), 0);
    failures_.clear();
}

bool CopyJobState::AppendLine(int item, std::string_view line, int* error,
                              std::string* reason) {
    std::lock_guard lock(jobLock_);
    // A record counts only once it is in the draft: a draft that is not open
    // takes none.
    if (package_) {
        std::string why = platform::Gbk("数据包草稿没有打开");
        // `why` starts with the closed-draft text, so a draft that is not open still gives a
        // reason.
        if (!package_->IsOpen() || !package_->Append(item, line, why, error)) {
            if (reason) *reason = why;
            return false;
        }
    }
    ++succeeded_;
    // An item out of range is still counted in succeeded_ but gets no flag.
    if (item >= 1 && item <= static_cast<int>(written_.size())) written_[item - 1] = 1;
    return true;
}

void CopyJobState::MarkWritten(int item) {
    std::lock_guard lock(jobLock_);
    // A row already flagged is skipped, so marking it twice counts it once.
    if (item < 1 || item > static_cast<int>(written_.size()) || written_[item - 1]) return;
    written_[item - 1] = 1;
    ++succeeded_;
}

bool CopyJobState::Written(int item) const {
    std::lock_guard lock(jobLock_);
    return item >= 1 && item <= static_cast<int>(written_.size()) && written_[item - 1];
}

int CopyJobState::Succeeded() const {
    std::lock_guard lock(jobLock_);
    return succeeded_;
}

void CopyJobState::CountFailure(const std::string& cause) {
    std::lock_guard lock(jobLock_);
    for (CommonFailure& failure : failures_) {
        if (failure.cause == cause) {
            ++failure.count;
            return;
        }
    }
    failures_.push_back({cause, 1});
}

CommonFailure CopyJobState::MostCommonFailure() const {
    std::lock_guard lock(jobLock_);
    CommonFailure most;
    for (const CommonFailure& failure : failures_) {
        // The strict > keeps the first of equal counts, and an empty list returns count 0 with an
        // empty cause.
        if (failure.count > most.count) most = failure;
    }
    return most;
}

void CopyJobState::SetPackageOutcome(PackageOutcome outcome) {
    std::lock_guard lock(jobLock_);
    outcome_ = std::move(outcome);
}

PackageOutcome CopyJobState::Package() const {
    std::lock_guard lock(jobLock_);
    return outcome_;
}

}  // namespace velmora::copyjob
