/*
 * Shared pieces for intake tests. RecordingHost stands in for the platform host: it captures log
 * lines and message-box texts under a mutex and appends rows straight into the global item list.
 * PageServer serves fixed pages on loopback for paths the simulator does not make. IntakeTest pins
 * the clock so every log line carries one known stamp, installs the recording host, and on
 * StartSim points the app's item and mall endpoints at a fresh simulator. Derived fixtures call
 * StartSim after the base SetUp; TearDown waits for crawls, checks that no message box was shown,
 * and undoes the global settings.
 */
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "../net/LoopbackServer.h"
#include "app/AppState.h"
#include "app/ItemList.h"
#include "intake/ListingCrawler.h"
#include "platform/Clock.h"
#include "platform/Gbk.h"
#include "platform/Host.h"
#include "sim/Simulator.h"

namespace velmora::intake::testing {

// Records log lines (without their time stamp) and puts rows straight into
// the program's list, as the command line does.
class RecordingHost final : public platform::Host {
public:
    // Crawls may log from other threads, so every access to the two vectors holds mutex_.
    void Log(std::string_view line) override {
        std::lock_guard lock(mutex_);
        lines_.emplace_back(line);
    }
    void ShowMessage(std::string_view text, std::string_view) override {
        std::lock_guard lock(mutex_);
        messages_.emplace_back(text);
    }
    void AppendRow(std::string_view name, std::string_view price, std::string_view address,
                   std::string_view id) override {
        app::Items().Append(
            {std::string(name), std::string(price), std::string(address), std::string(id)});
    }
    // Returns a copy, so callers can iterate while logging goes on.
    std::vector<std::string> Lines() const {
        std::lock_guard lock(mutex_);
        return lines_;
    }
    void Clear() {
        std::lock_guard lock(mutex_);
        lines_.clear();
        messages_.clear();
    }
    std::vector<std::string> Messages() const {
        std::lock_guard lock(mutex_);
        return messages_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
    std::vector<std::string> messages_;
};

// A loopback page server for pages the simulator does not make: each path
// (up to "?" or "#") answers its configured body, everything else 404. It
// keeps each request target exactly as it came (the simulator's server drops
// a fragment).
class PageServer {
public:
    // The handler records each raw target before the lookup, so requests for unknown paths are
    // kept too. The key is the target up to the first '?' or '#': "/a.htm?x=1#y" looks up
    // "/a.htm", and any path not in pages_ answers 404.
    explicit PageServer(std::map<std::string, std::string> pages)
        : pages_(std::move(pages)), server_([this](const std::string& request) {
              const std::string target = TargetOf(request);
              {
                  std::lock_guard lock(mutex_);
                  targets_.push_back(target);
              }
              auto it = pages_.find(target.substr(0, target.find_first_of("?#")));
              if (it == pages_.end()) return test::Reply(test::HttpAnswer(404, "none"));
              return test::Reply(test::HttpAnswer(200, it->second));
          }) {}
    std::string Host() const { return "127.0.0.1:" + std::to_string(server_.Port()); }
    std::vector<std::string> Targets() const {
        std::lock_guard lock(mutex_);
        return targets_;
    }

private:
    // Takes the text between the first and second space of the request line: "GET /p?q HTTP/1.1"
    // gives "/p?q". If there are fewer than two spaces the result is empty.
    static std::string TargetOf(const std::string& request) {
        const std::size_t a = request.find(' ');
        const std::size_t b = request.find(' ', a + 1);
        return a == std::string::npos || b == std::string::npos ? std::string()
                                                                : request.substr(a + 1, b - a - 1);
    }

    std::map<std::string, std::string> pages_;
    mutable std::mutex mutex_;
    std::vector<std::string> targets_;
    // Declared last, so it is constructed after pages_ and the mutex its handler uses, and
    // destroyed before them.
    test::LoopbackServer server_;
};

class IntakeTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A fixed instant makes every log stamp identical, which lets Log() strip one known
        // prefix.
        platform::Clock::Pin({2013, 12, 4, 9, 5, 7, 0});
        platform::SetHost(&host_);
        app::Items().Clear();
    }
    void TearDown() override {
        // Waiting comes first so that no crawl touches the host or the list after they are reset
        // below.
        EXPECT_TRUE(WaitForCrawls(2000)) << "a crawl did not end";
        // Intake work never shows a message box.
        EXPECT_TRUE(host_.Messages().empty());
        platform::SetHost(nullptr);
        platform::Clock::Release();
        app::Items().Clear();
        if (sim_) sim_->Stop();
    }

    // Only the item and mall hosts are replaced in the default endpoints, so intake fetches go to
    // the simulator. The ASSERT returns from StartSim only, not from the calling test.
    void StartSim(sim::SimOptions options = {}) {
        sim_ = std::make_unique<sim::Simulator>(std::move(options));
        std::string error;
        ASSERT_TRUE(sim_->Start(error)) << error;
        app::Endpoints endpoints = app::DefaultEndpoints();
        endpoints.itemHost = sim_->ItemHost();
        endpoints.mallHost = sim_->MallHost();
        app::State().SetServices(endpoints);
    }

    // The log lines in UTF-8, each without its time stamp.
    std::vector<std::string> Log() const {
        // The stamp is the GBK text of the pinned time. Each line must begin with it, and the
        // remainder is converted to UTF-8 so tests compare against UTF-8 literals.
        static const std::string stamp = platform::Gbk("2013年12月4日9时5分7秒");
        std::vector<std::string> out;
        for (const std::string& line : host_.Lines()) {
            EXPECT_EQ(line.compare(0, stamp.size(), stamp), 0) << line;
            out.push_back(platform::GbkToUtf8(line.substr(stamp.size())));
        }
        return out;
    }
    // Request targets the simulator saw on host `k`.
    std::vector<std::string> Targets(int k) const {
        std::vector<std::string> out;
        for (const auto& r : sim_->Requests()) {
            // Matches the plain-http address only, so requests made over the TLS address are not
            // included.
            if (r.host == sim_->HostAddress(k)) out.push_back(r.target);
        }
        return out;
    }

    RecordingHost host_;
    std::unique_ptr<sim::Simulator> sim_;
};

}  // namespace velmora::intake::testing
