#pragma once

#include <string>
#include <string_view>

// Where the program's outside services live. Read from section "SERVER" of
// options.ini; a missing or empty key keeps its default, and the CLI's
// options override the file.
namespace velmora::app {

struct Endpoints {
    std::string service;   // base address of the Velmora service (http://, https:// or file://)
    std::string gateway;   // open platform gateway [https://]host[:port]
    std::string itemHost;  // Taobao item pages host[:port]
    std::string mallHost;  // Tmall item pages host[:port]
    // PEM file of CA certificates trusted for https besides the system's;
    // empty for none.
    std::string caFile;
    // The proxy every request goes through ("http://", "https://",
    // "socks5://" or "socks5h://", user and password allowed); empty: the
    // environment's http_proxy / https_proxy / no_proxy apply.
    std::string proxy;
};

Endpoints DefaultEndpoints();
Endpoints LoadEndpoints(std::string_view optionsPath);

// The credential document below the service's base address.
std::string CredentialDocumentAddress(std::string_view serviceBase);

}  // namespace velmora::app
