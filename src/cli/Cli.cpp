/*
 * Entry of velmora-cli: the options before the command name set the program directory and the
 * endpoints, the first word not starting with -- names the command, and the words after it go to
 * that command. The order matters: the command is found first, then --home is applied before the
 * settings file is read, then the options override the file's endpoints. The result is checked for
 * a usable proxy, stored in the app state and handed to the command in a CliContext together with
 * the streams and services.
 */
#include "cli/Cli.h"

#include <optional>

#include <ostream>

#include "app/AppState.h"
#include "app/ProgramDir.h"
#include "cli/Command.h"
#include "platform/Files.h"
#include "platform/Gbk.h"
#include "platform/HttpTransfer.h"

namespace velmora::cli {
namespace {

// The command list comes from Commands(), so a new registry row shows up in the help with no
// change here.
void PrintHelp(std::ostream& out) {
    out << "usage: velmora-cli [OPTIONS] COMMAND [ARGS...]\n\n"
           "options:\n"
           "  --home DIR               program directory (options/options.ini lives below it)\n"
           "  --service URL            Velmora service base address (http://, https:// or "
           "file://)\n"
           "  --gateway [https://]HOST[:PORT]\n"
           "                           open platform gateway (no scheme: http)\n"
           "  --item-host HOST[:PORT]  Taobao item pages\n"
           "  --mall-host HOST[:PORT]  Tmall item pages\n"
           "  --ca-file FILE           PEM file of CA certificates trusted for https\n"
           "                           besides the system's\n"
           "  --proxy URL              proxy for every request: http://, https://, socks5://\n"
           "                           or socks5h://[USER[:PASSWORD]@]HOST[:PORT]\n"
           "  --help                   show this help\n"
           "  --version                show the version\n\n"
           "commands:\n";
    for (const Command& command : Commands()) {
        out << "  " << command.usage << "\n      " << command.summary << "\n";
    }
    out << "\nexit status:\n"
           "  0  success\n"
           "  1  some items failed (copy), no row added (add)\n"
           "  2  usage error\n"
           "  3  the job could not start (no credentials, bad list, settings or path),\n"
           "     the package to check cannot be read (check)\n"
           "  4  the copy job ran but its data package was not written\n"
           "  5  the checked package holds findings (check)\n";
}

}  // namespace

namespace {

// The options before the command; each keeps whether it was given.
struct GlobalOptions {
    // given separates an option that was left out from one that was set; parsing refuses an empty
    // value, so a given option always has a non-empty value.
    struct Override {
        const char* option;
        std::string value;
        bool given = false;
    };
    Override home{"--home", {}}, service{"--service", {}}, gateway{"--gateway", {}},
        itemHost{"--item-host", {}}, mallHost{"--mall-host", {}}, caFile{"--ca-file", {}},
        proxy{"--proxy", {}};

    // Matches either the bare name, leaving the value to the caller to take from the next word, or
    // name=value, which fills value and sets hasValue; e.g. --gateway=h:8080 gives value h:8080.
    Override* Find(const std::string& arg, std::string& value, bool& hasValue) {
        Override* match = nullptr;
        for (Override* o : {&home, &service, &gateway, &itemHost, &mallHost, &caFile, &proxy}) {
            const std::string name = o->option;
            if (arg == name) {
                match = o;
            } else if (arg.rfind(name + "=", 0) == 0) {
                match = o;
                value = arg.substr(name.size() + 1);
                hasValue = true;
            }
        }
        return match;
    }
};

// Reads the options up to the command's name (`at` ends on it); an exit
// status when the program ends here (help, version, words that are off).
std::optional<int> ParseGlobalOptions(const std::vector<std::string>& args, std::ostream& out,
                                      std::ostream& err, GlobalOptions& options, std::size_t& at) {
    // at is the caller's cursor and ends on the first word not starting with --, the command's
    // name; --help, -h and --version end the run wherever they stand before it, even after other
    // options.
    for (at = 0; at < args.size(); ++at) {
        const std::string& arg = args[at];
        if (arg == "--help" || arg == "-h") {
            PrintHelp(out);
            return kExitOk;
        }
        if (arg == "--version") {
            out << "velmora-cli " << VELMORA_VERSION << "\n";
            return kExitOk;
        }
        if (arg.rfind("--", 0) != 0) break;
        std::string value;
        bool hasValue = false;
        GlobalOptions::Override* match = options.Find(arg, value, hasValue);
        if (!match) {
            err << "velmora-cli: unknown option " << arg << "\n";
            return kExitUsage;
        }
        // A bare option takes the following word whatever it is, then at moves past it.
        if (!hasValue) {
            if (at + 1 >= args.size()) {
                err << "velmora-cli: " << arg << " needs a value\n";
                return kExitUsage;
            }
            value = args[++at];
        }
        // Catches both --home= and an empty following word.
        if (value.empty()) {
            err << "velmora-cli: " << match->option << " needs a value\n";
            return kExitUsage;
        }
        // A repeated option keeps its last value.
        match->value = value;
        match->given = true;
    }
    // Reached when the words hold only options, or there are no words at all.
    if (at >= args.size()) {
        err << "velmora-cli: no command given (see --help)\n";
        return kExitUsage;
    }
    return std::nullopt;
}

// The settings file's endpoints with the options over them. Options arrive
// as UTF-8; the engine's texts are GBK, its paths the system's own bytes as
// given.
app::Endpoints ApplyGlobalOptions(const GlobalOptions& o) {
    // Set first, so OptionsFilePath and LoadEndpoints look for the settings file below the given
    // directory.
    if (o.home.given) app::SetProgramDirectoryOverride(o.home.value);
    app::Endpoints endpoints = app::LoadEndpoints(app::OptionsFilePath());
    // A file:// service names a folder by its bytes, percent-encoded.
    if (o.service.given) endpoints.service = app::ServiceAddress(o.service.value);
    if (o.gateway.given) endpoints.gateway = platform::Utf8ToGbk(o.gateway.value);
    if (o.itemHost.given) endpoints.itemHost = platform::Utf8ToGbk(o.itemHost.value);
    if (o.mallHost.given) endpoints.mallHost = platform::Utf8ToGbk(o.mallHost.value);
    if (o.caFile.given) endpoints.caFile = o.caFile.value;
    if (o.proxy.given) endpoints.proxy = o.proxy.value;
    return endpoints;
}

}  // namespace

int RunCli(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
           const CliServices& services) {
    GlobalOptions options;
    std::size_t at = 0;
    if (std::optional<int> status = ParseGlobalOptions(args, out, err, options, at)) return *status;
    // The command is looked up before ApplyGlobalOptions, so an unknown command fails without
    // setting the directory override or reading the settings file.
    const Command* command = FindCommand(args[at]);
    if (!command) {
        err << "velmora-cli: unknown command " << args[at] << " (see --help)\n";
        return kExitUsage;
    }
    app::Endpoints endpoints = ApplyGlobalOptions(options);
    // An empty proxy means none and passes; a proxy from the settings file is checked just like
    // one from --proxy.
    if (!endpoints.proxy.empty() && !platform::IsProxyAddress(endpoints.proxy)) {
        // Named without its log-on: a password never reaches the output.
        err << "velmora-cli: the proxy " << platform::ProxyShownName(endpoints.proxy)
            << " is not an http://, https://, socks5:// or socks5h:// address\n";
        return kExitUsage;
    }
    // Stored before the command runs, so code that reads the endpoints through app::State sees the
    // same ones as the context.
    app::State().SetServices(endpoints);

    CliContext context{endpoints, out, err, services.loadCredentials, services.in};
    // The + 1 skips the command's name; e.g. for --home D check P, at is 2 and the command gets
    // just P.
    return command->execute(context,
                            std::vector<std::string>(args.begin() + long(at) + 1, args.end()));
}

}  // namespace velmora::cli
