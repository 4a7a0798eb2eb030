#pragma once

#include "app/AppState.h"
#include "app/Endpoints.h"
#include "sim/Simulator.h"

// Points the program's state at a running velmora-sim: its credentials, and
// its gateway, item and mall hosts (as options.ini's SERVER section would).
inline void PointProgramAt(const velmora::sim::Simulator& simulator) {
    velmora::app::CredentialList credentials;
    for (const auto& c : simulator.GetCatalog().credentials) {
        credentials.push_back({c.appkey, c.secret});
    }
    velmora::app::State().SetCredentials(credentials);
    velmora::app::Endpoints endpoints = velmora::app::DefaultEndpoints();
    endpoints.gateway = simulator.GatewayHost();
    endpoints.itemHost = "127.0.0.1:" + std::to_string(simulator.Port());
    endpoints.mallHost = simulator.MallHost();
    velmora::app::State().SetServices(endpoints);
}
