#pragma once

#include <memory>
#include <string>

#include "app/ItemList.h"
#include "intake/CrawlPlan.h"

// The listing crawler: five threads read a crawl's listing pages, taking page
// numbers from its plan, and append one item row per item found. Rows, log
// lines and row counts go through the front end (platform::Host).
namespace velmora::intake {

inline constexpr int kCrawlerThreads = 5;

// The address of one listing page of the crawl.
std::string ListingPageAddress(const CrawlPlan& plan, int page);

// Hands the rows to the front end, which lists at once those whose ID is not
// listed yet; the rows left out count in `skipped`.
void AppendNewRows(std::vector<app::ItemRow> rows, std::shared_ptr<std::atomic<int>> skipped);
// The line telling how many items were left out as already listed; logged
// only when there were some.
void LogSkipped(int count);

// The routine of crawler thread `thread` (1..5): pages until none is left.
void ListingCrawler(const std::shared_ptr<CrawlPlan>& plan, int thread);

// Listing pages the crawls of this process could not read (counted when
// each crawl ends, a stopped one not counted); grows only, so a caller
// compares it before and after its crawls.
int FailedListingPages();

// Starts the five threads of a crawl and returns at once. The plan must be
// complete; the threads keep it alive until the last one ends.
void StartCrawl(std::shared_ptr<CrawlPlan> plan);

// Waits until no crawler thread of any crawl is running; false when
// `timeoutMs` (negative: no limit) passed first.
bool WaitForCrawls(int timeoutMs = -1);
int RunningCrawlerThreads();

// What the crawls still running have done: listing pages read out of their
// pages in all.
struct CrawlProgress {
    int crawls = 0;
    long long pagesRead = 0;
    long long pageTotal = 0;
};
CrawlProgress RunningCrawls();

// Stops every running crawl (CrawlPlan::Stop); gives how many there were.
// A stopped crawl logs nothing more, its threads end within moments.
int StopCrawls();

}  // namespace velmora::intake
