#include "intake/CrawlPlan.h"

namespace velmora::intake {

int CrawlPlan::TakePage() {
    std::lock_guard lock(mutex_);
    if (pageCounter_ >= pageTotal || stopped_.load()) return 0;
    return ++pageCounter_;
}

bool CrawlPlan::FinishPage() {
    std::lock_guard lock(mutex_);
    ++pagesFinished_;
    return pagesFinished_ == pageTotal && pageCounter_ >= pageTotal;
}

bool CrawlPlan::CountUnreachable(bool unreachable) {
    std::lock_guard lock(mutex_);
    if (!unreachable) {
        // A row already given up on stays given up on.
        if (unreachableInARow_ < kMaxUnreachablePages) unreachableInARow_ = 0;
        return false;
    }
    return ++unreachableInARow_ == kMaxUnreachablePages;
}

int CrawlPlan::PagesTaken() const {
    std::lock_guard lock(mutex_);
    return pageCounter_;
}

int CrawlPlan::PagesFinished() const {
    std::lock_guard lock(mutex_);
    return pagesFinished_;
}

void CrawlPlan::Stop() {
    {
        std::lock_guard lock(mutex_);
        stopped_.store(true);
    }
    transfers_.Cancel();
}

}  // namespace velmora::intake
