#include <gtest/gtest.h>

#include "intake/IntakeText.h"
#include "platform/Gbk.h"

using namespace velmora;
using intake::CutBetween;
using intake::TextAfterLast;
using platform::Gbk;

namespace {

TEST(CutBetweenTest, Cases) {
    const std::string page = "<script>var g = {itemId:\"12345\",sellerId:\"9\"};</script>";
    struct Case {
        std::string text, left, right, expected;
    };
    const std::vector<Case> cases = {
        {page, "itemId:\"", "\",", "12345"},
        // Markers are found ignoring letter case.
        {page, "ITEMID:\"", "\",", "12345"},
        {page, Gbk("itemId:#引号"), Gbk("#引号,"), "12345"},
        {page, Gbk("ItemId:#引号"), Gbk("#引号,"), "12345"},
        {page, "nothere", "\",", ""},
        {page, "itemId:\"", "nothere", ""},
        // The right marker counts only after the left one.
        {"b;a=1", "a=", ";", ""},
        {"a;b", "", ";", "a"},
        {"", "", ";", ""},
        {"x=", "x=", "", ""},
        {Gbk("共搜索到<span> 72 </span>个符合条件的商品。"), Gbk("共搜索到<span>"),
         Gbk("</span>个符合条件的商品。"), " 72 "},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CutBetween(c.text, c.left, c.right), c.expected)
            << c.text << " | " << c.left << " | " << c.right;
    }
}

TEST(CutBetweenTest, NeverMatchesInsideATwoByteCharacter) {
    // A GBK trail byte may equal an ASCII character: 81 40 is one character
    // whose second byte is "@". The cut must skip it and find the real "@".
    const std::string text = std::string("\x81\x40") + "x@1;";
    EXPECT_EQ(CutBetween(text, "@", ";"), "1");
}

TEST(TextAfterLastTest, Cases) {
    EXPECT_EQ(TextAfterLast("1/37", "/"), "37");
    EXPECT_EQ(TextAfterLast("a/b/c", "/"), "c");
    EXPECT_EQ(TextAfterLast("37", "/"), "");
    EXPECT_EQ(TextAfterLast("1/", "/"), "");
    EXPECT_EQ(TextAfterLast("", "/"), "");
}

TEST(PageTextTest, NulBytesBecomeBlanksAndTheLengthStays) {
    const std::string bytes("a\0b\0\0c", 6);
    const std::string text = intake::PageText(bytes);
    EXPECT_EQ(text, "a b  c");
    EXPECT_EQ(text.size(), bytes.size());
}

}  // namespace
