/*
 * Tests StripLinks and MarketplaceLinkCount on GBK descriptions, then the strip setting inside
 * ReadDescription. Each table case is converted from UTF-8 to GBK, stripped, and converted back
 * for comparison. The table also gives the count the unstripped text must show. Every stripped
 * result must count zero. The second test reads an escaped description through FakeAnswer and
 * CopySettings. It shows that stripping runs before the replacement pairs.
 */
#include <gtest/gtest.h>

#include <string>

#include "Fakes.h"
#include "copyjob/DescriptionLinks.h"
#include "copyjob/ItemFields.h"
#include "platform/Gbk.h"

using namespace velmora::copyjob;
using velmora::copyjob::testing::FakeAnswer;
using velmora::platform::Gbk;
using velmora::platform::GbkToUtf8;

namespace {

struct LinkCase {
    const char* name;
    const char* description;  // UTF-8, converted to GBK
    const char* stripped;
    // Expected MarketplaceLinkCount of the unstripped text. A link to another host, an image host,
    // a look-alike name, a mere name anchor or an area tag is removed but counts 0.
    int marketplaceLinks;
};

// Most cases are malformed or tricky markup: unclosed anchors, doubled quotes hiding a '>', anchor
// text inside an alt value or a comment, a bare '<' in prose, and tags that merely begin with "a"
// or "map".
const LinkCase kLinkCases[] = {
    {"no link", "<p>纯棉</p><img src=\"a.jpg\">", "<p>纯棉</p><img src=\"a.jpg\">", 0},
    {"a picture inside an item link",
     "<a href=\"http://item.taobao.com/item.htm?id=1\" target=\"_blank\"><img src=\"a.jpg\"></a>",
     "<img src=\"a.jpg\">", 1},
    {"nested links, shop and search",
     "<a href=\"https://shop1.taobao.com\"><b>店<a href=\"//s.taobao.com/search?q=x\">搜</a></b></a>",
     "<b>店搜</b>", 2},
    {"upper case", "<A HREF=\"HTTP://DETAIL.TMALL.COM/item.htm?id=2\">T</A>", "T", 1},
    {"unclosed <a before a picture",
     "前<a href=\"http://item.taobao.com/item.htm?id=3\"<img src=\"b.jpg\">后",
     "前<img src=\"b.jpg\">后", 1},
    {"unclosed <a at the end", "文字<a href=http://item.taobao.com", "文字", 1},
    {"<area> in a <map>",
     "<img src=\"m.jpg\" usemap=\"#m\"><map name=\"m\"><area shape=\"rect\" coords=\"0,0,9,9\" "
     "href=\"http://item.taobao.com/item.htm?id=4\"></area></MAP>",
     "<img src=\"m.jpg\" usemap=\"#m\">", 0},
    {"href inside a picture's alt",
     "<img alt=\"<a href=http://item.taobao.com/item.htm?id=5>\" src=\"c.jpg\">",
     "<img alt=\"<a href=http://item.taobao.com/item.htm?id=5>\" src=\"c.jpg\">", 0},
    {"doubled quotes with > inside",
     "<a title=\"\"a>b\"\" href=\"\"http://item.taobao.com/item.htm?id=6\"\">T</a>", "T", 1},
    {"links elsewhere are removed but not counted",
     "<a href=\"http://img.taobaocdn.com/x.jpg\">P</a><a href=\"http://example.com/taobao.com\">E"
     "</a><a href=\"http://nottaobao.com/\">N</a><a name=\"top\">!</a>",
     "PEN!", 0},
    {"tags that only begin with a, or map",
     "<abbr>x</abbr><address>y</address><mapx>z</mapx>",
     "<abbr>x</abbr><address>y</address><mapx>z</mapx>", 0},
    {"a link inside a comment stays",
     "<!-- <a href=\"http://item.taobao.com/\"> -->文", "<!-- <a href=\"http://item.taobao.com/\"> -->文", 0},
    {"< in the text", "价格 < 10 <a href='https://item.taobao.com/item.htm?id=7'>买</a>",
     "价格 < 10 买", 1},
};

TEST(DescriptionLinks, TagsGoTextAndPicturesStay) {
    for (const LinkCase& c : kLinkCases) {
        SCOPED_TRACE(c.name);
        // The functions work on GBK bytes, so each UTF-8 literal is converted first and the result
        // is converted back before comparing.
        const std::string description = Gbk(c.description);
        EXPECT_EQ(GbkToUtf8(StripLinks(description)), c.stripped);
        EXPECT_EQ(MarketplaceLinkCount(description), c.marketplaceLinks);
        // Stripping must leave nothing countable, even when the input was broken markup.
        EXPECT_EQ(MarketplaceLinkCount(StripLinks(description)), 0);
    }
}

// The setting takes the links out before the replacement pairs, so a link a
// pair puts in is the seller's own and stays; off, the description is as
// it always was.
TEST(DescriptionLinks, ReadDescriptionStripsOnlyWhenAsked) {
    FakeAnswer answer;
    // The answer holds the description entity-escaped; ReadDescription decodes it, and a decoded
    // &quot; becomes a doubled quote, as the expected text shows.
    answer.Item("desc", "&lt;a href=&quot;http://item.taobao.com/item.htm?id=1&quot;&gt;QQ&lt;/a&gt;");
    CopySettings settings;
    settings.replacements[0] = {"QQ", Gbk("<a href=\"http://myshop.taobao.com\">店</a>")};
    // Stripping is off, so the seller's item link survives with doubled quotes, and the pair turns
    // the QQ inside it into a nested shop link.
    EXPECT_EQ(GbkToUtf8(ReadDescription(answer, FixedSettings(settings))),
              "<a href=\"\"http://item.taobao.com/item.htm?id=1\"\"><a "
              "href=\"http://myshop.taobao.com\">店</a></a>");
    settings.stripLinks = true;
    // The item link is stripped first, leaving only QQ; the pair then inserts its own link, which
    // is kept.
    EXPECT_EQ(GbkToUtf8(ReadDescription(answer, FixedSettings(settings))),
              "<a href=\"http://myshop.taobao.com\">店</a>");
}

}  // namespace
