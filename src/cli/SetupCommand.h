#pragma once

#include "cli/Command.h"

namespace velmora::cli {

// What the desktop program's set-up window writes, from the command line:
//   setup --service URL                   the service address, saved in
//                                         options.ini when credentials load
//                                         from it
//   setup --app-key K --app-secret S|-    an own credential document
//                                         (options/appjiami3.xml, mode 0600)
//                                         and the service pointing at it
// Both first write options.ini with its [SERVER] section explained when it
// is missing. A secret given as "-" is read from standard input (its first
// line), so it never shows in the process list; it is never printed.
inline constexpr std::string_view kSetupUsage =
    "setup --service URL | setup --app-key KEY --app-secret SECRET|-";
int RunSetupCommand(CliContext& context, const CommandArgs& args);

}  // namespace velmora::cli
