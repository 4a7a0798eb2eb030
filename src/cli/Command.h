#pragma once

#include <functional>
#include <iosfwd>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/CredentialDocument.h"
#include "app/Endpoints.h"

namespace velmora::cli {

// Exit statuses. A command returns them as int, so they stay plain values.
enum ExitStatus : int {
    kExitOk = 0,
    kExitFailure = 1,
    kExitUsage = 2,
    kExitNoCredentials = 3,
    // The job ran to its end but its data package could not be written.
    kExitPackageNotWritten = 4,
    // check: the package holds findings.
    kExitFindings = 5,
};

// What every command gets: the endpoints after the global options, the
// output streams (UTF-8) and the engine's services that tests replace.
struct CliContext {
    app::Endpoints endpoints;
    std::ostream& out;
    std::ostream& err;
    std::function<app::CredentialLoad(const std::string& serviceBase)> loadCredentials;
    std::istream* in = nullptr;
};

// The words after a command's name.
using CommandArgs = std::vector<std::string>;

// One verb of velmora-cli: its name, its usage and summary as --help shows
// them, and what runs it. A new command is a row in CommandRegistry.cpp.
struct Command {
    std::string_view name;
    std::string_view usage;
    std::string_view summary;
    int (*execute)(CliContext& context, const CommandArgs& args);
};

std::span<const Command> Commands();
const Command* FindCommand(std::string_view name);

}  // namespace velmora::cli
