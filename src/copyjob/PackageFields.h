#pragma once

#include <string>
#include <string_view>

// What a field of the data package may hold, whatever the item's data: every
// line must read back with the header's column count and every field with
// its own text. Texts are GBK. A text that holds none of the characters that
// could break a line (double quote, comma, CR, LF, tab, the quote marker's
// "|*", bytes that are not GBK) comes back unchanged.
namespace velmora::copyjob {

// Every text field leaves out the C0 control characters but tab, CR and LF,
// and DEL (C1 controls never reach a GBK text: the answer's reader leaves
// them out).
//
// A single-line text between quotes (title, codes, property lists, ...):
// quotes doubled, CR, LF and tab made blanks.
std::string QuotedField(std::string_view text);

// The description between quotes. Its quotes come doubled already; a quote
// that stands alone (a replacement text, a path) is doubled too. Line breaks
// and tabs are legal inside quotes and stay.
std::string DescriptionField(std::string_view text);

// A number column (a quantity, price, fee, weight or id), without quotes:
// the number the text holds (an optional "-", digits, at most one "."),
// blanks around it left out, or nothing. Whatever else an item brings ("&quot;lead", "1e5",
// "12abc") leaves the column empty rather than put a text where the
// importer reads a number.
std::string NumberField(std::string_view text);

// A text column without quotes (the logistics size, and the codes and words
// the marketplace names: 上传状态, freight, warranty): comma and quote become
// their full-width forms, CR, LF and tab blanks.
std::string PlainField(std::string_view text);

// The data's own "|*|" (and a "|*" at its end, which the closing marker
// would complete) must not turn into a quote when the package is written:
// its "*" becomes the full-width "＊", so the seller still sees it.
std::string NeutraliseQuoteMarker(std::string_view text);

}  // namespace velmora::copyjob
