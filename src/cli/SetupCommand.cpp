/*
 * Implements setup in two exclusive modes: a service address alone, or an own App Key with App
 * Secret. Both first make sure options.ini exists. The key mode then writes a credential document
 * and goes through the same UseService step, which saves an address only after credentials really
 * load from it.
 */
#include "cli/SetupCommand.h"

#include <algorithm>
#include <istream>
#include <optional>
#include <ostream>

#include "app/AppState.h"
#include "app/FirstStart.h"
#include "app/ProgramDir.h"
#include "cli/CredentialsCommand.h"
#include "platform/Files.h"
#include "platform/Gbk.h"

namespace velmora::cli {
namespace {

// Credentials load from `service`: then it is saved. Else the cause, and
// nothing saved.
int UseService(CliContext& context, const std::string& service) {
    // The service is set on the context before loading, so the load tries the new address.
    // options.ini is written only after a successful load, so a bad address leaves the saved one
    // as it was.
    context.endpoints.service = service;
    const app::CredentialList list = LoadCredentialsOrExplain(context);
    if (list.empty()) return kExitNoCredentials;
    const std::filesystem::path options = app::OptionsFilePath();
    if (!app::SaveServiceAddress(options, service)) {
        context.err << "velmora-cli: " << platform::TerminalPath(options) << " cannot be written\n";
        return kExitFailure;
    }
    context.out << "service=" << platform::GbkToUtf8(service) << " (" << list.size()
                << " credentials) saved in " << platform::TerminalPath(options) << "\n";
    return kExitOk;
}

// A secret is 32 characters; a first line longer than this is no secret and
// is not read to its end (standard input may never end).
constexpr std::size_t kMaxSecretLine = 1024;

// The first line of `in` without its line end, or nothing when it is longer
// than kMaxSecretLine bytes.
std::optional<std::string> ReadSecretLine(std::istream* in) {
    std::string line;
    // A null stream gives an empty line, not nullopt.
    if (!in) return line;
    for (char c; in->get(c) && c != '\n';) {
        // The check comes before appending, so exactly 1024 bytes are accepted and a 1025th byte
        // stops the read. The partial text is zeroed before it is dropped.
        if (line.size() == kMaxSecretLine) {
            std::fill(line.begin(), line.end(), '\0');
            return std::nullopt;
        }
        line += c;
    }
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
    return line;
}

}  // namespace

int RunSetupCommand(CliContext& context, const CommandArgs& args) {
    std::string service, appKey, appSecret;
    bool hasService = false, hasKey = false, hasSecret = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        std::string* target = arg == "--service"      ? &service
                              : arg == "--app-key"    ? &appKey
                              : arg == "--app-secret" ? &appSecret
                                                      : nullptr;
        // Each flag needs a non-empty next word. An unknown word, a flag as the last word, or an
        // empty value is a usage error.
        if (!target || i + 1 >= args.size() || args[i + 1].empty()) {
            context.err << "velmora-cli: usage: " << kSetupUsage << "\n";
            return kExitUsage;
        }
        *target = args[++i];
        (arg == "--service" ? hasService : arg == "--app-key" ? hasKey : hasSecret) = true;
    }
    // Only two sets pass: service alone, or key and secret together. For example, --service with
    // --app-key fails the first test (true == true), and --app-key alone fails the second.
    if (hasService == (hasKey || hasSecret) || hasKey != hasSecret) {
        context.err << "velmora-cli: usage: " << kSetupUsage << "\n";
        return kExitUsage;
    }
    if (!app::EnsureOptionsFile(app::OptionsFilePath())) {
        context.err << "velmora-cli: " << platform::TerminalPath(app::OptionsFilePath())
                    << " cannot be written\n";
        return kExitFailure;
    }
    if (hasService) return UseService(context, app::ServiceAddress(service));

    if (appSecret == "-") {
        std::optional<std::string> line = ReadSecretLine(context.in);
        if (!line) {
            context.err << "velmora-cli: setup: the first line of standard input is longer than "
                        << kMaxSecretLine << " bytes; no secret read\n";
            return kExitUsage;
        }
        appSecret = std::move(*line);
    }
    // This is checked before storing, so a failed store can be told apart: bad input gives the
    // usage status, anything else a write failure.
    const bool badInput = !app::CheckOwnCredential(appKey, appSecret).empty();
    const app::StoredCredential stored =
        app::StoreOwnCredential(app::OptionsFolder(), appKey, appSecret);
    std::fill(appSecret.begin(), appSecret.end(), '\0');
    if (!stored.stored) {
        context.err << "velmora-cli: " << platform::GbkToUtf8(stored.error) << "\n";
        return badInput ? kExitUsage : kExitFailure;
    }
    context.out << "credential document written: "
                << platform::TerminalPath(app::OptionsFolder() / "appjiami3.xml")
                << " (mode 0600)\n";
    // Key mode ends by checking that credentials load from the stored document's service address
    // and then saving that address.
    return UseService(context, stored.service);
}

}  // namespace velmora::cli
