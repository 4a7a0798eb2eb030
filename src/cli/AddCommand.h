#pragma once

#include "cli/Command.h"

namespace velmora::cli {

// Recognises addresses as the button "添加到列表" does in the chosen mode,
// waits for every crawl it started and appends the rows to a list file.
class AddCommand final : public Command {
public:
    std::string name() const override { return "add"; }
    std::string summary() const override;
    std::string usage() const override {
        return "add --mode single|list|shop --list FILE ADDRESS...";
    }
    int execute(CliContext& context, const std::vector<std::string>& args) override;
};

}  // namespace velmora::cli
