#include "cli/AddCommand.h"

#include <atomic>
#include <chrono>
#include <optional>
#include <ostream>
#include <thread>

#include "app/ItemList.h"
#include "app/ListFile.h"
#include "cli/CliHost.h"
#include "cli/StopSignals.h"
#include "intake/AddressRecognition.h"
#include "intake/ListingCrawler.h"
#include "platform/Files.h"
#include "platform/Gbk.h"
#include "platform/Host.h"
#include "platform/Text.h"
#include "platform/TransferControl.h"

namespace velmora::cli {
namespace {

constexpr int kSignalPollMs = 50;
// Nothing was done: the same status as a copy that does not start.
constexpr int kExitNotStarted = kExitNoCredentials;

// The button's mode ("单品", "列表", "店铺") for the option's value.
std::string ModeText(const std::string& option) {
    if (option == "single") return platform::Gbk("单品");
    if (option == "list") return platform::Gbk("列表");
    if (option == "shop") return platform::Gbk("店铺");
    return {};
}

struct AddArgs {
    std::string mode;
    std::string listFile;
    std::vector<std::string> addresses;
};

// The command's words; an exit status when they are off.
std::optional<int> ParseAddArgs(CliContext& context, const CommandArgs& args, AddArgs& parsed) {
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        std::string* target = nullptr;
        std::string value;
        for (auto [option, field] :
             {std::pair{"--mode", &parsed.mode}, std::pair{"--list", &parsed.listFile}}) {
            const std::string name = option;
            if (arg == name) {
                if (i + 1 >= args.size()) {
                    context.err << "velmora-cli: " << name << " needs a value\n";
                    return kExitUsage;
                }
                target = field;
                value = args[++i];
            } else if (arg.rfind(name + "=", 0) == 0) {
                target = field;
                value = arg.substr(name.size() + 1);
            }
        }
        if (target) {
            *target = value;
        } else if (arg.rfind("--", 0) == 0) {
            context.err << "velmora-cli: add: unknown option " << arg << "\n";
            return kExitUsage;
        } else {
            parsed.addresses.push_back(arg);
        }
    }
    if (ModeText(parsed.mode).empty() || parsed.listFile.empty() || parsed.addresses.empty()) {
        context.err << "velmora-cli: usage: " << kAddUsage << "\n";
        return kExitUsage;
    }
    return std::nullopt;
}

// Reads every address as the button does. Ctrl-C, a polite kill or a closed
// terminal stops the crawls but keeps what they found; the signal, or 0.
// The addresses are read on a thread of their own, so a signal that comes
// while a first page is still being fetched cancels that fetch at once.
int CollectRows(CliContext& context, const AddArgs& args) {
    // The log is the command's output; messages (such as the pages a crawl
    // could not read) go to its error stream, as the window shows them in a
    // box of their own.
    CliHost host(context.out, context.err);
    HostScope scope(&host);
    StopSignals signals;
    const std::string modeText = ModeText(args.mode);
    platform::TransferControl fetches;
    std::atomic<bool> read{false};
    std::thread reader([&] {
        for (const std::string& address : args.addresses) {
            if (fetches.Cancelled()) break;
            intake::AddToList(platform::Utf8ToGbk(address), modeText, &fetches);
        }
        read.store(true);
    });
    while (!read.load() || !intake::WaitForCrawls(kSignalPollMs)) {
        if (!read.load()) std::this_thread::sleep_for(std::chrono::milliseconds(kSignalPollMs));
        if (signals.Received() == 0) continue;
        fetches.Cancel();
        intake::StopCrawls();
    }
    reader.join();
    return signals.Received();
}

}  // namespace

int RunAddCommand(CliContext& context, const CommandArgs& args) {
    AddArgs parsed;
    if (std::optional<int> status = ParseAddArgs(context, args, parsed)) return *status;
    const std::string& listFile = parsed.listFile;

    // The rows already in the list file are listed first, so an item the
    // file holds is skipped like one the window's list holds.
    const std::filesystem::path path = listFile;
    std::string bytes;
    // Absent: a new file. A FIFO, a device or a file far beyond any list
    // would be read for ever or fill the memory.
    const platform::BoundedRead read =
        platform::ReadRegularFile(path, app::kMaxListFileBytes, bytes);
    if (read == platform::BoundedRead::NotAFile || read == platform::BoundedRead::TooLarge) {
        context.err << "velmora-cli: add: " << listFile
                    << " is no list file (not a regular file, or over 64 MiB)\n";
        return kExitNotStarted;
    }
    app::Items().ReplaceAll(app::ParseListFile(bytes));

    const int before = app::Items().Count();
    const int failedPagesBefore = intake::FailedListingPages();
    // The rows collected so far are still appended after a signal, then the
    // command ends with the signal's status.
    const int stopSignal = CollectRows(context, parsed);
    // Listing pages that could not be read leave the list short: the rows
    // found are appended all the same, and the status says it.
    const bool pagesMissing = intake::FailedListingPages() != failedPagesBefore;
    const int doneStatus = stopSignal != 0 ? 128 + stopSignal
                           : pagesMissing  ? kExitFailure
                                           : kExitOk;

    const std::vector<app::ItemRow> all = app::Items().Snapshot();
    const std::vector<app::ItemRow> added(all.begin() + before, all.end());
    if (added.empty()) return stopSignal != 0 ? doneStatus : kExitFailure;

    if (!bytes.empty() && bytes.back() != '\n') bytes += "\r\n";
    bytes += app::FormatListFile(added);
    if (bytes.size() < 2 || bytes.compare(bytes.size() - 2, 2, "\r\n") != 0) bytes += "\r\n";
    // The seller's list file is replaced whole or not at all: a write that
    // fails half-way leaves every row it had.
    platform::WriteFailure failure;
    if (!platform::WriteFileBytes(path, bytes, &failure)) {
        context.err << "velmora-cli: add: the list file was not written: " << listFile << ": "
                    << platform::GbkToUtf8(failure.reason) << "\n";
        return kExitPackageNotWritten;
    }
    return doneStatus;
}

}  // namespace velmora::cli
