#pragma once

#include <mutex>

#include "platform/Host.h"

namespace velmora::cli {

// The engine's host on a terminal: log lines go to standard output and
// messages to standard error, both as UTF-8; rows go straight into the list.
class CliHost final : public platform::Host {
public:
    void Log(std::string_view line) override;
    void ShowMessage(std::string_view text, std::string_view title) override;
    void AppendRow(std::string_view name, std::string_view price, std::string_view address,
                   std::string_view id) override;

private:
    std::mutex mutex_;
};

}  // namespace velmora::cli
