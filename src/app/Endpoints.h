#pragma once

#include <filesystem>
#include <string>
#include <string_view>

// Where the program's outside services live. Read from section "SERVER" of
// options.ini; a missing or empty key keeps its default, and the CLI's
// options override the file.
namespace velmora::app {

struct Endpoints {
    // Base address of the Velmora service (http://, https:// or file://).
    // A file:// address is kept percent-encoded (see ServiceAddress), so it
    // is plain ASCII inside GBK text and names the folder's own bytes.
    std::string service;
    std::string gateway;   // open platform gateway [https://]host[:port]
    std::string itemHost;  // Taobao item pages host[:port]
    std::string mallHost;  // Tmall item pages host[:port]
    // PEM file of CA certificates trusted for https besides the system's;
    // empty for none.
    std::filesystem::path caFile;
    // The proxy every request goes through ("http://", "https://",
    // "socks5://" or "socks5h://", user and password allowed); empty: the
    // environment's http_proxy / https_proxy / no_proxy apply.
    std::string proxy;
};

Endpoints DefaultEndpoints();
Endpoints LoadEndpoints(const std::filesystem::path& optionsPath);

// A service address as typed or given on the command line (UTF-8), as the
// engine keeps it: a file:// address with every byte outside ASCII (and
// the blank) percent-encoded, which the file fetch decodes back to the same
// bytes, so a folder GBK cannot name is still found; any other address as
// GBK text.
std::string ServiceAddress(std::string_view address);

// The credential document below the service's base address.
std::string CredentialDocumentAddress(std::string_view serviceBase);

}  // namespace velmora::app
