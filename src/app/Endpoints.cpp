#include "app/Endpoints.h"

#include "platform/Profile.h"

namespace velmora::app {

Endpoints DefaultEndpoints() {
    return {"http://service.velmora.example",
            "gw.api.taobao.com",
            "item.taobao.com",
            "detail.tmall.com",
            "",
            ""};
}

Endpoints LoadEndpoints(std::string_view optionsPath) {
    Endpoints endpoints = DefaultEndpoints();
    const auto profile = platform::LoadProfile(optionsPath);
    auto read = [&](const char* key, std::string& target) {
        std::string value = profile->Read("SERVER", key);
        if (!value.empty()) target = std::move(value);
    };
    read("service", endpoints.service);
    read("gateway", endpoints.gateway);
    read("item_host", endpoints.itemHost);
    read("mall_host", endpoints.mallHost);
    read("ca_file", endpoints.caFile);
    read("proxy", endpoints.proxy);
    return endpoints;
}

std::string CredentialDocumentAddress(std::string_view serviceBase) {
    std::string base(serviceBase);
    while (!base.empty() && base.back() == '/') base.pop_back();
    return base + "/appjiami3.xml";
}

}  // namespace velmora::app
