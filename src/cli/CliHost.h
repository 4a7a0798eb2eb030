#pragma once

#include <iosfwd>
#include <mutex>
#include <string>

#include "platform/Host.h"

namespace velmora::cli {

// The engine's host on a terminal: log lines go to `out` and messages to
// `messages`, both as UTF-8; rows go straight into the list (there is no
// front-end thread to hand them to). A command that shows its progress gets a
// line that rewrites itself on `messages`, which steps aside for each log
// line where both streams reach the same screen.
class CliHost final : public platform::Host {
public:
    CliHost(std::ostream& out, std::ostream& messages) : out_(out), messages_(messages) {}
    void Log(std::string_view line) override;
    void ShowMessage(std::string_view text, std::string_view title) override;
    void AppendRow(std::string_view name, std::string_view price, std::string_view address,
                   std::string_view id) override;

    // The progress line: the count, then while every credential rests the
    // count and the wait; EndProgress clears it.
    void Progress(int done, int total);
    void Waiting(long long seconds, int total);
    void EndProgress();

private:
    void ClearProgress();
    void RedrawProgress();

    std::ostream& out_;
    std::ostream& messages_;
    std::mutex mutex_;
    int done_ = 0;
    int total_ = 0;
    std::string progress_;  // the progress line as shown; empty when none
};

// Makes `host` the engine's host for a command's run, and the earlier one
// again after it.
class HostScope {
public:
    explicit HostScope(platform::Host* host) : previous_(&platform::CurrentHost()) {
        platform::SetHost(host);
    }
    ~HostScope() { platform::SetHost(previous_); }
    HostScope(const HostScope&) = delete;
    HostScope& operator=(const HostScope&) = delete;

private:
    platform::Host* previous_;
};

}  // namespace velmora::cli
