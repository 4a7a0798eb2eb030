#pragma once

#include <string>
#include <string_view>

// The pieces of an address the page request connects with. Searches count
// bytes; an address without "http://" is read from its first character.
namespace velmora::net {

// Host (lower-cased) between "http://" and the next "/"; without the port
// unless keepPort.
std::string UrlHost(std::string_view address, bool keepPort = false);
// Everything from the first "/" after the host, query and fragment included;
// "/" when there is none.
std::string UrlPath(std::string_view address);
// The number after the host's ":", else 80.
int UrlPort(std::string_view address);

}  // namespace velmora::net
