/*
 * Checks that AppState::SetServices decides where ApiClient's signed item calls are sent, and that
 * putting the defaults back restores the default gateway host.
 */
#include <gtest/gtest.h>

#include "app/AppState.h"
#include "openplatform/ApiClient.h"
#include "openplatform/Gateway.h"

using namespace velmora;

TEST(AppState, ConfiguredGatewayIsWhereSignedCallsGo) {
    app::AppState state;
    app::Endpoints endpoints = app::DefaultEndpoints();
    endpoints.gateway = "127.0.0.1:9999";
    state.SetServices(endpoints);
    const std::string url = openplatform::ApiClient::BuildItemGetUrl("42", "key", "secret");
    EXPECT_EQ(url.rfind("http://127.0.0.1:9999/router/rest?", 0), 0u) << url;

    // The builder is static and reads no `state`, so the gateway outlives this object; restoring
    // the defaults keeps later tests on the default host.
    state.SetServices(app::DefaultEndpoints());
    EXPECT_EQ(openplatform::GatewayHost(), "gw.api.taobao.com");
}
