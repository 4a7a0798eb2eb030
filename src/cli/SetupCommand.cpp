#include "cli/SetupCommand.h"

#include <algorithm>
#include <istream>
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
        if (!target || i + 1 >= args.size() || args[i + 1].empty()) {
            context.err << "velmora-cli: usage: " << kSetupUsage << "\n";
            return kExitUsage;
        }
        *target = args[++i];
        (arg == "--service" ? hasService : arg == "--app-key" ? hasKey : hasSecret) = true;
    }
    if (hasService == (hasKey || hasSecret) || hasKey != hasSecret) {
        context.err << "velmora-cli: usage: " << kSetupUsage << "\n";
        return kExitUsage;
    }
    app::EnsureOptionsFile(app::OptionsFilePath());
    if (hasService) return UseService(context, app::ServiceAddress(service));

    if (appSecret == "-") {
        if (!context.in || !std::getline(*context.in, appSecret)) appSecret.clear();
        while (!appSecret.empty() && (appSecret.back() == '\r' || appSecret.back() == ' ')) {
            appSecret.pop_back();
        }
    }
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
    return UseService(context, stored.service);
}

}  // namespace velmora::cli
