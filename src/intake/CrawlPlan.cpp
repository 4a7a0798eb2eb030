#include "intake/CrawlPlan.h"

namespace velmora::intake {

int CrawlPlan::TakePage() {
    std::lock_guard lock(mutex_);
    if (stopped_ || pageCounter_ >= pageTotal) return 0;
    return ++pageCounter_;
}

void CrawlPlan::Stop() {
    {
        std::lock_guard lock(mutex_);
        stopped_ = true;
    }
    transfers_.Cancel();
}

bool CrawlPlan::Stopped() const {
    std::lock_guard lock(mutex_);
    return stopped_;
}

bool CrawlPlan::FinishPage() {
    std::lock_guard lock(mutex_);
    ++pagesFinished_;
    return pagesFinished_ == pageTotal && pageCounter_ >= pageTotal;
}

int CrawlPlan::PagesTaken() const {
    std::lock_guard lock(mutex_);
    return pageCounter_;
}

}  // namespace velmora::intake
