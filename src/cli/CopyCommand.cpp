#include "cli/CopyCommand.h"

#include <unistd.h>

#include <chrono>
#include <iostream>
#include <optional>
#include <ostream>
#include <thread>

#include "app/ActivityLog.h"
#include "app/AppState.h"
#include "app/ItemList.h"
#include "app/ListFile.h"
#include "app/ProgramDir.h"
#include "app/SavePath.h"
#include "app/Settings.h"
#include "app/SettingsFile.h"
#include "cli/CliHost.h"
#include "cli/CredentialsCommand.h"
#include "cli/StopSignals.h"
#include "copyjob/CopyJob.h"
#include "copyjob/LogLines.h"
#include "copyjob/PackageFiles.h"
#include "copyjob/ShellJob.h"
#include "copyjob/SplitParts.h"
#include "openplatform/Gateway.h"
#include "platform/Clock.h"
#include "platform/Files.h"
#include "platform/Gbk.h"
#include "platform/Host.h"
#include "platform/Text.h"

namespace velmora::cli {
namespace {

// Everything that keeps the job from starting shares the status of missing
// credentials.
constexpr int kExitNotStarted = kExitNoCredentials;
constexpr int kSignalPollMs = 50;

struct CopyArgs {
    std::optional<std::string> list;
    std::optional<std::string> out;
    bool resume = false;
    bool split = false;    // over 1000 rows: several packages instead of a refusal
    bool newOnly = false;  // "只复制新宝贝" for this run, whatever options.ini says
};

// The command's words; an exit status when they are off.
std::optional<int> ParseCopyArgs(CliContext& context, const CommandArgs& args, CopyArgs& parsed) {
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--resume" || arg == "--split" || arg == "--new-only") {
            (arg == "--resume" ? parsed.resume : arg == "--split" ? parsed.split : parsed.newOnly) =
                true;
            continue;
        }
        std::optional<std::string>* target = arg == "--list"  ? &parsed.list
                                             : arg == "--out" ? &parsed.out
                                                              : nullptr;
        if (!target) {
            context.err << "velmora-cli: copy: unknown argument " << arg << "\n"
                        << "usage: velmora-cli " << kCopyUsage << "\n";
            return kExitUsage;
        }
        if (i + 1 >= args.size()) {
            context.err << "velmora-cli: copy: " << arg << " needs a value\n";
            return kExitUsage;
        }
        // An empty value is the job's business: it refuses to start.
        *target = args[++i];
    }
    if (!parsed.list) {
        context.err << "velmora-cli: copy: --list FILE is required\n"
                    << "usage: velmora-cli " << kCopyUsage << "\n";
        return kExitUsage;
    }
    return std::nullopt;
}

// The rows of the list file; an exit status when there are none to copy.
std::optional<int> ReadRows(CliContext& context, const std::string& listPath, app::ItemList& list) {
    std::vector<app::ItemRow> rows;
    const app::ListRead read =
        listPath.empty() ? app::ListRead::CannotOpen : app::ReadListFile(listPath, rows);
    if (read == app::ListRead::CannotOpen) {
        context.err << "velmora-cli: copy: cannot read the list file " << listPath << "\n";
        return kExitNotStarted;
    }
    if (read == app::ListRead::NotAListFile) {
        context.err << "velmora-cli: copy: " << listPath
                    << " is no list file (not a regular file, or over 64 MiB)\n";
        return kExitNotStarted;
    }
    for (app::ItemRow& row : rows) list.Append(std::move(row));
    if (list.Count() == 0) {
        context.err << "velmora-cli: copy: 列表为空 (the list file " << listPath
                    << " lists no item)\n";
        return kExitNotStarted;
    }
    return std::nullopt;
}

// Credentials, rows, settings and save path into the job's setup, as
// "生成数据包" gathers them; an exit status when the job cannot start.
std::optional<int> PrepareCopy(CliContext& context, CliHost& host, const CopyArgs& args,
                               copyjob::JobSetup& setup) {
    app::AppState& state = app::State();
    app::CredentialList credentials = LoadCredentialsOrExplain(context);
    if (credentials.empty()) return kExitNotStarted;
    state.SetCredentials(credentials);

    app::ItemList list;
    if (std::optional<int> status = ReadRows(context, *args.list, list)) return status;

    app::Settings settings;
    app::LoadSettings(app::OptionsFilePath(), settings, state);
    if (args.newOnly) settings.newOnly = true;
    app::CurrentSettings().Set(settings);
    const std::optional<std::string>& out = args.out;
    if (out && !out->empty() && app::SplitSavePath(*out).baseName.empty()) {
        // The check of "更改": a package file name needs a "." (the picture
        // folder is named after the part before it). Nothing is appended.
        host.ShowMessage(platform::Gbk("请检查文件名是否正确！"), platform::Gbk("提示"));
        return kExitNotStarted;
    }
    state.SetSavePath(out ? std::filesystem::path(*out)
                          : app::DefaultSavePath(app::ProgramDirectory(), platform::Clock::Now()));
    openplatform::SetGatewayHost(context.endpoints.gateway);

    // The offer of the window is --split here.
    auto offerSplit = [&](int rows, int parts) {
        if (args.split) return true;
        host.ShowMessage(copyjob::StartMessage(copyjob::StartCheck::TooManyRows),
                         copyjob::StartMessageTitle());
        context.err << "velmora-cli: copy: the list has " << rows << " items; --split copies it as "
                    << parts << " packages of at most " << copyjob::kMaxRows << "\n";
        return false;
    };
    const copyjob::StartCheck check = copyjob::PrepareJob(list, state, setup, offerSplit);
    // Every row copied before: nothing to do is no failure.
    if (check == copyjob::StartCheck::NothingNew) return kExitOk;
    if (check != copyjob::StartCheck::Start) {
        if (check == copyjob::StartCheck::NothingListed) {
            context.err << "velmora-cli: copy: 列表为空 (the list file " << *args.list
                        << " lists no item)\n";
        }
        return kExitNotStarted;
    }
    setup.resume = args.resume;
    return std::nullopt;
}

// With --resume: leftovers of another job are not continued, and not
// replaced either when continuing them was asked for.
std::optional<int> CheckResume(CliContext& context, const copyjob::JobSetup& setup) {
    if (!setup.resume) return std::nullopt;
    const copyjob::SavePathCheck leftovers = copyjob::CheckSavePath(setup, *setup.settings);
    if (!leftovers.cannotResume.empty()) {
        context.err << "velmora-cli: copy: the unfinished job at "
                    << platform::TerminalPath(setup.savePath)
                    << " cannot be resumed: " << platform::GbkToUtf8(leftovers.cannotResume)
                    << "; not started\n";
        return kExitNotStarted;
    }
    return std::nullopt;
}

// Runs the job to its end, or until a signal stops it as "停止" does: the
// draft and its journal stay for --resume, nothing is written as if the job
// had ended. An exit status when it did not run to its end.
// The items of earlier parts (`before`) count on the progress line of a
// split job, out of all its rows (`allRows`).
// `signals` are installed for the whole command, so a signal between two
// parts of a split job stops it too.
std::optional<int> RunCopy(CliContext& context, CliHost& host, const StopSignals& signals,
                           copyjob::CopyJob& job, copyjob::JobSetup setup, int before = 0,
                           int allRows = 0) {
    copyjob::JobEvents events;
    const bool terminal = ::isatty(STDERR_FILENO) == 1 && &context.err == &std::cerr;
    const int rowCount = allRows > 0 ? allRows : static_cast<int>(setup.rows.size());
    if (terminal) {
        events.onProgress = [&host, before, rowCount](int done, int) {
            host.Progress(before + done, rowCount);
        };
        events.onWaiting = [&host, rowCount](long long seconds) {
            host.Waiting(seconds, rowCount);
        };
    }
    const std::filesystem::path packagePath = setup.savePath;
    if (!job.Start(std::move(setup), copyjob::ProgramSeams(), std::move(events))) {
        if (job.PackageBusy()) {
            context.err << "velmora-cli: copy: another job is writing "
                        << platform::TerminalPath(packagePath) << "; not started\n";
        } else if (!job.StartFailure().empty()) {
            // A folder or draft that cannot be made, or a file not the
            // program's own where the draft goes.
            context.err << "velmora-cli: copy: " << platform::GbkToUtf8(job.StartFailure())
                        << "\n";
        } else {
            context.err << "velmora-cli: copy: the job could not start\n";
        }
        return kExitNotStarted;
    }
    int stopSignal = 0;
    while (job.Running()) {
        if ((stopSignal = signals.Received()) != 0) {
            job.Stop();
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(kSignalPollMs));
    }
    job.Wait();
    if (terminal) host.EndProgress();
    if (stopSignal == 0) return std::nullopt;
    context.err << "velmora-cli: copy: stopped by signal " << stopSignal
                << "; --resume continues the job\n";
    return 128 + stopSignal;
}

// The gateway or the keys ended the job before its end (a failed local
// write is told as a package not written, with its own status).
bool EndedByCredentials(const copyjob::CopyJob& job) {
    const copyjob::SelfEndCause cause = job.SelfEnding().cause;
    return cause != copyjob::SelfEndCause::None && cause != copyjob::SelfEndCause::LocalWrite;
}

// A job the gateway or the keys ended: why. Its draft waits to be continued
// (--resume).
int ReportSelfEnd(CliContext& context, const copyjob::CopyJob& job) {
    std::string why = platform::GbkToUtf8(job.SelfEnding().reason);
    while (!why.empty() && (why.back() == '\n' || why.back() == '\r')) why.pop_back();
    while (!why.empty() && why.front() == ' ') why.erase(0, 1);
    context.out << why << "\n" << std::flush;
    return kExitFailure;
}

// The counts, the failed list, the upload check and why the job ended
// early or wrote no package; the status to end with.
int ReportCopy(CliContext& context, const copyjob::CopyJob& job) {
    const copyjob::CopyJobState& result = job.State();
    const copyjob::PackageOutcome package = result.Package();
    // As the window's summary: its title when nothing was copied, and the
    // cause most items failed for.
    if (package.nothingWritten) context.out << "没有复制到宝贝\n";
    if (const copyjob::CommonFailure most = result.MostCommonFailure(); most.count > 0) {
        context.out << platform::GbkToUtf8(copyjob::lines::MostCommonCause(most.cause, most.count))
                    << "\n";
    }
    context.out << "下载总数： " << result.Total() << "\n"
                << "成功下载： " << result.Succeeded() << "\n"
                << "下载失败： " << result.Failed() << "\n";
    if (!job.FailedListPath().empty()) {
        context.out << "失败宝贝列表： " << platform::TerminalPath(job.FailedListPath()) << "\n";
    }
    // Findings are the seller's to fix; they do not change the status.
    if (const copyjob::CheckReport& check = job.PackageCheckReport(); check.readable) {
        context.out << platform::GbkToUtf8(copyjob::UploadCheckLine(check)) << "\n";
    }
    if (EndedByCredentials(job)) return ReportSelfEnd(context, job);
    context.out << std::flush;
    if (package.nothingWritten) return kExitFailure;
    if (!package.written) {
        // The counts above are the items'; none of them reached a package.
        context.err << "velmora-cli: copy: the data package was not written: "
                    << platform::TerminalPath(package.path) << ": "
                    << platform::GbkToUtf8(package.reason) << "\n";
        return kExitPackageNotWritten;
    }
    return result.Failed() == 0 ? kExitOk : kExitFailure;
}

// A split job's summary: the counts of all parts, then a line per part
// (its counts and upload check) with its failed list; the status as for
// one package.
int ReportParts(CliContext& context, const std::vector<copyjob::PartResult>& results) {
    int total = 0, succeeded = 0, failed = 0;
    bool allWritten = true;
    for (const copyjob::PartResult& r : results) {
        total += r.total;
        succeeded += r.succeeded;
        failed += r.failed;
        allWritten = allWritten && !r.EndsSplit();
    }
    context.out << "下载总数： " << total << "\n"
                << "成功下载： " << succeeded << "\n"
                << "下载失败： " << failed << "\n";
    for (std::size_t i = 0; i < results.size(); ++i) {
        const copyjob::PartResult& r = results[i];
        context.out << platform::GbkToUtf8(copyjob::PartSummaryLine(static_cast<int>(i) + 1, r))
                    << "\n";
        if (!r.failedList.empty()) {
            context.out << "失败宝贝列表： " << platform::TerminalPath(r.failedList) << "\n";
        }
    }
    context.out << std::flush;
    if (!allWritten) {
        context.err << "velmora-cli: copy: a data package was not written; "
                       "the parts after it did not run\n";
        return kExitPackageNotWritten;
    }
    return failed == 0 ? kExitOk : kExitFailure;
}

// Over 1000 rows with --split: the parts one after another as one job on
// one progress line. With --resume the parts an earlier run finished are
// kept and the one it stopped in is continued. A stop keeps the finished
// parts; a part whose package is not written ends the run.
int RunParts(CliContext& context, CliHost& host, const StopSignals& signals,
             copyjob::CopyJob& job, const copyjob::JobSetup& whole) {
    std::vector<copyjob::JobSetup> parts = copyjob::SplitSetup(whole);
    const int count = static_cast<int>(parts.size());
    const int allRows = static_cast<int>(whole.rows.size());
    const std::size_t first = whole.resume ? copyjob::FirstUnfinishedPart(parts) : 0;
    if (first < parts.size()) {
        parts[first].resume = whole.resume;
        if (std::optional<int> status = CheckResume(context, parts[first])) return *status;
    }
    std::vector<copyjob::PartResult> results;
    int before = 0;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const int rows = static_cast<int>(parts[i].rows.size());
        if (i < first) {
            results.push_back(copyjob::EarlierResult(parts[i]));
        } else {
            const int part = static_cast<int>(i) + 1;
            app::LogLine(copyjob::lines::PartStart(part, count, parts[i].savePath, rows));
            if (std::optional<int> status =
                    RunCopy(context, host, signals, job, std::move(parts[i]), before, allRows)) {
                return *status;
            }
            if (EndedByCredentials(job)) return ReportSelfEnd(context, job);
            results.push_back(copyjob::ResultOf(job));
            if (results.back().EndsSplit()) break;
        }
        before += rows;
    }
    return ReportParts(context, results);
}

}  // namespace

int RunCopyCommand(CliContext& context, const CommandArgs& args) {
    CopyArgs parsed;
    if (std::optional<int> status = ParseCopyArgs(context, args, parsed)) return *status;
    CliHost host(context.out, context.err);
    HostScope scope(&host);
    copyjob::JobSetup setup;
    if (std::optional<int> status = PrepareCopy(context, host, parsed, setup)) return *status;
    copyjob::AppSettingsReader reader(app::CurrentSettings(), app::State());
    copyjob::CopyJob job(reader);
    StopSignals signals;
    if (setup.rows.size() > static_cast<std::size_t>(copyjob::kMaxRows)) {
        return RunParts(context, host, signals, job, setup);
    }
    if (std::optional<int> status = CheckResume(context, setup)) return *status;
    if (std::optional<int> status = RunCopy(context, host, signals, job, std::move(setup))) {
        return *status;
    }
    return ReportCopy(context, job);
}

}  // namespace velmora::cli
