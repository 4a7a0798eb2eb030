/*
 * Turns the text of the address box into list rows or a listing crawl, by input mode. AddToList
 * dispatches to the single-item, shop or category path. Each path checks the address, fetches one
 * page through Fetch and reads values out of it with the IntakeText routines. The single-item path
 * appends one row itself. The shop and category paths fill a fresh CrawlPlan and hand it to
 * AnalysePager, which sets the page total and starts the crawl. The remaining functions produce
 * the prompt text the box shows and restores as it gains and loses focus.
 */
#include "intake/AddressRecognition.h"

#include <atomic>
#include <climits>
#include <memory>
#include <optional>
#include <utility>

#include "app/ActivityLog.h"
#include "app/AppState.h"
#include "intake/CrawlPlan.h"
#include "intake/IntakeText.h"
#include "intake/ListingCrawler.h"
#include "intake/TypedAddress.h"
#include "net/GuardedRequest.h"
#include "platform/Gbk.h"
#include "platform/Host.h"
#include "platform/Text.h"

namespace velmora::intake {
namespace {

using platform::Gbk;

bool Stopped(const platform::TransferControl* control) {
    return control && control->Cancelled();
}

// Loaded once per press into the new plan, so a change affects only crawls started afterwards;
// atomic because the setter and AddToList need not run on the same thread.
std::atomic<int> g_listingPageTimeout{0};

// The page text of a page that came with a 2xx status. A page that could
// not be read is not a wrong address: the log says why it was not read. A
// fetch the seller stopped says nothing here.
std::optional<std::string> Fetch(std::string_view address, platform::TransferControl* control) {
    std::string bytes = net::GuardedRequest(address, {.control = control});
    // Read right after the request, so it describes this fetch.
    const net::FetchOutcome& outcome = net::LastFetchOutcome();
    // A 2xx page is still dropped when a stop came in during the fetch, since its body may have
    // been cut.
    if (outcome.Fetched() && !Stopped(control)) return PageText(std::move(bytes));
    if (!Stopped(control)) app::LogLine(FetchFailureLine(address, outcome));
    return std::nullopt;
}

// After a stopped fetch Fetch logged nothing, so the caller reports Nothing; any other unread page
// was already logged as a fetch failure.
Recognition Unread(const platform::TransferControl* control) {
    return Stopped(control) ? Recognition::Nothing : Recognition::NotRecognised;
}

Recognition AddSingleItem(const std::string& address, platform::TransferControl* control) {
    if (AddressHost(address).empty()) {
        // Not an address at all (the box's prompt, say): nothing to fetch.
        app::LogLine(Gbk("  地址输入不正确，未识别到宝贝！\r\n"));
        return Recognition::NotRecognised;
    }
    const std::optional<std::string> page = Fetch(address, control);
    if (!page) return Unread(control);
    std::string id = CutBetween(*page, "itemId:\"", "\",");
    // Pages may quote the id with either double or single quotes.
    if (platform::IsBlank(id)) id = CutBetween(*page, "itemId:'", "',");
    if (!platform::IsBlank(id)) {
        const std::string title = CutBetween(*page, "<title>", "</title>");
        if (!platform::IsBlank(title)) {
            // Shared by the row append and the posted log step, so the counter stays alive after
            // this function returns until the front end has used it.
            auto skipped = std::make_shared<std::atomic<int>>(0);
            AppendNewRows({{title, {}, address, id}}, skipped);
            platform::CurrentHost().RunOnFrontEnd([skipped] { LogSkipped(skipped->load()); });
            return Recognition::ItemAdded;
        }
    }
    app::LogLine(Gbk("  地址输入不正确，未识别到宝贝！\r\n"));
    return Recognition::NotRecognised;
}
// The number of items and pages the page announces; starts the crawl when
// there are pages.
Recognition AnalysePager(const std::string& page, std::shared_ptr<CrawlPlan> plan,
                         const platform::TransferControl* control) {
    const std::string count = platform::TrimBlanks(
        CutBetween(page, Gbk("共搜索到<span>"), Gbk("</span>个符合条件的商品。")));
    app::LogLine(Gbk("  共搜索到：") + count + Gbk(" 个商品\r\n"));

    std::string pager = CutBetween(page, "<span class=\"page-info\">", "</span>");
    if (pager.empty()) pager = CutBetween(page, "<b class=\"ui-page-s-len\">", "</b>");
    // The total follows the last slash of the pager, e.g. "3/25" gives "25", so total is 25 and
    // pageTotal becomes 25.
    const std::string totalText = TextAfterLast(pager, "/");
    const double total = platform::LeadingNumber(platform::TrimLeftBlanks(totalText));
    if (total == 0) {
        app::LogLine(Gbk("  该分类未识别到宝贝！\r\n"));
        return Recognition::NotRecognised;
    }
    app::LogLine(Gbk("  宝贝页码从第 1 页到第  ") + totalText + Gbk("  页下载，总页码数是 ") +
                 totalText + Gbk(" 页！\r\n"));
    // A pager may claim any number of pages; a crawl reads at most the
    // first kMaxCrawlPages of them.
    if (total > kMaxCrawlPages) {
        app::LogLine(Gbk("  页码数超过1000页，只下载前1000页\r\n"));
        plan->pageTotal = kMaxCrawlPages;
    } else {
        // The INT_MIN clamp keeps the double-to-int conversion defined for very large negative
        // values.
        plan->pageTotal = total <= double(INT_MIN) ? INT_MIN : int(total);
    }
    // A stop after the listing page was read still prevents the crawl, with nothing logged.
    if (Stopped(control)) return Recognition::Nothing;
    StartCrawl(std::move(plan));
    return Recognition::CrawlStarted;
}

Recognition AddShop(const std::string& address, std::shared_ptr<CrawlPlan> plan,
                    platform::TransferControl* control) {
    const app::Endpoints& services = app::State().Services();
    plan->scheme = AddressScheme(address);
    plan->shopHost = AddressHost(address);
    // The service hosts are lowered before the comparison.
    if (plan->shopHost.empty() || plan->shopHost == platform::AsciiLower(services.itemHost) ||
        plan->shopHost == platform::AsciiLower(services.mallHost)) {
        // An item address is not a shop address.
        app::LogLine(Gbk("  店铺地址输入不正确，未识别到宝贝！\r\n"));
        return Recognition::NotRecognised;
    }
    const std::optional<std::string> page =
        Fetch(plan->scheme + "://" + plan->shopHost + "/search.htm?search=y", control);
    if (!page) return Unread(control);
    if (page->empty()) app::LogLine(Gbk("  店铺地址输入不正确，未识别到宝贝！\r\n"));
    return AnalysePager(*page, std::move(plan), control);
}

Recognition AddCategory(const std::string& address, std::shared_ptr<CrawlPlan> plan,
                        platform::TransferControl* control) {
    // Every marker present overwrites what an earlier one found. scid and
    // catId are query parameters wherever they stand and however they are
    // spelled.
    if (const auto scid = QueryValue(address, "scid")) {
        // Example: an address holding both scid=5 and "category-7." ends as kind 2 with id "7",
        // because later checks win.
        plan->categoryKind = 1;
        plan->categoryId = *scid;
    }
    if (const auto catId = QueryValue(address, "catId")) {
        plan->categoryKind = 2;
        plan->categoryId = *catId;
    }
    if (platform::Contains(address, "category-")) {
        plan->categoryKind = 2;
        plan->categoryId = platform::TrimBlanks(CutBetween(address, "category-", "."));
    }
    if (platform::Contains(address, "searcy_type") || platform::Contains(address, "categoryp")) {
        plan->categoryKind = 3;
        plan->categoryId = address;
    }
    // Empty when no marker matched, or when a marker carried an empty value.
    if (plan->categoryId.empty()) {
        app::LogLine(Gbk("  分类地址输入不正确，未识别到宝贝！\r\n"));
        return Recognition::NotRecognised;
    }
    const std::optional<std::string> page = Fetch(address, control);
    if (!page) return Unread(control);
    if (page->empty()) app::LogLine(Gbk("  店铺地址输入不正确，未识别到宝贝！1\r\n"));
    // Taken from the category address itself, so the crawl reads its listing pages from the host
    // the seller typed.
    plan->scheme = AddressScheme(address);
    plan->shopHost = AddressHost(address);
    return AnalysePager(*page, std::move(plan), control);
}

}  // namespace

Recognition AddToList(std::string_view boxText, std::string_view inputMode,
                      platform::TransferControl* control) {
    if (platform::IsBlank(boxText)) return Recognition::Nothing;
    const std::string address = CleanAddress(boxText);
    // Each press plans a crawl of its own, so a crawl still running keeps
    // its plan untouched.
    auto plan = std::make_shared<CrawlPlan>();
    plan->itemPageHost = app::State().Services().itemHost;
    plan->pageTimeoutSeconds = g_listingPageTimeout.load();
    if (inputMode == Gbk("单品")) return AddSingleItem(address, control);
    if (inputMode == Gbk("店铺")) {
        plan->mode = CrawlMode::Shop;
        return AddShop(address, std::move(plan), control);
    }
    if (inputMode == Gbk("列表")) {
        plan->mode = CrawlMode::Category;
        return AddCategory(address, std::move(plan), control);
    }
    // An unknown mode returns Nothing, with nothing logged.
    return Recognition::Nothing;
}

void SetListingPageTimeout(int seconds) { g_listingPageTimeout.store(seconds); }

std::string FetchFailureLine(std::string_view address, const net::FetchOutcome& outcome) {
    return Gbk("  网页读取失败（") + net::FetchFailureReason(outcome) + Gbk("）：") +
           std::string(address) + "\r\n";
}

std::string AddressPrompt(std::string_view inputMode) {
    if (inputMode == Gbk("单品")) return Gbk("请输入宝贝地址");
    if (inputMode == Gbk("列表")) return Gbk("请输入列表地址");
    if (inputMode == Gbk("店铺")) return Gbk("请输入店铺地址");
    return {};
}

std::string AddressAfterClick(std::string_view boxText) {
    // Checked against every mode's prompt, not only the current one, so a prompt left over from a
    // mode switch is cleared as well.
    for (const char* mode : {"单品", "列表", "店铺"}) {
        if (boxText == AddressPrompt(Gbk(mode))) return {};
    }
    return std::string(boxText);
}

std::string AddressAfterLeave(std::string_view boxText, std::string_view inputMode) {
    // Typed text, including whitespace, is never replaced by the prompt.
    if (!boxText.empty()) return std::string(boxText);
    return AddressPrompt(inputMode);
}

}  // namespace velmora::intake
