#pragma once

#include "cli/Command.h"

namespace velmora::cli {

// The credentials the copy job signs with. When none could be loaded, says so
// on the error stream with where the document was looked for and why, and
// gives an empty list.
app::CredentialList LoadCredentialsOrExplain(CliContext& context);

// Loads the credential document as the desktop program does at start-up
// and prints how many credentials it holds; never a key or a secret.
class CredentialsCommand final : public Command {
public:
    std::string name() const override { return "credentials"; }
    std::string summary() const override;
    std::string usage() const override { return "credentials"; }
    int execute(CliContext& context, const std::vector<std::string>& args) override;
};

}  // namespace velmora::cli
