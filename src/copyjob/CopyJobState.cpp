#include "copyjob/CopyJobState.h"

#include <algorithm>

#include "copyjob/PackageFiles.h"

namespace velmora::copyjob {

void CopyJobState::Reset(int total, PackageDraft* package) {
    std::lock_guard lock(jobLock_);
    total_.store(total);
    nextItem_.store(0);
    finishedWorkers_.store(0);
    failed_.store(0);
    succeeded_ = 0;
    package_ = package;
    written_.assign(static_cast<std::size_t>(std::max(total, 0)), 0);
}

bool CopyJobState::AppendLine(int item, std::string_view line, int* error,
                              std::string* reason) {
    std::lock_guard lock(jobLock_);
    if (package_ && package_->IsOpen()) {
        std::string why;
        if (!package_->Append(item, line, why, error)) {
            if (reason) *reason = why;
            return false;
        }
    }
    ++succeeded_;
    if (item >= 1 && item <= static_cast<int>(written_.size())) written_[item - 1] = 1;
    return true;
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

void CopyJobState::SetPackageOutcome(PackageOutcome outcome) {
    std::lock_guard lock(jobLock_);
    outcome_ = std::move(outcome);
}

PackageOutcome CopyJobState::Package() const {
    std::lock_guard lock(jobLock_);
    return outcome_;
}

}  // namespace velmora::copyjob
