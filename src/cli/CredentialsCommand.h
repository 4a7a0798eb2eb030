#pragma once

#include "cli/Command.h"

namespace velmora::cli {

// The credentials the copy job signs with. When none could be loaded, says so
// on the error stream with where the document was looked for and why, and
// gives an empty list.
app::CredentialList LoadCredentialsOrExplain(CliContext& context);

// Loads the credential document as the desktop program does at start-up
// and prints how many credentials it holds; never a key or a secret.
inline constexpr std::string_view kCredentialsUsage = "credentials";
int RunCredentialsCommand(CliContext& context, const CommandArgs& args);

}  // namespace velmora::cli
