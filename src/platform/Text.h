#pragma once

#include <string>
#include <string_view>

// Text operations on GBK byte strings. Positions count bytes from 1; a search
// that finds nothing gives -1. Searches never start a match inside a two-byte
// character, and ignoring case folds ASCII letters only.
namespace velmora::platform {

int Find(std::string_view text, std::string_view what, int start = 1, bool ignoreCase = false);
int FindLast(std::string_view text, std::string_view what, bool ignoreCase = false);
bool Contains(std::string_view text, std::string_view what, bool ignoreCase = false);

// Every occurrence, left to right, without overlap. An empty `find` changes nothing.
std::string Replace(std::string_view text, std::string_view find, std::string_view with,
                    bool ignoreCase = false);

// Blanks are the half-width space and the full-width space (A1 A1).
std::string TrimBlanks(std::string_view text);
// Without the blanks, tabs and line ends a document's layout puts around a value.
std::string_view TrimAsciiSpace(std::string_view text);
std::string TrimLeftBlanks(std::string_view text);
std::string TrimRightBlanks(std::string_view text);
std::string RemoveBlanks(std::string_view text);
bool IsBlank(std::string_view text);

// n <= 0 gives "", n beyond the length the whole text.
std::string Left(std::string_view text, int n);
std::string Right(std::string_view text, int n);
// `start` counts from 1; out-of-range parts are clipped.
std::string Mid(std::string_view text, int start, int n);

std::string AsciiLower(std::string_view text);

// The decimal number a text starts with (optional sign, digits, optional
// fraction); 0 when it does not start with one.
double LeadingNumber(std::string_view text);
// The "%.13g" form used for every computed number written into a text.
std::string NumberText(double value);

}  // namespace velmora::platform
