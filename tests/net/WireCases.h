#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "LoopbackServer.h"
#include "net/RequestOptions.h"

namespace velmora::test {

// One request's options and the exact bytes the server must receive.
struct WireCase {
    const char* label;
    net::RequestOptions options;
    std::string request;
};

// Runs each case through `routine` (with a 2 s time-out) and compares the
// body and the bytes `server` recorded.
inline void ExpectEachOnTheWire(
    const std::vector<WireCase>& cases, const LoopbackServer& server, const std::string& body,
    const std::function<std::string(const net::RequestOptions&)>& routine) {
    for (const WireCase& c : cases) {
        SCOPED_TRACE(c.label);
        net::RequestOptions options = c.options;
        options.timeoutSeconds = 2;
        EXPECT_EQ(routine(options), body);
        EXPECT_EQ(server.LastRequest(), c.request);
    }
}

}  // namespace velmora::test
