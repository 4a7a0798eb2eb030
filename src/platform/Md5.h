#pragma once

#include <string>
#include <string_view>

namespace velmora::platform {

// MD5 of the text's bytes as 32 lower-case hex digits; `shortForm` keeps the
// 9th to the 24th digit.
std::string Md5Hex(std::string_view text, bool shortForm = false);

// Every byte as "%" and two upper-case hex digits.
std::string PercentEncodeBytes(std::string_view text);

}  // namespace velmora::platform
