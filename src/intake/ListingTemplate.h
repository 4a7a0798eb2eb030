#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

// The four page layouts (`ListingTemplate`) a shop's listing pages come in,
// and the extraction of item id, title and price from the item area of one
// page.
namespace velmora::intake {

enum class ListingTemplate { None = -1, Putong = 0, Wangpu = 1, Dianpujie = 2, Xintianmao = 3 };

// "普通", "旺铺", "店铺街", "新天猫" (GBK); empty for None.
std::string TemplateName(ListingTemplate layout);

struct ListedItem {
    std::string id;
    std::string title;
    std::string price;
    bool operator==(const ListedItem&) const = default;
};

struct Listing {
    ListingTemplate layout = ListingTemplate::None;
    // Items with an empty id are left out; prices keep their positions.
    std::vector<ListedItem> items;
};

// What lies after the first "排序" (the whole page when it is absent) and
// before the first "到第" after it; empty without "到第".
std::string ItemArea(std::string_view page);

// A layout's item and price patterns (GBK) as its markup is written; empty
// for None.
std::string ItemPattern(ListingTemplate layout);
std::string PricePattern(ListingTemplate layout);

// The compiled patterns of the four layouts. Made once per crawler thread;
// Extract does not change it.
class ListingExtractor {
public:
    ListingExtractor();
    ~ListingExtractor();

    // Tries the layouts in order and takes the first whose item pattern
    // matches. The search is linear in the page, hostile pages included.
    Listing Extract(const std::string& area) const;

private:
    // Each extractor owns its compiled patterns: it is neither copied nor moved.
    struct Patterns;
    std::unique_ptr<Patterns> patterns_;
};

}  // namespace velmora::intake
