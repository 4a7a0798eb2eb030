/*
 * Reads a listing page the way the crawler does, independently of the simulator. ItemArea cuts the
 * page down to the item area. ReadListing then tries the four layouts' patterns on that area in
 * order and keeps the first that matches anything, while Between pulls single values out of a
 * page. Every pattern and marker is converted with Gbk first, so pages must be GBK bytes.
 */
#pragma once

#include <boost/regex.hpp>

#include <string>
#include <vector>

#include "platform/Gbk.h"

// The listing crawler's view of a page, written out here independently of the
// simulator: the "排序" ... "到第" item area and the four page layouts with
// their item and price patterns, tried in order.
namespace velmora::sim::testing {

struct ListedItem {
    std::string id, title, price;
};

struct ListingView {
    int layout = -1;  // 0 普通, 1 旺铺, 2 店铺街, 3 新天猫; -1 none matched
    std::vector<ListedItem> items;
};

inline std::string ItemArea(const std::string& page) {
    std::string rest = page;
    // Without 排序 the area starts at the page's beginning; without 到第 it is empty, so no items are
    // found and layout stays -1.
    std::size_t sort = page.find(platform::Gbk("排序"));
    if (sort != std::string::npos) rest = page.substr(sort + platform::Gbk("排序").size());
    std::size_t end = rest.find(platform::Gbk("到第"));
    return end == std::string::npos ? std::string() : rest.substr(0, end);
}

// Text between the first `left` and the next `right`, "" when either is missing.
inline std::string Between(const std::string& text, const std::string& left,
                           const std::string& right) {
    // An empty result also comes back when the text between the two markers is itself empty.
    std::size_t a = text.find(left);
    if (a == std::string::npos) return {};
    a += left.size();
    std::size_t b = text.find(right, a);
    return b == std::string::npos ? std::string() : text.substr(a, b - a);
}

inline ListingView ReadListing(const std::string& page) {
    static const char* const kItem[] = {
        "<a target=\"_blank\" href=\"(.*?)\" class=\"permalink\" style=\"\">\n(.*?)\n\\s*</a>",
        "<a class=\"item-name\" href=\".*?id=(.*?)\" target=\"_blank\">(.*?)</a>",
        "<a title=\"(.*?)\"  href=\".*?id=(.*?)\" target=\"_blank\">",
        "<a class=\"item-name\" .*? href=\".*?id=(.*?)\" target=\"_blank\">(.*?)</a>"};
    static const char* const kPrice[] = {
        "&yen;</s><strong>(.*?)</strong>\n", "<span class=\"c-price\">(.*?)</span>",
        "<strong>(.*?) 元</strong>", "<span class=\"c-price\">(.*?)</span>"};
    std::string area = ItemArea(page);
    ListingView view;
    for (int t = 0; t < 4; ++t) {
        boost::regex item(platform::Gbk(kItem[t]), boost::regex::perl | boost::regex::icase);
        boost::regex price(platform::Gbk(kPrice[t]), boost::regex::perl | boost::regex::icase);
        std::vector<boost::smatch> items, prices;
        for (boost::sregex_iterator it(area.begin(), area.end(), item), end; it != end; ++it)
            items.push_back(*it);
        // A layout counts only if its item pattern matches at least once; prices are searched for
        // that layout alone.
        if (items.empty()) continue;
        for (boost::sregex_iterator it(area.begin(), area.end(), price), end; it != end; ++it)
            prices.push_back(*it);
        view.layout = t;
        for (std::size_t i = 0; i < items.size(); ++i) {
            ListedItem entry;
            const auto& m = items[i];
            switch (t) {
                case 0:
                    // Layout 0 takes the id between "id=" and the next '&' in the link. Layout 2
                    // captures the title before the id.
                    entry = {Between(m[1].str(), "id=", "&"), m[2].str(), ""};
                    break;
                case 1:
                    entry = {m[1].str(), m[2].str(), ""};
                    break;
                case 2:
                    entry = {m[2].str(), m[1].str(), ""};
                    break;
                // Takes the id up to the first '&', and yields an empty id when the link has none.
                default: {
                    std::string g = m[1].str();
                    std::size_t amp = g.find('&');
                    entry = {amp == std::string::npos ? std::string() : g.substr(0, amp),
                             m[2].str(), ""};
                }
            }
            // Prices pair with items by position, so an item past the last price keeps an empty
            // price.
            if (i < prices.size()) entry.price = prices[i][1].str();
            view.items.push_back(entry);
        }
        // No later layout is tried once one has matched.
        break;
    }
    return view;
}

}  // namespace velmora::sim::testing
