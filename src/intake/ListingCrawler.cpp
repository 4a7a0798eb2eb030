#include "intake/ListingCrawler.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "app/ActivityLog.h"
#include "app/ItemList.h"
#include "intake/IntakeText.h"
#include "intake/ListingTemplate.h"
#include "net/GuardedRequest.h"
#include "platform/FailureText.h"
#include "platform/Gbk.h"
#include "platform/Host.h"
#include "platform/Process.h"

namespace velmora::intake {
namespace {

struct ThreadCount {
    std::mutex mutex;
    std::condition_variable ended;
    int running = 0;
};

ThreadCount& Running() {
    static ThreadCount count;
    return count;
}

// The plans of the crawls whose threads have not all ended yet.
struct CrawlRegistry {
    std::mutex mutex;
    std::vector<std::weak_ptr<CrawlPlan>> plans;

    std::vector<std::shared_ptr<CrawlPlan>> Live() {
        std::lock_guard lock(mutex);
        std::vector<std::shared_ptr<CrawlPlan>> live;
        for (auto it = plans.begin(); it != plans.end();) {
            if (std::shared_ptr<CrawlPlan> plan = it->lock()) {
                live.push_back(std::move(plan));
                ++it;
            } else {
                it = plans.erase(it);
            }
        }
        return live;
    }
};

CrawlRegistry& Registry() {
    static CrawlRegistry registry;
    return registry;
}

void LogProgress(int thread, int page, int total) {
    static const std::string kThread = platform::Gbk("  线程：");
    static const std::string kReading = platform::Gbk("  正在读取宝贝列表 第：  ");
    static const std::string kPages = platform::Gbk(" 页\r\n");
    app::LogLine(kThread + std::to_string(thread) + kReading + std::to_string(page) + " /" +
                 std::to_string(total) + kPages);
}

// A page's rows and its "读取成功" line (and, for the crawl's last page, the
// "宝贝下载完成" line) are one step on the front end's thread: the count
// includes the rows, and no page's line can come after the last page's.
// The pages are finished and handed over in one order under one lock
// (PageStepMutex, held by the caller).
std::mutex& PageStepMutex() {
    static std::mutex mutex;
    return mutex;
}

// `failure` empty: the page was read and its rows go to the list with the
// "读取成功" line; otherwise its "读取失败" line goes instead.
void FinishPage(int thread, int page, std::vector<app::ItemRow> rows, std::string failure,
                const std::shared_ptr<CrawlPlan>& plan, std::shared_ptr<std::atomic<int>> skipped) {
    const bool lastPage = plan->FinishPage();
    platform::CurrentHost().RunOnFrontEnd(
        [thread, page, lastPage, rows = std::move(rows), failure = std::move(failure),
         skipped = std::move(skipped), plan = std::shared_ptr<const CrawlPlan>(plan)]() mutable {
            static const std::string kThread = platform::Gbk("  线程：");
            static const std::string kRead = platform::Gbk("  读取成功，成功提取了：  ");
            static const std::string kItems = platform::Gbk("  个宝贝\r\n");
            static const std::string kDone = platform::Gbk("  宝贝下载完成 【共提取了：  ");
            static const std::string kDoneEnd = platform::Gbk("  个宝贝】\r\n");
            if (!failure.empty()) {
                app::LogLine(kThread + std::to_string(thread) + platform::Gbk(" 第：") +
                             std::to_string(page) + "/" + std::to_string(plan->pageTotal) +
                             platform::Gbk(" 页读取失败（") + failure + platform::Gbk("）\r\n"));
            } else {
                if (!rows.empty()) {
                    const int offered = int(rows.size());
                    *skipped += offered - app::Items().AppendNewRows(std::move(rows));
                }
                app::LogLine(kThread + std::to_string(thread) + kRead +
                             std::to_string(app::Items().Count()) + kItems);
            }
            if (!lastPage) return;
            app::LogLine(kDone + std::to_string(app::Items().Count()) + kDoneEnd);
            LogSkipped(plan->skipped.load());
        });
}

std::atomic<int> g_failedPages{0};

// Once per crawl, by its last thread: how many pages were not read and
// about how many items that may cost. The window also shows it in a
// message box; the command line sees it with the log.
void TellMissingPages(const std::shared_ptr<CrawlPlan>& plan) {
    const int missing = plan->PagesMissing();
    // A crawl the seller stopped was not read to its end on purpose.
    if (missing <= 0 || (plan->Stopped() && !plan->GivenUp())) return;
    g_failedPages += missing;
    std::string text =
        platform::Gbk("有 ") + std::to_string(missing) + platform::Gbk(" 页读取失败");
    // Without a page read there is no page size to reckon with.
    if (const int size = plan->PageSize(); size > 0) {
        text += platform::Gbk("，可能少了约 ") + std::to_string(missing * size) +
                platform::Gbk(" 个宝贝");
    }
    std::lock_guard lock(PageStepMutex());
    platform::CurrentHost().RunOnFrontEnd([text] {
        app::LogLine("  " + text + "\r\n");
        platform::CurrentHost().ShowMessage(text, platform::Gbk("提示"));
    });
}

bool Unreachable(const net::FetchOutcome& outcome) {
    using platform::TransferFailure;
    return outcome.failure == TransferFailure::TimedOut ||
           outcome.failure == TransferFailure::Refused ||
           outcome.failure == TransferFailure::Unresolved;
}

struct PageResult {
    Listing listing;
    std::string failure;  // empty: read
    bool unreachable = false;
};

// One listing page, asked for a second time after kPageRetryPause when its
// host answered but not with a readable page. Time-outs and connection
// failures are not asked again: they count toward giving the host up.
PageResult ReadPage(CrawlPlan& plan, int page, const ListingExtractor& extractor) {
    for (int attempt = 1;; ++attempt) {
        PageResult result;
        const std::string text = PageText(net::GuardedRequest(
            ListingPageAddress(plan, page),
            {.timeoutSeconds = plan.pageTimeoutSeconds, .control = &plan.Transfers()}));
        const net::FetchOutcome outcome = net::LastFetchOutcome();
        if (plan.Stopped()) return result;
        bool answered = outcome.status != 0 || outcome.failure == platform::TransferFailure::Cut;
        if (!outcome.Fetched()) {
            result.failure = net::FetchFailureReason(outcome, plan.shopHost);
            result.unreachable = Unreachable(outcome);
        } else {
            result.listing = extractor.Extract(ItemArea(text));
            // A page in no layout is a failed page once page 1 showed the
            // shop's layout; before that it may be a shop of another one.
            if (!result.listing.items.empty() || page == 1 || !plan.FirstPageMatched()) {
                return result;
            }
            result.failure = platform::AnswerCauseText(platform::AnswerCause::NoListing);
        }
        if (attempt > 1 || !answered) return result;
        const auto until = std::chrono::steady_clock::now() + kPageRetryPause;
        while (!plan.Stopped() && std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        if (plan.Stopped()) return result;
    }
}

}  // namespace

void AppendNewRows(std::vector<app::ItemRow> rows, std::shared_ptr<std::atomic<int>> skipped) {
    if (rows.empty()) return;
    platform::CurrentHost().RunOnFrontEnd(
        [rows = std::move(rows), skipped = std::move(skipped)]() mutable {
            const int offered = int(rows.size());
            *skipped += offered - app::Items().AppendNewRows(std::move(rows));
        });
}

void LogSkipped(int count) {
    if (count <= 0) return;
    static const std::string kSkipped = platform::Gbk("  已跳过重复宝贝： ");
    static const std::string kEnd = platform::Gbk(" 个\r\n");
    app::LogLine(kSkipped + std::to_string(count) + kEnd);
}

std::string ListingPageAddress(const CrawlPlan& plan, int page) {
    const std::string number = std::to_string(page);
    const std::string origin = plan.scheme + "://" + plan.shopHost;
    if (plan.mode == CrawlMode::Shop) {
        return origin + "/search.htm?&pageNum=" + number;
    }
    switch (plan.categoryKind) {
        case 1:
            return origin + "/search.htm?&search=y&scid=" + plan.categoryId +
                   "&viewType=grid&orderType=_hotsell&pageNum=" + number;
        case 2:
            return origin + "/search.htm?&search=y&catId=" + plan.categoryId +
                   "&viewType=grid&orderType=_hotsell&pageNum=" + number;
        case 3:
            // The typed address as a whole (its fragment was dropped when
            // it was read).
            return plan.categoryId + "&pageNum=" + number + "#anchor";
        default:
            return {};
    }
}

void ListingCrawler(const std::shared_ptr<CrawlPlan>& plan, int thread) {
    const ListingExtractor extractor;
    const std::string itemAddress = "http://" + plan->itemPageHost + "/item.htm?id=";
    const std::shared_ptr<std::atomic<int>> skipped(plan, &plan->skipped);
    for (int page = plan->TakePage(); page > 0; page = plan->TakePage()) {
        PageResult result = ReadPage(*plan, page, extractor);
        // A stopped crawl's cut page is not a page read: no rows, no lines.
        if (plan->Stopped()) break;
        // A page's rows go to the list in one change, so the window takes
        // them at once.
        std::vector<app::ItemRow> rows;
        rows.reserve(result.listing.items.size());
        for (const ListedItem& item : result.listing.items) {
            rows.push_back({item.title, item.price, itemAddress + item.id, item.id});
        }
        // Counting a page and writing its lines is one step: the give-up
        // line comes after the lines of every failed page counted before it.
        std::lock_guard lock(PageStepMutex());
        // Given up on while this page waited for its turn: no more lines.
        if (plan->Stopped()) break;
        LogProgress(thread, page, plan->pageTotal);
        if (result.failure.empty()) {
            plan->CountUnreachable(false);
            plan->PageRead(page, static_cast<int>(result.listing.items.size()));
            FinishPage(thread, page, std::move(rows), {}, plan, skipped);
            continue;
        }
        plan->PageFailed(page);
        const bool giveUp = plan->CountUnreachable(result.unreachable);
        FinishPage(thread, page, {}, std::move(result.failure), plan, skipped);
        if (giveUp) {
            platform::CurrentHost().RunOnFrontEnd([] {
                static const std::string kGivenUp =
                    platform::Gbk("  店铺网页连续读取失败，已停止读取\r\n");
                app::LogLine(kGivenUp);
            });
            plan->GiveUp();
            break;
        }
    }
}

int FailedListingPages() {
    return g_failedPages.load();
}

void StartCrawl(std::shared_ptr<CrawlPlan> plan) {
    {
        CrawlRegistry& registry = Registry();
        std::lock_guard lock(registry.mutex);
        registry.plans.push_back(plan);
    }
    ThreadCount& count = Running();
    {
        std::lock_guard lock(count.mutex);
        count.running += kCrawlerThreads;
    }
    const auto threadEnded = [] {
        ThreadCount& c = Running();
        std::lock_guard lock(c.mutex);
        if (--c.running == 0) c.ended.notify_all();
    };
    for (int n = 1; n <= kCrawlerThreads; ++n) {
        try {
            std::thread([plan, n, threadEnded]() mutable {
                platform::MakeBackgroundThread();
                ListingCrawler(plan, n);
                if (plan->ThreadEnded(kCrawlerThreads)) TellMissingPages(plan);
                plan.reset();
                threadEnded();
            }).detach();
        } catch (const std::system_error&) {
            // The system refused another thread; the others share its pages.
            if (plan->ThreadEnded(kCrawlerThreads)) TellMissingPages(plan);
            threadEnded();
        }
    }
}

bool WaitForCrawls(int timeoutMs) {
    ThreadCount& count = Running();
    std::unique_lock lock(count.mutex);
    if (timeoutMs < 0) {
        count.ended.wait(lock, [&] { return count.running == 0; });
        return true;
    }
    return count.ended.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                [&] { return count.running == 0; });
}

CrawlProgress RunningCrawls() {
    CrawlProgress progress;
    for (const std::shared_ptr<CrawlPlan>& plan : Registry().Live()) {
        if (plan->Stopped()) continue;
        ++progress.crawls;
        progress.pagesRead += plan->PagesFinished();
        progress.pageTotal += plan->pageTotal;
    }
    return progress;
}

int StopCrawls() {
    int stopped = 0;
    for (const std::shared_ptr<CrawlPlan>& plan : Registry().Live()) {
        if (plan->Stopped()) continue;
        plan->Stop();
        ++stopped;
    }
    return stopped;
}

int RunningCrawlerThreads() {
    ThreadCount& count = Running();
    std::lock_guard lock(count.mutex);
    return count.running;
}

}  // namespace velmora::intake
