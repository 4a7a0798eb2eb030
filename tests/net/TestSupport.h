/*
 * Small helpers shared by the network tests: timing with a steady clock, counts of the process's
 * threads and open descriptors read from /proc/self, a polling wait, and a Host that records the
 * messages the code asks the front end to show.
 */
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/Host.h"

namespace velmora::test {

using Clock = std::chrono::steady_clock;

inline double SecondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Counts directory entries; under /proc/self, task has one entry per thread and fd one per open
// descriptor.
inline std::size_t CountEntries(const char* dir) {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir)) ++n;
    return n;
}
inline std::size_t ThreadCount() {
    return CountEntries("/proc/self/task");
}
inline std::size_t DescriptorCount() {
    return CountEntries("/proc/self/fd");
}

// Polls `done` for up to `seconds`; true as soon as it holds.
inline bool Eventually(const std::function<bool()>& done, double seconds) {
    auto start = Clock::now();
    // The condition is tested before the deadline, so one that already holds returns true at once;
    // the 20 ms sleep sets the polling rate.
    while (!done()) {
        if (SecondsSince(start) > seconds) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// Records the messages the front end is asked to show.
class RecordingHost final : public platform::Host {
public:
    // Constructing one replaces the current process host, and destroying it leaves none set.
    RecordingHost() { platform::SetHost(this); }
    ~RecordingHost() override { platform::SetHost(nullptr); }

    void Log(std::string_view) override {}
    void ShowMessage(std::string_view text, std::string_view title) override {
        // The lock lets messages arrive from worker threads while the test reads a copy through
        // Messages.
        std::lock_guard lock(mutex_);
        messages_.emplace_back(std::string(title) + "|" + std::string(text));
    }

    std::vector<std::string> Messages() {
        std::lock_guard lock(mutex_);
        return messages_;
    }

private:
    std::mutex mutex_;
    std::vector<std::string> messages_;
};

}  // namespace velmora::test
