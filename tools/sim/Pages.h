#pragma once

#include <string>

#include "sim/Catalog.h"

// The marketplace's web pages as the simulator serves them. Every function
// returns the page in GBK bytes, as the marketplace serves its pages.
namespace velmora::sim {

struct PageHosts {
    std::string itemHost;  // "127.0.0.1:PORT": item pages
    std::string mallHost;  // "localhost:PORT": the links of the Xintianmao layout
    std::string picHost;   // "127.0.0.1:PORT": pictures
    std::string shopHost;  // "127.0.0.K:PORT": the shop being served
};

// An item page: the script's itemId:"N", (or itemId:'N', for items that use
// single quotes) and "<title>" + title + "-淘宝网</title>". An unknown id
// gives the marketplace's "not found" page, which has neither.
std::string ItemPage(const SimItem* item, const std::string& requestedId, const PageHosts& hosts);

// A listing page of `shop`: all its items, or those of the category whose id
// is `categoryId` (an unknown category lists nothing), page `page` of
// shop.pageSize items, drawn in `layout`. It carries the item count marker,
// the pager (page/total, in the shop's pager form; absent when nothing is
// listed) and the "排序" ... "到第" frame around the items.
std::string ListingPage(const Catalog& catalog, const SimShop& shop, const std::string& categoryId,
                        int page, Layout layout, const PageHosts& hosts);

// The shop's front page: its name and the links to its categories.
std::string ShopHomePage(const SimShop& shop, const PageHosts& hosts);

std::string NotFoundPage();
std::string ErrorPage(int status);

// & < > " as HTML entity references.
std::string HtmlEscape(std::string_view text);

}  // namespace velmora::sim
