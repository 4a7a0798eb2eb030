/*
 * Gives each test its own running Simulator. SetUp starts one with default options, and a test may
 * call StartSim again with other options to build a new one. TearDown stops whichever Simulator
 * sim_ holds at that point.
 */
#pragma once

#include <gtest/gtest.h>
#include <httplib.h>

#include <memory>
#include <string>

#include "sim/Simulator.h"

namespace velmora::sim::testing {

// Starts one simulator per test on a free port.
class SimFixture : public ::testing::Test {
protected:
    void StartSim(SimOptions options = {}) {
        sim_ = std::make_unique<Simulator>(std::move(options));
        std::string error;
        // ASSERT_TRUE returns only from StartSim, so a failed Start marks the test failed while
        // the caller keeps running.
        ASSERT_TRUE(sim_->Start(error)) << error;
    }
    void SetUp() override { StartSim(); }
    void TearDown() override {
        if (sim_) sim_->Stop();
    }

    // A GET on 127.0.0.<host>; the client sends "Host: 127.0.0.<host>:PORT".
    httplib::Result Get(int host, const std::string& target, const httplib::Headers& headers = {}) {
        httplib::Client client("127.0.0." + std::to_string(host), sim_->Port());
        // Timeouts are in seconds and kept short, so a host that never answers cannot stall the
        // test for long.
        client.set_connection_timeout(1);
        client.set_read_timeout(2);
        return client.Get(target, headers);
    }
    std::string Body(int host, const std::string& target) {
        auto res = Get(host, target);
        // A failed request yields an empty body, which looks the same as an empty reply.
        return res ? res->body : std::string();
    }

    std::unique_ptr<Simulator> sim_;
};

}  // namespace velmora::sim::testing
