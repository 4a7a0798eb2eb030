#include "intake/ListingTemplate.h"

#include <array>
#include <boost/regex.hpp>
#include <exception>

#include "intake/IntakeText.h"
#include "platform/Gbk.h"
#include "platform/Text.h"

namespace velmora::intake {
namespace {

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

// Perl syntax, letter case ignored, "." across line breaks.
constexpr auto kSyntax = boost::regex::perl | boost::regex::icase | boost::regex::mod_s;

std::vector<boost::smatch> AllMatches(const std::string& text, const boost::regex& pattern) {
    std::vector<boost::smatch> matches;
    for (boost::sregex_iterator it(text.begin(), text.end(), pattern), end; it != end; ++it) {
        matches.push_back(*it);
    }
    return matches;
}

ListedItem ItemOf(ListingTemplate layout, const boost::smatch& match) {
    switch (layout) {
        case ListingTemplate::Putong:
            return {CutBetween(match.str(1), "id=", "&"), match.str(2), {}};
        case ListingTemplate::Wangpu:
            return {match.str(1), match.str(2), {}};
        case ListingTemplate::Dianpujie:
            return {match.str(2), match.str(1), {}};
        case ListingTemplate::Xintianmao:
            // Group 1 runs on past the id to the link's end; an id that is the
            // link's last parameter has no "&" after it and gives nothing.
            return {CutBetween(match.str(1), "", "&"), match.str(2), {}};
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

struct ListingExtractor::Patterns {
    std::array<boost::regex, kTemplateCount> items;
    std::array<boost::regex, kTemplateCount> prices;
};

ListingExtractor::ListingExtractor() : patterns_(std::make_unique<Patterns>()) {
    for (int t = 0; t < kTemplateCount; ++t) {
        patterns_->items[std::size_t(t)].assign(platform::Gbk(kItemPatterns[std::size_t(t)]),
                                                kSyntax);
        patterns_->prices[std::size_t(t)].assign(platform::Gbk(kPricePatterns[std::size_t(t)]),
                                                 kSyntax);
    }
}

ListingExtractor::~ListingExtractor() = default;

Listing ListingExtractor::Extract(const std::string& area) const {
    Listing listing;
    if (area.empty()) return listing;
    try {
        for (int t = 0; t < kTemplateCount; ++t) {
            const std::vector<boost::smatch> items =
                AllMatches(area, patterns_->items[std::size_t(t)]);
            if (items.empty()) continue;
            const std::vector<boost::smatch> prices =
                AllMatches(area, patterns_->prices[std::size_t(t)]);
            listing.layout = ListingTemplate(t);
            for (std::size_t i = 0; i < items.size(); ++i) {
                ListedItem item = ItemOf(listing.layout, items[i]);
                if (item.id.empty()) continue;
                if (i < prices.size()) item.price = prices[i].str(1);
                listing.items.push_back(std::move(item));
            }
            break;
        }
    } catch (const std::exception&) {
        // Boost.Regex gives up on matches that grow too complex or too deep
        // (error_complexity, error_stack), e.g. on many opening tags that
        // never close. Such a page adds no rows; the crawl goes on.
        return {};
    }
    return listing;
}

}  // namespace velmora::intake
