#pragma once

#include <string>
#include <string_view>

// Links in a copied description: the source shop's <a href> to its items,
// its shop and its searches, and picture maps over them. The marketplace
// treats them as links to another shop, and in the seller's own listing they
// lead away from it. Texts are GBK; every byte looked at (<, >, /, quotes,
// letters of a tag name) is below 0x80 or a letter, never the second byte of
// a GBK character, so the scan is byte-wise.
namespace velmora::copyjob {

// The description without any <a …>, </a>, <area …>, </area>, <map …> or
// </map> tag (names in any case); the text and the pictures between them
// stay. A tag ends at its first ">" outside quotes (a run of one quote
// character opens or closes, so the decoded description's doubled quotes
// count once), or right before the next "<" when it has no ">" of its own,
// so an unclosed <a never takes the picture after it. A text without such
// a tag comes back unchanged.
std::string StripLinks(std::string_view description);

// How many <a> tags of the description have an href to a page of the
// marketplace (a host of taobao.com or tmall.com: item, shop and search
// pages); picture hosts such as img.taobaocdn.com do not count.
int MarketplaceLinkCount(std::string_view description);

}  // namespace velmora::copyjob
