#include "copyjob/CopyJobState.h"

#include <algorithm>


namespace velmora::copyjob {

void CopyJobState::Reset(int total) {
    std::lock_guard lock(jobLock_);
    total_.store(total);
    nextItem_.store(0);
    finishedWorkers_.store(0);
    failed_.store(0);
    succeeded_ = 0;
    written_.assign(static_cast<std::size_t>(std::max(total, 0)), 0);
    failures_.clear();
}

void CopyJobState::MarkWritten(int item) {
    std::lock_guard lock(jobLock_);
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
