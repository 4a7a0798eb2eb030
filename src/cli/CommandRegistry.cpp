/*
 * Holds the fixed table of subcommands, each with a name, usage text, one-line description and run
 * function. It offers that table in two ways: the whole table as a span for listing, and a lookup
 * by exact name for dispatch.
 */
#include "cli/AddCommand.h"
#include "cli/CheckCommand.h"
#include "cli/Command.h"
#include "cli/CopyCommand.h"
#include "cli/CredentialsCommand.h"
#include "cli/SetupCommand.h"

#include <array>

namespace velmora::cli {

namespace {

// In the order --help lists them.
constexpr std::array kCommands{
    Command{"credentials", kCredentialsUsage,
            "load the credential document and print how many credentials it holds",
            RunCredentialsCommand},
    Command{"add", kAddUsage,
            "add items from item, category (list) or shop addresses to a list file", RunAddCommand},
    Command{"copy", kCopyUsage,
            "copy every item of a list file into a data package (CSV and picture folder)",
            RunCopyCommand},
    Command{"check", kCheckUsage, "check a data package for what the marketplace will refuse",
            RunCheckCommand},
    Command{"setup", kSetupUsage,
            "set the service address, or store an own App Key and App Secret, in options.ini",
            RunSetupCommand},
};

}  // namespace

std::span<const Command> Commands() {
    return kCommands;
}

// Scans the table in order and compares the whole name, case-sensitively. It returns the address
// of the first match in the static array, which stays valid for the program's life, or nullptr
// when no command has that name.
const Command* FindCommand(std::string_view name) {
    for (const Command& command : kCommands) {
        if (command.name == name) return &command;
    }
    return nullptr;
}

}  // namespace velmora::cli
