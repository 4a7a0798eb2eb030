/*
 * Runs the check verb: it takes one package path and an optional --format, asks
 * copyjob::CheckPackage for a report, and prints the report either as text lines or as CSV. Every
 * text from the report is GBK and is converted to UTF-8 before it reaches a stream. The exit
 * status separates a usage error, an unreadable package, a package with findings and one without.
 */
#include "cli/CheckCommand.h"

#include <optional>
#include <ostream>

#include "copyjob/PackageCheck.h"
#include "platform/Files.h"
#include "platform/Gbk.h"

namespace velmora::cli {

namespace {
// A package that cannot be read shares the status of a job that cannot start.
constexpr int kExitUnreadable = kExitNoCredentials;
}  // namespace

int RunCheckCommand(CliContext& context, const CommandArgs& args) {
    std::optional<std::string> package;
    bool csv = false;
    // A second positional word, or any word starting with -- other than --format, falls to the
    // unknown-argument branch; a repeated --format simply overwrites the earlier one.
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--format") {
            // The value is checked before it is consumed, so --format at the end, or followed by
            // e.g. xml, fails here instead of being taken as the package.
            if (i + 1 >= args.size() || (args[i + 1] != "text" && args[i + 1] != "csv")) {
                context.err << "velmora-cli: check: --format takes text or csv\n";
                return kExitUsage;
            }
            csv = args[++i] == "csv";
        } else if (!package && !arg.starts_with("--")) {
            package = arg;
        } else {
            context.err << "velmora-cli: check: unknown argument " << arg << "\n"
                        << "usage: velmora-cli " << kCheckUsage << "\n";
            return kExitUsage;
        }
    }
    // An empty word given as PACKAGE counts as no package at all.
    if (!package || package->empty()) {
        context.err << "velmora-cli: check: PACKAGE is required\n"
                    << "usage: velmora-cli " << kCheckUsage << "\n";
        return kExitUsage;
    }

    const copyjob::CheckReport report = copyjob::CheckPackage(*package);
    if (!report.readable) {
        context.err << "velmora-cli: check: " << *package << ": "
                    << platform::GbkToUtf8(report.failure) << "\n";
        return kExitUnreadable;
    }
    const std::string counts = platform::GbkToUtf8(copyjob::CheckSummaryLine(report));
    // In CSV mode standard output carries only the findings, so the counts go to standard error
    // and a redirect to a file gets just the spreadsheet.
    if (csv) {
        context.out << copyjob::FindingsCsv(report) << std::flush;
        context.err << counts << "\n";
    } else {
        for (const copyjob::CheckFinding& finding : report.findings) {
            context.out << platform::GbkToUtf8(copyjob::FindingLine(finding)) << "\n";
        }
        if (const std::string unlisted = copyjob::UnlistedLine(report); !unlisted.empty()) {
            context.out << platform::GbkToUtf8(unlisted) << "\n";
        }
        context.out << counts << "\n" << std::flush;
    }
    return report.HasFindings() ? kExitFindings : kExitOk;
}

}  // namespace velmora::cli
