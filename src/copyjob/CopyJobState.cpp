#include "copyjob/CopyJobState.h"

namespace velmora::copyjob {

void CopyJobState::Reset(int total) {
    std::lock_guard lock(jobLock_);
    total_.store(total);
    nextItem_.store(0);
    finishedWorkers_.store(0);
    failed_.store(0);
    succeeded_ = 0;
    package_ = {};
    lines_.clear();
    lines_.shrink_to_fit();
}

void CopyJobState::AppendLine(std::string line) {
    std::lock_guard lock(jobLock_);
    lines_.push_back(std::move(line));
    ++succeeded_;
}

int CopyJobState::Succeeded() const {
    std::lock_guard lock(jobLock_);
    return succeeded_;
}

void CopyJobState::SetPackageOutcome(PackageOutcome outcome) {
    std::lock_guard lock(jobLock_);
    package_ = std::move(outcome);
}

PackageOutcome CopyJobState::Package() const {
    std::lock_guard lock(jobLock_);
    return package_;
}

std::string CopyJobState::PackageBody() const {
    std::lock_guard lock(jobLock_);
    std::size_t size = 0;
    for (const std::string& line : lines_) size += line.size();
    std::string body;
    body.reserve(size);
    for (const std::string& line : lines_) body += line;
    return body;
}

}  // namespace velmora::copyjob
