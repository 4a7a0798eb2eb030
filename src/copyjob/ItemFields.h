#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

#include "copyjob/CopySettings.h"
#include "copyjob/ItemRecord.h"

// The treatments that turn the answer's texts into the record's fields. All
// texts are GBK.
namespace velmora::copyjob {

// The marketplace's title limit: the check flags longer titles, and a job
// set to cut them cuts them here.
inline constexpr std::size_t kTitleMaxBytes = 60;

// Cuts a title longer than kTitleMaxBytes at the last whole GBK character
// that fits, so no half character is left at its end. True when cut.
bool CutTitle(std::string& title);

// Replaces the characters 淘宝助理 cannot take in a title.
std::string CleanTitle(std::string_view text);

// "seller"/"buyer"/"" to the package layout's freight code; other texts kept.
std::string FreightCode(std::string_view answer, int packageFormat);

// Closes the property list with ";" unless its only ";" leads it.
std::string PropsField(std::string_view text);
// "" -> "100", "onsale" -> "200", anything else unchanged.
std::string ApproveStatusCode(std::string_view text);
// "true" -> "1", anything else "0".
std::string WarrantyCode(std::string_view text);

// Turns the answer's escaped HTML into a one-line description ready for a
// quoted CSV field: quotes (encoded or not) doubled, commas full-width, line
// breaks dropped.
std::string DecodeDescription(std::string_view text);

// The page's three find-and-replace pairs, in order, every occurrence,
// case-sensitive; a pair with an empty find text is skipped.
std::string ApplyReplacements(std::string_view text, const std::array<ReplacementPair, 3>& pairs);

// The rounding the decimals box asks for: a whole number 0..6 written in
// digits; -1 for anything else (no rounding).
int DecimalPlaces(std::string_view priceDecimals);
// Rounds a "%.13g" number text half-up (away from zero) to `places`
// decimals, without trailing zeros. Texts in exponent form are returned
// unchanged when they are whole.
std::string RoundHalfUp(std::string_view numberText, int places);

// p times the percentage / 100, as "%.13g", then rounded when the decimals
// box holds 0..6.
std::string Adjusted(std::string_view p, std::string_view percent, std::string_view priceDecimals);

// Fills every field from title to property_alias, in the order of the
// record, with its treatment: title cleaned, the replacement pairs applied
// and, when they changed it, cleaned again, SKU list in document order, prices adjusted. The settings are
// read at each use.
void ReadItemFields(const FieldReader& answer, const SettingsReader& settings, ItemRecord& record);

// The SKU list "price:quantity:outer_id:properties;" per SKU in document
// order, then one more ";".
std::string SkuList(const FieldReader& answer, const SettingsReader& settings);

// desc decoded, its links taken out when asked (stripLinks), then the
// replacement pairs applied.
std::string ReadDescription(const FieldReader& answer, const SettingsReader& settings);

}  // namespace velmora::copyjob
