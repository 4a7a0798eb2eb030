#pragma once

#include "cli/Command.h"

namespace velmora::cli {

// Recognises addresses as the button "添加到列表" does in the chosen mode,
// waits for every crawl it started and appends the rows to a list file.
inline constexpr std::string_view kAddUsage = "add --mode single|list|shop --list FILE ADDRESS...";
int RunAddCommand(CliContext& context, const CommandArgs& args);

}  // namespace velmora::cli
