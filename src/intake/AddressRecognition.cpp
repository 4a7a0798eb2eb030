#include "intake/AddressRecognition.h"

#include <climits>
#include <memory>

#include "app/ActivityLog.h"
#include "app/AppState.h"
#include "intake/CrawlPlan.h"
#include "intake/IntakeText.h"
#include "intake/ListingCrawler.h"
#include "net/GuardedRequest.h"
#include "platform/Gbk.h"
#include "platform/Host.h"
#include "platform/Text.h"

namespace velmora::intake {
namespace {

using platform::Gbk;

std::string Fetch(std::string_view address) {
    return PageText(net::GuardedRequest(address));
}

Recognition AddSingleItem(std::string_view boxText) {
    const std::string page = Fetch(boxText);
    std::string id = CutBetween(page, "itemId:\"", "\",");
    if (platform::IsBlank(id)) id = CutBetween(page, "itemId:'", "',");
    if (!platform::IsBlank(id)) {
        const std::string title = CutBetween(page, "<title>", "</title>");
        if (!platform::IsBlank(title)) {
            platform::CurrentHost().AppendRow(title, {}, boxText, id);
            return Recognition::ItemAdded;
        }
    }
    app::LogLine(Gbk("  地址输入不正确，未识别到宝贝！\r\n"));
    return Recognition::NotRecognised;
}

// The number of items and pages the page announces; starts the crawl when
// there are pages.
Recognition AnalysePager(const std::string& page, std::shared_ptr<CrawlPlan> plan) {
    const std::string count = platform::TrimBlanks(
        CutBetween(page, Gbk("共搜索到<span>"), Gbk("</span>个符合条件的商品。")));
    app::LogLine(Gbk("  共搜索到：") + count + Gbk(" 个商品\r\n"));

    std::string pager = CutBetween(page, "<span class=\"page-info\">", "</span>");
    if (pager.empty()) pager = CutBetween(page, "<b class=\"ui-page-s-len\">", "</b>");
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
        plan->pageTotal = total <= double(INT_MIN) ? INT_MIN : int(total);
    }
    StartCrawl(std::move(plan));
    return Recognition::CrawlStarted;
}

Recognition AddShop(std::string_view boxText, std::shared_ptr<CrawlPlan> plan) {
    const app::Endpoints& services = app::State().Services();
    plan->shopHost = platform::TrimBlanks(CutBetween(boxText, "http://", "/"));
    if (plan->shopHost.empty() || plan->shopHost == services.itemHost ||
        plan->shopHost == services.mallHost) {
        // An item address is not a shop address.
        app::LogLine(Gbk("  店铺地址输入不正确，未识别到宝贝！\r\n"));
        return Recognition::NotRecognised;
    }
    const std::string page = Fetch("http://" + plan->shopHost + "/search.htm?search=y");
    if (page.empty()) app::LogLine(Gbk("  店铺地址输入不正确，未识别到宝贝！\r\n"));
    return AnalysePager(page, std::move(plan));
}

Recognition AddCategory(std::string_view boxText, std::shared_ptr<CrawlPlan> plan) {
    // Every marker present overwrites what an earlier one found.
    if (platform::Contains(boxText, "scid=")) {
        plan->categoryKind = 1;
        plan->categoryId = platform::TrimBlanks(CutBetween(boxText, "&scid=", "&"));
    }
    if (platform::Contains(boxText, "catId=")) {
        plan->categoryKind = 2;
        plan->categoryId = platform::TrimBlanks(CutBetween(boxText, "&catId=", "&"));
    }
    if (platform::Contains(boxText, "category-")) {
        plan->categoryKind = 2;
        plan->categoryId = platform::TrimBlanks(CutBetween(boxText, "category-", "."));
    }
    if (platform::Contains(boxText, "searcy_type") || platform::Contains(boxText, "categoryp")) {
        plan->categoryKind = 3;
        plan->categoryId = platform::TrimBlanks(boxText);
    }
    if (plan->categoryId.empty()) {
        app::LogLine(Gbk("  分类地址输入不正确，未识别到宝贝！\r\n"));
        return Recognition::NotRecognised;
    }
    const std::string page = Fetch(boxText);
    if (page.empty()) app::LogLine(Gbk("  店铺地址输入不正确，未识别到宝贝！1\r\n"));
    plan->shopHost = platform::TrimBlanks(CutBetween(boxText, "http://", "/"));
    return AnalysePager(page, std::move(plan));
}

}  // namespace

Recognition AddToList(std::string_view boxText, std::string_view inputMode) {
    if (platform::IsBlank(boxText)) return Recognition::Nothing;
    // Each press plans a crawl of its own, so a crawl still running keeps
    // its plan untouched.
    auto plan = std::make_shared<CrawlPlan>();
    plan->itemPageHost = app::State().Services().itemHost;
    if (inputMode == Gbk("单品")) return AddSingleItem(boxText);
    if (inputMode == Gbk("店铺")) {
        plan->mode = CrawlMode::Shop;
        return AddShop(boxText, std::move(plan));
    }
    if (inputMode == Gbk("列表")) {
        plan->mode = CrawlMode::Category;
        return AddCategory(boxText, std::move(plan));
    }
    return Recognition::Nothing;
}

std::string AddressPrompt(std::string_view inputMode) {
    if (inputMode == Gbk("单品")) return Gbk("请输入宝贝地址");
    if (inputMode == Gbk("列表")) return Gbk("请输入列表地址");
    if (inputMode == Gbk("店铺")) return Gbk("请输入店铺地址");
    return {};
}

std::string AddressAfterClick(std::string_view boxText) {
    for (const char* mode : {"单品", "列表", "店铺"}) {
        if (boxText == AddressPrompt(Gbk(mode))) return {};
    }
    return std::string(boxText);
}

std::string AddressAfterLeave(std::string_view boxText, std::string_view inputMode) {
    if (!boxText.empty()) return std::string(boxText);
    return AddressPrompt(inputMode);
}

}  // namespace velmora::intake
