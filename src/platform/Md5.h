#pragma once

#include <string>
#include <string_view>

namespace velmora::platform {

// MD5 of the text's bytes as 32 lower-case hex digits; `shortForm` keeps the
// 9th to the 24th digit.
std::string Md5Hex(std::string_view text, bool shortForm = false);

// Every byte as "%" and two upper-case hex digits.
std::string PercentEncodeBytes(std::string_view text);
// The same for every byte `keep` does not keep as it is.
std::string PercentEncode(std::string_view text, bool (*keep)(unsigned char));

}  // namespace velmora::platform
