/*
 * Finds the items of one shop listing page. ItemArea cuts the page down to the part between its
 * sort bar and its pager. A ListingExtractor then runs each layout's item pattern over that area,
 * in layout order, until one matches. Each layout's item pattern pairs by index with its price
 * pattern, and ItemOf turns one match's groups into an id and title, ordered as that layout
 * captures them. Pattern texts are turned into GBK before compiling, the same encoding as the
 * pages.
 */
#include "intake/ListingTemplate.h"

#include <array>

#include "intake/IntakeText.h"
#include "intake/LazyPattern.h"
#include "platform/Gbk.h"
#include "platform/Text.h"

namespace velmora::intake {
namespace {

// The enum values 0..3 index both pattern arrays; None (-1) lies outside them.
constexpr int kTemplateCount = 4;

// The layouts' markup as the marketplace writes it: bare line feeds in the
// 普通 pattern, two blanks before href in the 店铺街 one.
constexpr std::array<const char*, kTemplateCount> kItemPatterns = {
    "<a target=\"_blank\" href=\"(.*?)\" class=\"permalink\" style=\"\">\n(.*?)\n\\s*</a>",
    "<a class=\"item-name\" href=\".*?id=(.*?)\" target=\"_blank\">(.*?)</a>",
    "<a title=\"(.*?)\"  href=\".*?id=(.*?)\" target=\"_blank\">",
    "<a class=\"item-name\" .*? href=\".*?id=(.*?)\" target=\"_blank\">(.*?)</a>",
};
constexpr std::array<const char*, kTemplateCount> kPricePatterns = {
    "&yen;</s><strong>(.*?)</strong>\n",
    "<span class=\"c-price\">(.*?)</span>",
    "<strong>(.*?) 元</strong>",
    "<span class=\"c-price\">(.*?)</span>",
};

// The group order differs by layout: 店铺街 captures the title before the id, and 普通 captures the
// whole link, so its id is cut from between "id=" and the next "&". The price is left empty here
// for Extract to fill.
ListedItem ItemOf(ListingTemplate layout, const std::vector<std::string>& groups) {
    switch (layout) {
        case ListingTemplate::Putong:
            return {CutBetween(groups[0], "id=", "&"), groups[1], {}};
        case ListingTemplate::Wangpu:
            return {groups[0], groups[1], {}};
        case ListingTemplate::Dianpujie:
            return {groups[1], groups[0], {}};
        case ListingTemplate::Xintianmao:
            // Group 1 runs on past the id to the link's end; an id that is the
            // link's last parameter has no "&" after it and gives nothing.
            return {CutBetween(groups[0], "", "&"), groups[1], {}};
        case ListingTemplate::None:
            break;
    }
    return {};
}

}  // namespace

std::string TemplateName(ListingTemplate layout) {
    switch (layout) {
        case ListingTemplate::Putong:
            return platform::Gbk("普通");
        case ListingTemplate::Wangpu:
            return platform::Gbk("旺铺");
        case ListingTemplate::Dianpujie:
            return platform::Gbk("店铺街");
        case ListingTemplate::Xintianmao:
            return platform::Gbk("新天猫");
        case ListingTemplate::None:
            break;
    }
    return {};
}

// Gives an empty area, so Extract finds nothing, when no pager mark follows; the pager mark is
// searched for only after the sort mark, so an earlier 到第 is not taken.
std::string ItemArea(std::string_view page) {
    static const std::string kSort = platform::Gbk("排序");
    static const std::string kPagerEnd = platform::Gbk("到第");
    std::string_view rest = page;
    const int sort = platform::Find(page, kSort);
    if (sort > 0) rest = page.substr(std::size_t(sort - 1) + kSort.size());
    const int end = platform::Find(rest, kPagerEnd);
    if (end < 0) return {};
    return std::string(rest.substr(0, std::size_t(end - 1)));
}

// Out-of-range values, None included, give an empty pattern instead of indexing past the array.
std::string ItemPattern(ListingTemplate layout) {
    const int t = static_cast<int>(layout);
    return t < 0 || t >= kTemplateCount ? std::string()
                                        : platform::Gbk(kItemPatterns[std::size_t(t)]);
}

std::string PricePattern(ListingTemplate layout) {
    const int t = static_cast<int>(layout);
    return t < 0 || t >= kTemplateCount ? std::string()
                                        : platform::Gbk(kPricePatterns[std::size_t(t)]);
}

struct ListingExtractor::Patterns {
    std::vector<LazyPattern> items;
    std::vector<LazyPattern> prices;
};

ListingExtractor::ListingExtractor() : patterns_(std::make_unique<Patterns>()) {
    for (int t = 0; t < kTemplateCount; ++t) {
        patterns_->items.emplace_back(ItemPattern(ListingTemplate(t)));
        patterns_->prices.emplace_back(PricePattern(ListingTemplate(t)));
    }
}

ListingExtractor::~ListingExtractor() = default;

// Prices are taken by match index, not matched to items. With three item matches whose second has
// no id, the listing holds items 0 and 2 with prices[0] and prices[2]. Fewer price matches leave
// the later prices empty. A layout whose item matches all lack ids still ends the search, giving
// that layout with no items.
Listing ListingExtractor::Extract(const std::string& area) const {
    Listing listing;
    if (area.empty()) return listing;
    for (int t = 0; t < kTemplateCount; ++t) {
        const auto items = patterns_->items[std::size_t(t)].FindAll(area);
        if (items.empty()) continue;
        const auto prices = patterns_->prices[std::size_t(t)].FindAll(area);
        listing.layout = ListingTemplate(t);
        for (std::size_t i = 0; i < items.size(); ++i) {
            ListedItem item = ItemOf(listing.layout, items[i]);
            if (item.id.empty()) continue;
            if (i < prices.size()) item.price = prices[i][0];
            listing.items.push_back(std::move(item));
        }
        break;
    }
    return listing;
}

}  // namespace velmora::intake
