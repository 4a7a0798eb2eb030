#pragma once

#include <optional>
#include <string>
#include <string_view>

// Addresses as sellers paste them from a browser: with blanks around them,
// in any letter case, without a scheme, without the slash after the host,
// with an empty port or a fragment. These routines bring such an address
// into the one form the recognition and the crawler read. Texts are GBK.
namespace velmora::intake {

// Blanks around the address dropped, the fragment dropped, scheme and host
// lower-cased, an empty port ("host:/") left out, "/" after a bare host, and
// "http://" in front of an address that starts with a host name. Anything
// that does not start with a host name (a prompt text, say) is only trimmed.
std::string CleanAddress(std::string_view typed);

// "https" for an https address, else "http".
std::string AddressScheme(std::string_view address);

// host[:port] after "http://" or "https://" up to the path; empty when the
// address has neither scheme.
std::string AddressHost(std::string_view address);

// The value of the first query parameter of that name (ASCII case ignored),
// blanks around it removed; nothing when the query has no such parameter.
std::optional<std::string> QueryValue(std::string_view address, std::string_view name);

}  // namespace velmora::intake
