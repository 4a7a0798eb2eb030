/*
 * Checks the text treatments that package columns apply: the quoted, description, number and plain
 * kinds, and the neutralising of the writer's "|*|" quote marker. Each case is GBK bytes in and
 * exact bytes out, so a changed treatment shows which kind of column it moved. Built with Gbk(),
 * the expected strings depend on that conversion's output.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "copyjob/PackageFields.h"
#include "platform/Gbk.h"

using namespace velmora::copyjob;
using velmora::platform::Gbk;

namespace {

// The full-width star swapped in for the '*' of any "|*|" that the data itself contains. The
// expected strings below are assembled from it.
const std::string kStar = Gbk("＊");

// Texts without quotes, commas, control bytes, breaks or a complete "|*|" must come back untouched
// from every text treatment. "|a|*b*|" and the wide-star "|＊|" never form the three-byte marker.
TEST(PackageFields, TextsWithoutTroubleStayAsTheyAre) {
    for (const std::string& text : {std::string(), std::string("A B C"), Gbk("连衣裙 2013新款"),
                                    std::string("1:2;3:4;"), std::string("|a|*b*|"),
                                    Gbk("＊|＊")}) {
        EXPECT_EQ(QuotedField(text), text);
        EXPECT_EQ(DescriptionField(text), text);
        EXPECT_EQ(PlainField(text), text);
    }
    // Each of these is taken as a number exactly as written. "12345678901" passes, so NumberField
    // does not limit the value to a 32-bit range.
    for (const std::string number : {"0", "42", "-3.25", "364.00", ".5", "12345678901"})
        EXPECT_EQ(NumberField(number), number);
}

// The marker search is byte-aware and lets markers share a pipe. "|*|*|" loses both stars. A
// trailing "|*" is neutralised too, because the writer's own closing marker would complete it. In
// "\x81||*|", the lead byte swallows the first pipe, so the marker starts at the second.
TEST(PackageFields, QuoteMarkerOfTheDataIsShownNotTurnedIntoAQuote) {
    struct Case {
        std::string in, out;
    };
    const std::vector<Case> cases = {
        {"a|*|b", "a|" + kStar + "|b"},
        {"|*|*|", "|" + kStar + "|" + kStar + "|"},
        // The writer's closing marker would complete a final "|*".
        {"ends |*", "ends |" + kStar},
        {"|* inside", "|* inside"},
        // 0x81 0x7C is one character whose second byte is "|": no marker.
        {"\x81|*|", "\x81|*|"},
        {"\x81||*|", "\x81|" "|" + kStar + "|"},
    };
    for (const Case& c : cases) EXPECT_EQ(NeutraliseQuoteMarker(c.in), c.out) << c.in;
}

// An empty expected number means NumberField rejected the input. By the rows, QuotedField doubles
// quotes and turns CR, LF and tab into spaces. DescriptionField keeps breaks and tab, keeps quotes
// that are already paired and doubles a lone one: for example, 2 then 3 quotes become 2 then 4.
// PlainField swaps quotes and commas for full-width GBK ones. Every treatment drops ESC, BEL, BS,
// DEL, NUL, VT and FF, and writes '?' for each byte GBK cannot place.
TEST(PackageFields, EachKindOfColumnHoldsItsOwnText) {
    struct Case {
        const char* what;
        std::string in, quoted, description, number, plain;
    };
    const std::vector<Case> cases = {
        {"quotes and a comma", "say \"hi\", ok", "say \"\"hi\"\", ok", "say \"\"hi\"\", ok", "",
         "say " + Gbk("＂") + "hi" + Gbk("＂") + Gbk("，") + " ok"},
        {"quotes doubled already stay pairs in the description", "\"\"x\"\"\"",
         "\"\"\"\"x\"\"\"\"\"\"", "\"\"x\"\"\"\"", "", Gbk("＂＂x＂＂＂")},
        {"line breaks and tab", "x\r\ny\tz", "x  y z", "x\r\ny\tz", "", "x  y z"},
        {"number between blanks", " 42\r\n", " 42  ", " 42\r\n", "42", " 42  "},
        {"comma inside a number", "12,5", "12,5", "12,5", "", "12" + Gbk("，") + "5"},
        {"negative decimal", "-3.25\t", "-3.25 ", "-3.25\t", "-3.25", "-3.25 "},
        {"marker", "7|*|", "7|" + kStar + "|", "7|" + kStar + "|", "", "7|" + kStar + "|"},
        {"lead byte alone at the end", Gbk("标题") + "\xB0", Gbk("标题") + "?",
         Gbk("标题") + "?", "", Gbk("标题") + "?"},
        {"bytes GBK does not know", "\xFF\x80x\xAA\xA1", "??x??", "??x??", "", "??x??"},
        {"control characters",
         "a\x1B[31mb\x07\x08" "c\x7F" + std::string(1, '\0') + "d\te\r\n\x0B\x0C", "a[31mbcd e  ",
         "a[31mbcd\te\r\n", "", "a[31mbcd e  "},
        {"a control character in a number", "4\x1B" "2", "42", "42", "", "42"},
        {"an entity where a number belongs", "&quot;lead", "&quot;lead", "&quot;lead", "",
         "&quot;lead"},
        {"numbers the importer does not read", "1e5", "1e5", "1e5", "", "1e5"},
    };
    // The case name is streamed into every expectation, so a failure names its row.
    for (const Case& c : cases) {
        EXPECT_EQ(QuotedField(c.in), c.quoted) << c.what;
        EXPECT_EQ(DescriptionField(c.in), c.description) << c.what;
        EXPECT_EQ(NumberField(c.in), c.number) << c.what;
        EXPECT_EQ(PlainField(c.in), c.plain) << c.what;
    }
}

}  // namespace
