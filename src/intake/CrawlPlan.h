#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>

#include "platform/TransferControl.h"

// The parameters of one crawl of a shop's or a category's listing pages.
// The recognition fills one plan per crawl before it starts the crawler
// threads; from then on only the page bookkeeping changes, under the plan's
// own lock, so a second crawl never touches the plan of one still running.
namespace velmora::intake {

enum class CrawlMode { Shop, Category };

// No crawl reads more listing pages than this, whatever the pager claims.
inline constexpr int kMaxCrawlPages = 1000;
// A crawl gives up after this many listing pages in a row that could not be
// reached (timed out, refused, unknown host): a host that stopped answering
// would otherwise cost a time-out per page, hours for a long pager.
inline constexpr int kMaxUnreachablePages = 3;
// A listing page whose host did answer, but not with a readable page (a
// status outside 2xx, a cut body, no layout), is asked for once more after
// this pause: such trouble often passes within a moment.
inline constexpr std::chrono::seconds kPageRetryPause{1};

struct CrawlPlan {
    CrawlMode mode = CrawlMode::Shop;
    std::string scheme = "http";  // the listing pages are read as the seller typed
    std::string shopHost;         // host[:port]
    int categoryKind = 0;    // 0 none, 1 scid, 2 catId or category page, 3 whole address
    std::string categoryId;  // the scid/catId value; for kind 3 the whole address
    int pageTotal = 0;
    // The item page host of the crawl's rows (`ItemPageHost`).
    std::string itemPageHost;
    // Items the crawl met that were already listed; counted on the front
    // end's thread, where the rows are appended.
    std::atomic<int> skipped{0};
    // Seconds a listing page may take; 0: the request's default (90 s).
    int pageTimeoutSeconds = 0;

    // Takes the next page number in one step: 0 when every page has been
    // handed out, else the new value of the page counter.
    int TakePage();
    // Marks a taken page as done; true for exactly one call per crawl, the
    // one that finishes the last outstanding page.
    bool FinishPage();
    // A page's fetch outcome, in the order the fetches end: true exactly
    // once, for the page that makes kMaxUnreachablePages unreachable ones
    // in a row (any answer from the host breaks the row).
    bool CountUnreachable(bool unreachable);
    int PagesTaken() const;
    int PagesFinished() const;

    // A page read with `items` items (0: no layout matched). Page 1's count
    // is the crawl's page size; the threads waiting for it go on.
    void PageRead(int page, int items);
    // A page that could not be read, after its retry.
    void PageFailed(int page);
    // Waits until page 1 is read or has failed (or the crawl stopped): true
    // when it matched a layout, so that a later page matching none is a
    // page that failed rather than a shop of another layout.
    bool FirstPageMatched();
    // Pages of the crawl not read: failed, or never taken because the crawl
    // was given up.
    int PagesMissing() const;
    // The items a page holds: page 1's count, or, when page 1 failed, the
    // most any page held.
    int PageSize() const;
    // The crawl was given up after kMaxUnreachablePages unreachable pages.
    void GiveUp();
    bool GivenUp() const { return givenUp_.load(); }
    // Called once by each of the crawl's `threadCount` threads as it ends:
    // true for the last of them.
    bool ThreadEnded(int threadCount);

    // Ends the crawl early: no page is handed out any more and the page
    // fetches under way are cut. Rows of the pages already read stay.
    void Stop();
    bool Stopped() const { return stopped_.load(); }
    // The crawl's page fetches go through this, so Stop can cut them.
    platform::TransferControl& Transfers() { return transfers_; }

private:
    std::atomic<bool> stopped_{false};
    platform::TransferControl transfers_;
    mutable std::mutex mutex_;
    int pageCounter_ = 0;
    int pagesFinished_ = 0;
    int unreachableInARow_ = 0;
    int pagesRead_ = 0;
    int firstPageItems_ = -1;  // -1: page 1 not done yet
    bool firstPageDone_ = false;
    int mostItems_ = 0;
    int threadsEnded_ = 0;
    std::atomic<bool> givenUp_{false};
    std::condition_variable firstPageDoneSignal_;
};

}  // namespace velmora::intake
