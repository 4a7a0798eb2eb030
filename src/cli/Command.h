#pragma once

#include <functional>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include "app/CredentialDocument.h"
#include "app/Endpoints.h"

namespace velmora::cli {

// Exit statuses shared by every command.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailure = 1;
inline constexpr int kExitUsage = 2;
inline constexpr int kExitNoCredentials = 3;
// The job ran to its end but its data package could not be written.
inline constexpr int kExitPackageNotWritten = 4;

// What every command gets: the endpoints after the global options, the
// output streams (UTF-8) and the engine's services that tests replace.
struct CliContext {
    app::Endpoints endpoints;
    std::ostream& out;
    std::ostream& err;
    std::function<app::CredentialLoad(const std::string& serviceBase)> loadCredentials;
    std::istream* in = nullptr;
};

// One verb of velmora-cli. A new command is a subclass registered in
// CommandRegistry.cpp.
class Command {
public:
    virtual ~Command() = default;
    virtual std::string name() const = 0;
    virtual std::string summary() const = 0;
    virtual std::string usage() const = 0;
    // `args` are the words after the command's name.
    virtual int execute(CliContext& context, const std::vector<std::string>& args) = 0;
};

const std::vector<std::unique_ptr<Command>>& Commands();
Command* FindCommand(const std::string& name);

}  // namespace velmora::cli
