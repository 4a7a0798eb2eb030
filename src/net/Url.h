#pragma once

#include <string>
#include <string_view>

// The pieces of an address the page request connects with. Searches count
// bytes. The scheme is the address's first word ("http://" or "https://",
// in any case, after leading blanks); an address that does not start so is
// read from its first character as plain http.
namespace velmora::net {

// Host (lower-cased) between the scheme and the next "/"; without the port
// unless keepPort.
std::string UrlHost(std::string_view address, bool keepPort = false);
// Everything from the first "/" after the host, query and fragment included;
// "/" when there is none.
std::string UrlPath(std::string_view address);
// The number after the host's ":"; without one, or with nothing after the
// ":", the scheme's own port (80, or 443 for https).
int UrlPort(std::string_view address);
// True for an https address (the scheme in any case).
bool UrlIsSecure(std::string_view address);

}  // namespace velmora::net
