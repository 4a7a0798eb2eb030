/*
 * Builds the simulated store HTML pages from catalog data and a set of host names: item pages,
 * shop listings in several layouts, the shop home page and plain error pages. Most pages are
 * assembled as UTF-8 text behind the shared XHTML header from Head, then get CR LF line ends from
 * WithCrlf and are converted to GBK to match the charset that header declares. ListingPage picks a
 * shop's or a category's item ids, slices one page of them and renders each found item with
 * ItemEntry in the requested layout.
 */
#include "sim/Pages.h"

#include "sim/Gateway.h"

#include "platform/Gbk.h"

namespace velmora::sim {

namespace {

// The title is inserted as given, so callers escape it before passing it in.
std::string Head(const std::string& title) {
    return "<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Transitional//EN\" "
           "\"http://www.w3.org/TR/xhtml1/DTD/xhtml1-transitional.dtd\">\n"
           "<html xmlns=\"http://www.w3.org/1999/xhtml\">\n<head>\n"
           "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=gbk\" />\n"
           "<title>" +
           title + "</title>\n</head>\n";
}

// Puts a carriage return before each line feed, so "a\nb" becomes "a\r\nb"; the reserve allows for
// one line feed per sixteen bytes.
std::string WithCrlf(const std::string& text) {
    std::string out;
    out.reserve(text.size() + text.size() / 16);
    for (char c : text) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

std::string ItemLink(const PageHosts& hosts, const std::string& id) {
    return "http://" + hosts.itemHost + "/item.htm?id=" + id;
}

// Uses only the first image, replaces the first occurrence of the picture-host placeholder with
// the configured host and appends the 160x160 suffix; an item with no images gives an empty src.
std::string Thumbnail(const SimItem& item, const PageHosts& hosts) {
    if (item.itemImgs.empty()) return "";
    std::string url = item.itemImgs.front();
    std::string placeholder = kPicHostPlaceholder;
    if (auto at = url.find(placeholder); at != std::string::npos)
        url.replace(at, placeholder.size(), hosts.picHost);
    return url + "_160x160.jpg";
}

// One item in each layout. The picture links are written with href first so
// that they never look like the start of an item link of any layout.
std::string ItemEntry(const SimItem& item, int position, Layout layout, const PageHosts& hosts) {
    std::string title = HtmlEscape(item.title);
    std::string link = ItemLink(hosts, item.id);
    std::string picture = "<a href=\"" + link + "\" target=\"_blank\"><img src=\"" +
                          Thumbnail(item, hosts) + "\" alt=\"\" /></a>";
    // position is the item's 1-based place in the whole listing, not on the page, so the spm value
    // and the mall link arguments keep counting across pages.
    std::string spm = "a1z10.3-c.w4002." + std::to_string(position);
    switch (layout) {
        case Layout::Putong:
        case Layout::PutongCrlf:
            return "<div class=\"item\">\n<div class=\"pic\">" + picture +
                   "</div>\n<div class=\"desc\">\n<a target=\"_blank\" href=\"" + link +
                   "&amp;spm=" + spm + "\" class=\"permalink\" style=\"\">\n" + title +
                   "\n        </a>\n</div>\n<div class=\"price\"><s>&yen;</s><strong>" +
                   item.price + "</strong>\n</div>\n</div>\n";
        case Layout::Wangpu:
            return "<dl class=\"item\">\n<dt class=\"photo\">" + picture +
                   "</dt>\n<dd class=\"detail\">\n<a class=\"item-name\" href=\"" + link +
                   "\" target=\"_blank\">" + title +
                   "</a>\n<div class=\"attribute\"><div class=\"cprice-area\"><span "
                   "class=\"symbol\">&yen;</span><span class=\"c-price\">" +
                   item.price + "</span></div></div>\n</dd>\n</dl>\n";
        case Layout::Dianpujie:
            return "<li class=\"item\">\n<div class=\"pic\">" + picture +
                   "</div>\n<h3><a title=\"" + title + "\"  href=\"" + link +
                   "\" target=\"_blank\">" + title +
                   "</a></h3>\n<div class=\"price\">价格：<strong>" + item.price +
                   " 元</strong></div>\n</li>\n";
        // The two mall layouts differ in argument order: for id 42 at position 23, Xintianmao
        // writes id=42 first, then rn ending in 23 and abbucket 3 (23 % 20), while
        // XintianmaoIdLast writes rn first and id last.
        case Layout::Xintianmao:
        case Layout::XintianmaoIdLast: {
            std::string mallLink = "http://" + hosts.mallHost + "/item.htm?";
            mallLink += layout == Layout::Xintianmao
                            ? "id=" + item.id + "&amp;rn=7f3a" + std::to_string(position) +
                                  "&amp;abbucket=" + std::to_string(position % 20)
                            : "rn=7f3a" + std::to_string(position) + "&amp;id=" + item.id;
            return "<dl class=\"item\">\n<dt class=\"photo\">" + picture +
                   "</dt>\n<dd class=\"detail\">\n<a class=\"item-name\" "
                   "data-spm-anchor-id=\"" +
                   spm + "\" href=\"" + mallLink + "\" target=\"_blank\">" + title +
                   "</a>\n<div class=\"cprice-area\"><span class=\"symbol\">&yen;</span><span "
                   "class=\"c-price\">" +
                   item.price + "</span></div>\n</dd>\n</dl>\n";
        }
        // A minimal grid entry with no picture and no price symbol.
        case Layout::None:
            return "<div class=\"grid-item\"><a href=\"" + link + "\">" + title +
                   "</a><em class=\"grid-price\">" + item.price + "</em></div>\n";
    }
    return "";
}

// The first link lists every item; each category then gets a search link carrying its scid and a
// category-<id>.htm link, both showing the escaped name.
std::string CategoryLinks(const SimShop& shop, const PageHosts& hosts) {
    std::string out = "<div class=\"shop-cats\"><ul>\n";
    out +=
        "<li><a href=\"http://" + hosts.shopHost + "/search.htm?search=y\">查看所有宝贝</a></li>\n";
    for (const auto& cat : shop.categories) {
        out += "<li><a href=\"http://" + hosts.shopHost +
               "/search.htm?search=y&amp;scid=" + cat.id + "&amp;viewType=grid\">" +
               HtmlEscape(cat.name) + "</a> <a href=\"http://" + hosts.shopHost + "/category-" +
               cat.id + ".htm\">(" + HtmlEscape(cat.name) + ")</a></li>\n";
    }
    out += "</ul></div>\n";
    return out;
}

}  // namespace

std::string HtmlEscape(std::string_view text) { return XmlEscape(text, false); }

// A null item gives the not-found page, with the requested id escaped into an HTML comment; that
// branch skips WithCrlf and keeps bare line feeds.
std::string ItemPage(const SimItem* item, const std::string& requestedId, const PageHosts& hosts) {
    if (!item) {
        return platform::Utf8ToGbk(
            Head("淘宝网 - 宝贝不存在") +
            "<body>\n<div class=\"error-notice\">很抱歉，您查看的宝贝不存在，可能已下架或者被转移。"
            "</div>\n<!-- id " +
            HtmlEscape(requestedId) + " -->\n</body>\n</html>\n");
    }
    // singleQuotedId chooses the quote character placed around the itemId and shopId script
    // values.
    std::string q = item->singleQuotedId ? "'" : "\"";
    std::string title = HtmlEscape(item->title);
    std::string page = Head(title + "-淘宝网");
    page += "<body>\n<script type=\"text/javascript\">\nvar g_config = {\n";
    page += "    startTime: +new Date,\n    appId: 1,\n";
    page += "    itemId:" + q + item->id + q + ",\n";
    // shopId is "6" followed by the id from its sixth character on, or by the whole id when it has
    // five characters or fewer: "123456789" gives "66789" and "1234" gives "61234".
    page += "    shopId:" + q + "6" + item->id.substr(item->id.size() > 5 ? 5 : 0) + q + ",\n";
    page += "    assetsHost:\"http://" + hosts.picHost + "\"\n};\n</script>\n";
    page += "<div class=\"tb-detail-hd\"><h3>" + title + "</h3></div>\n";
    page +=
        "<div class=\"tb-price\"><em class=\"tb-rmb\">&yen;</em><strong "
        "class=\"tb-rmb-num\">" +
        item->price + "</strong></div>\n";
    page += "<div class=\"tb-location\">" + HtmlEscape(item->state + item->city) + "</div>\n";
    page += "</body>\n</html>\n";
    return platform::Utf8ToGbk(WithCrlf(page));
}

std::string ListingPage(const Catalog& catalog, const SimShop& shop, const std::string& categoryId,
                        int page, Layout layout, const PageHosts& hosts) {
    // An empty categoryId lists the whole shop and an unknown one points at the empty static list;
    // if category ids repeat, the last match wins because the loop does not stop.
    const std::vector<std::string>* ids = &shop.itemIds;
    static const std::vector<std::string> none;
    if (!categoryId.empty()) {
        ids = &none;
        for (const auto& cat : shop.categories) {
            if (cat.id == categoryId) ids = &cat.itemIds;
        }
    }
    int count = static_cast<int>(ids->size());
    // Ceiling division: 25 items at pageSize 10 give 3 pages, and 0 items give 0 pages.
    int pages = (count + shop.pageSize - 1) / shop.pageSize;
    // Pages below 1 become 1, but a page past the last is kept and gives an empty list under a
    // pager such as 5/3.
    if (page < 1) page = 1;

    std::string name = HtmlEscape(shop.name);
    std::string out = Head(name + "-淘宝网");
    out += "<body>\n<div id=\"hd\"><h1 class=\"shop-name\"><a href=\"http://" + hosts.shopHost +
           "/\">" + name + "</a></h1></div>\n";
    out += CategoryLinks(shop, hosts);
    out += "<div class=\"search-result\">共搜索到<span>" + std::to_string(count) +
           "</span>个符合条件的商品。</div>\n";
    std::string pager = std::to_string(page) + "/" + std::to_string(pages);
    out += "<div class=\"filter\">\n";
    // With no items the pager text is left out, though the pagination footer below still shows a
    // total of 0 pages.
    if (count > 0) {
        out += shop.pager == PagerForm::PageInfo
                   ? "<span class=\"page-info\">" + pager + "</span>\n"
                   : "<b class=\"ui-page-s-len\">" + pager + "</b>\n";
    }
    out +=
        "<a class=\"sort\" href=\"#\">排序</a>：<a href=\"#\">人气</a> <a "
        "href=\"#\">销量</a> <a href=\"#\">价格</a>\n</div>\n";
    out +=
        layout == Layout::Dianpujie ? "<ul class=\"item-list\">\n" : "<div class=\"item-list\">\n";
    // Page 3 at pageSize 10 walks indexes 20 to 29, stopping at count; ids the catalog cannot find
    // are skipped without shifting the positions of the rest.
    for (int i = (page - 1) * shop.pageSize; i < count && i < page * shop.pageSize; ++i) {
        const SimItem* item = catalog.FindItem((*ids)[i]);
        if (item) out += ItemEntry(*item, i + 1, layout, hosts);
    }
    out += layout == Layout::Dianpujie ? "</ul>\n" : "</div>\n";
    out +=
        "<div class=\"pagination\"><a class=\"prev\" href=\"#\">上一页</a> <a class=\"next\" "
        "href=\"#\">下一页</a>\n<span class=\"skip\">共" +
        std::to_string(pages) + "页，到第<input type=\"text\" name=\"pageNum\" value=\"" +
        std::to_string(page) + "\" size=\"3\" />页 <button>确定</button></span></div>\n";
    out += "</body>\n</html>\n";
    // The Putong layout's item pattern holds bare line feeds, so those pages
    // keep them; every other page uses CR LF as most of the marketplace does.
    if (layout != Layout::Putong) out = WithCrlf(out);
    return platform::Utf8ToGbk(out);
}

std::string ShopHomePage(const SimShop& shop, const PageHosts& hosts) {
    std::string name = HtmlEscape(shop.name);
    std::string out = Head(name + " 首页-淘宝网");
    out += "<body>\n<div id=\"hd\"><h1 class=\"shop-name\">" + name + "</h1></div>\n";
    out += CategoryLinks(shop, hosts);
    out += "</body>\n</html>\n";
    return platform::Utf8ToGbk(WithCrlf(out));
}

std::string NotFoundPage() {
    return ErrorPage(404);
}

// Only 404 gets a reason phrase, while 500 gives "500 Error"; the page is written in ASCII with CR
// LF already in place, so it uses neither WithCrlf nor the GBK conversion.
std::string ErrorPage(int status) {
    std::string text = status == 404 ? "404 Not Found" : std::to_string(status) + " Error";
    return "<html>\r\n<head><title>" + text + "</title></head>\r\n<body>\r\n<h1>" + text +
           "</h1>\r\n<hr><center>Tengine</center>\r\n</body>\r\n</html>\r\n";
}

}  // namespace velmora::sim
