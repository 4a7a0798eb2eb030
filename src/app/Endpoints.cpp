#include "app/Endpoints.h"

#include "platform/Gbk.h"
#include "platform/Md5.h"
#include "platform/Profile.h"
#include "platform/Text.h"

namespace velmora::app {

// Fields in declaration order: service, gateway, item host, mall host, then an empty CA file and
// an empty proxy.
Endpoints DefaultEndpoints() {
    return {"http://service.velmora.example",
            "gw.api.taobao.com",
            "item.taobao.com",
            "detail.tmall.com",
            "",
            ""};
}

Endpoints LoadEndpoints(const std::filesystem::path& optionsPath) {
    Endpoints endpoints = DefaultEndpoints();
    const auto profile = platform::LoadProfile(optionsPath);
    auto read = [&](const char* key, std::string& target) {
        std::string value = profile->Read("SERVER", key);
        if (!value.empty()) target = std::move(value);
    };
    read("service", endpoints.service);
    // The file is GBK: a folder a file:// address names in it is turned
    // into the system's bytes.
    if (platform::AsciiLower(endpoints.service.substr(0, 7)) == "file://") {
        endpoints.service = ServiceAddress(platform::GbkToUtf8(endpoints.service));
    }
    read("gateway", endpoints.gateway);
    read("item_host", endpoints.itemHost);
    read("mall_host", endpoints.mallHost);
    // Read on its own because the value becomes a path through PathFromProfileValue rather than
    // being kept as text.
    if (const std::string ca = profile->Read("SERVER", "ca_file"); !ca.empty()) {
        endpoints.caFile = platform::PathFromProfileValue(ca);
    }
    read("proxy", endpoints.proxy);
    return endpoints;
}

std::string ServiceAddress(std::string_view address) {
    if (platform::AsciiLower(address.substr(0, 7)) != "file://") return platform::Utf8ToGbk(address);
    // What is encoded already ("%" included) stays as it is.
    return platform::PercentEncode(address, [](unsigned char c) { return c < 0x80 && c > 0x20; });
}

std::string CredentialDocumentAddress(std::string_view serviceBase) {
    std::string base(serviceBase);
    while (!base.empty() && base.back() == '/') base.pop_back();
    return base + "/appjiami3.xml";
}

}  // namespace velmora::app
