/*
 * Keeps the page bookkeeping of one crawl, which the crawler threads share under mutex_. TakePage
 * hands out page numbers 1..pageTotal. FinishPage, CountUnreachable and ThreadEnded each return
 * true for a single call. Threads block in FirstPageMatched until PageRead or PageFailed reports
 * page 1, or until Stop wakes them.
 */
#include "intake/CrawlPlan.h"

#include <algorithm>

namespace velmora::intake {

int CrawlPlan::TakePage() {
    std::lock_guard lock(mutex_);
    // Example with pageTotal 3: the calls return 1, 2 and 3, and every later call returns 0.
    if (pageCounter_ >= pageTotal || stopped_.load()) return 0;
    return ++pageCounter_;
}

bool CrawlPlan::FinishPage() {
    std::lock_guard lock(mutex_);
    ++pagesFinished_;
    // Both conditions are needed: after a stop the counter stays below pageTotal, so no call
    // returns true.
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
        // Set under the lock so a thread in FirstPageMatched cannot check its predicate between
        // the store and the notify and miss the wake-up.
        stopped_.store(true);
    }
    firstPageDoneSignal_.notify_all();
    transfers_.Cancel();
}

void CrawlPlan::PageRead(int page, int items) {
    {
        std::lock_guard lock(mutex_);
        ++pagesRead_;
        mostItems_ = std::max(mostItems_, items);
        // Only page 1 decides the page size and releases the waiters.
        if (page != 1) return;
        firstPageItems_ = items;
        firstPageDone_ = true;
    }
    firstPageDoneSignal_.notify_all();
}

void CrawlPlan::PageFailed(int page) {
    {
        std::lock_guard lock(mutex_);
        if (page != 1) return;
        firstPageDone_ = true;
    }
    firstPageDoneSignal_.notify_all();
}

bool CrawlPlan::FirstPageMatched() {
    std::unique_lock lock(mutex_);
    firstPageDoneSignal_.wait(lock, [&] { return firstPageDone_ || stopped_.load(); });
    // Still -1 when the wait ended by a stop, so it returns false then.
    return firstPageItems_ > 0;
}

int CrawlPlan::PagesMissing() const {
    std::lock_guard lock(mutex_);
    return pageTotal - pagesRead_;
}

int CrawlPlan::PageSize() const {
    std::lock_guard lock(mutex_);
    return firstPageItems_ > 0 ? firstPageItems_ : mostItems_;
}

void CrawlPlan::GiveUp() {
    // Stored before Stop, so a thread that sees Stopped() and then asks GivenUp() gets true.
    givenUp_.store(true);
    Stop();
}

bool CrawlPlan::ThreadEnded(int threadCount) {
    std::lock_guard lock(mutex_);
    return ++threadsEnded_ == threadCount;
}

}  // namespace velmora::intake
