#include "copyjob/CopyJobState.h"

namespace velmora::copyjob {

void CopyJobState::Reset(int total) {
    std::lock_guard lock(jobLock_);
    total_.store(total);
    nextItem_.store(0);
    finishedWorkers_.store(0);
    failed_.store(0);
    succeeded_ = 0;
    packageBody_.clear();
}

void CopyJobState::AppendLine(std::string_view line) {
    std::lock_guard lock(jobLock_);
    packageBody_.append(line);
    ++succeeded_;
}

int CopyJobState::Succeeded() const {
    std::lock_guard lock(jobLock_);
    return succeeded_;
}

std::string CopyJobState::PackageBody() const {
    std::lock_guard lock(jobLock_);
    return packageBody_;
}

}  // namespace velmora::copyjob
