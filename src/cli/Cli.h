#pragma once

#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

#include "app/CredentialDocument.h"

namespace velmora::cli {

struct CliServices {
    std::function<app::CredentialLoad(const std::string& serviceBase)> loadCredentials;
    // Where a command reads what it is given as "-" (a secret); none: nothing.
    std::istream* in = nullptr;
};

// velmora-cli [--home DIR] [--service URL] [--gateway HOST[:PORT]]
//             [--item-host HOST[:PORT]] [--mall-host HOST[:PORT]] COMMAND ...
// Parses the global options, then hands the rest to the command. Gives the
// exit status.
int RunCli(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
           const CliServices& services);

}  // namespace velmora::cli
