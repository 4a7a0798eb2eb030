#include "copyjob/ShellJob.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "app/ActivityLog.h"
#include "app/ListFile.h"
#include "app/SavePath.h"
#include "app/ProgramDir.h"
#include "copyjob/CopiedItems.h"
#include "copyjob/LogLines.h"
#include "copyjob/SplitParts.h"
#include "copyjob/PackageFiles.h"
#include "platform/Files.h"
#include "platform/Gbk.h"
#include "platform/Host.h"
#include "platform/Profile.h"
#include "platform/Text.h"

namespace velmora::copyjob {

CopySettings FromAppSettings(const app::Settings& s, int picFailMode, int packageFormat) {
    CopySettings c;
    c.downloadPictures = s.downloadPictures;
    c.taobaoOnly = s.taobaoOnly;
    c.adjustPrice = s.adjustPrice;
    c.uniformStock = s.uniformStock;
    c.price = s.price;
    c.priceDecimals = s.priceDecimals;
    c.stock = s.stock;
    c.cutTitle = s.cutTitle;
    c.stripLinks = s.stripLinks;
    for (std::size_t i = 0; i < c.replacements.size(); ++i) {
        c.replacements[i] = {s.find[i], s.replaceWith[i]};
    }
    c.picFailMode = picFailMode;
    c.packageFormat = packageFormat;
    return c;
}

CopySettings AppSettingsReader::Read() const {
    return FromAppSettings(store_.Get(), state_.picFailMode.load(), state_.packageFormat.load());
}

std::filesystem::path PackageFolderOf(const std::filesystem::path& saveDir,
                                      const std::filesystem::path& saveBaseName) {
    std::string folder = saveDir.native() + saveBaseName.native();
    while (folder.size() > 1 && folder.ends_with(kSeparator)) folder.pop_back();
    std::error_code ec;
    const std::filesystem::path path = std::filesystem::absolute(folder, ec);
    if (ec) return folder;
    std::string normal = path.lexically_normal().native();
    while (normal.size() > 1 && normal.ends_with(kSeparator)) normal.pop_back();
    return normal;
}

JobLimits LoadJobLimits(const std::filesystem::path& optionsPath) {
    const auto profile = platform::LoadProfile(optionsPath);
    auto number = [&](const char* section, const char* key, int fallback, int low, int high) {
        const std::string text = platform::TrimBlanks(profile->Read(section, key));
        if (text.empty() || text.size() > 9 ||
            !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
            return fallback;
        }
        return std::clamp(std::stoi(text), low, high);
    };
    JobLimits limits;
    limits.maxWaitMinutes = number("PR_INFO", "max_wait", kDefaultMaxWaitMinutes, 0, 10080);
    limits.maxTotalWaitMinutes =
        number("SERVER", "max_total_wait", kDefaultMaxTotalWaitMinutes, 0, 10080);
    limits.pictureTransfers = number("DL_PIC", "transfers", kPictureTransfers, 1, 64);
    return limits;
}

bool IsItemId(std::string_view id) {
    return !id.empty() &&
           std::all_of(id.begin(), id.end(), [](char c) { return c >= '0' && c <= '9'; });
}

namespace {

// A list over the row limit: the front end's offer, or the limit message.
// A list file gives at most one row more than a split job takes; such a
// list may have been cut, so it is refused.
bool AcceptsSplit(int rows, const SplitOffer& offerSplit) {
    const bool splittable = rows < static_cast<int>(app::kMaxListRows);
    if (offerSplit && splittable) return offerSplit(rows, PartCount(rows));
    platform::CurrentHost().ShowMessage(StartMessage(StartCheck::TooManyRows),
                                        StartMessageTitle());
    return false;
}

// Removes the rows without a usable ID from the list, logs the count left
// and gives the rows left.
std::vector<JobRow> RowsWithUsableId(app::ItemList& list) {
    std::vector<app::ItemRow> rows = list.Snapshot();
    // An ID goes into the gateway request as it stands: anything but digits
    // ("&", "|503", a zero byte) would break the request or add a parameter,
    // so such a row goes with the rows without ID.
    std::vector<int> withoutId;
    for (int i = 0; i < static_cast<int>(rows.size()); ++i) {
        if (!IsItemId(rows[i].id)) withoutId.push_back(i);
    }
    if (!withoutId.empty()) list.RemoveRows(withoutId);
    rows = list.Snapshot();
    app::LogLine(lines::RowsWithId(static_cast<int>(rows.size())));
    std::vector<JobRow> jobRows;
    jobRows.reserve(rows.size());
    for (app::ItemRow& row : rows) {
        jobRows.push_back(
            {std::move(row.id), std::move(row.name), std::move(row.price), std::move(row.address)});
    }
    return jobRows;
}

// "只复制新宝贝": leaves out the rows earlier packages hold, and says so.
void LeaveOutCopied(std::vector<JobRow>& rows, const std::filesystem::path& savePath) {
    const SkippedRows skipped = SkipCopiedRows(rows, savePath);
    for (const auto& [name, why] : skipped.ignored) app::LogLine(lines::PackageIgnored(name, why));
    std::string packages;
    for (const std::string& name : skipped.foundIn) {
        if (!packages.empty()) packages += platform::Gbk("、");
        packages += name;
    }
    app::LogLine(lines::CopiedSkipped(skipped.count, packages));
}

// The rest of the snapshot: credentials, paths, settings and limits.
void FillSetup(const app::AppState& state, const app::Settings& settings,
               const std::filesystem::path& savePath, const std::filesystem::path& packageFolder,
               JobSetup& setup) {
    for (const app::Credential& c : state.Credentials()) {
        // A call signed with an empty key or secret cannot succeed: the
        // items rotated onto it would be lost.
        if (c.appkey.empty() || c.appsecret.empty()) continue;
        setup.credentials.push_back({c.appkey, c.appsecret});
    }
    setup.savePath = savePath;
    setup.packageFolder = packageFolder;
    setup.mallHost = state.Services().mallHost;
    // The settings the job keeps from here on: the ones just checked.
    setup.settings =
        FromAppSettings(settings, state.picFailMode.load(), state.packageFormat.load());
    const JobLimits limits = LoadJobLimits(app::OptionsFilePath());
    setup.maxWait = std::chrono::minutes(limits.maxWaitMinutes);
    setup.maxTotalWait = std::chrono::minutes(limits.maxTotalWaitMinutes);
    setup.pictureTransfers = limits.pictureTransfers;
}

}  // namespace

StartCheck PrepareJob(app::ItemList& list, const app::AppState& state, JobSetup& setup,
                      const SplitOffer& offerSplit) {
    const std::filesystem::path savePath = state.SavePath();
    const app::Settings settings = app::CurrentSettings().Get();
    StartCheck check = CheckStart(list.Count(), savePath);
    if (check == StartCheck::TooManyRows) {
        // Copying only what is new, the limit counts the rows left to copy
        // (below): a shop kept in step day by day is not split for its
        // handful of new items.
        if (!settings.newOnly && !AcceptsSplit(list.Count(), offerSplit)) return check;
        check = StartCheck::Start;
    }
    if (check == StartCheck::NoSavePath) {
        platform::CurrentHost().ShowMessage(StartMessage(check), StartMessageTitle());
    }
    if (check != StartCheck::Start) return check;
    if (settings.adjustPrice && !PricePercentUsable(settings.price)) {
        platform::CurrentHost().ShowMessage(StartMessage(StartCheck::NoPricePercent),
                                            StartMessageTitle());
        return StartCheck::NoPricePercent;
    }
    // The description points at its pictures with the package folder's path
    // inside GBK text; a path GBK cannot write would point nowhere.
    // The picture folder is always the package file's: "X.csv" gets "X/",
    // however the path was set (typed, pasted, "更改", the command line, a
    // resumed job).
    const app::SavePathParts parts = app::SplitSavePath(savePath);
    const std::filesystem::path packageFolder = PackageFolderOf(parts.dir, parts.baseName);
    if (settings.downloadPictures && !platform::PathFitsGbk(packageFolder)) {
        platform::CurrentHost().ShowMessage(StartMessage(StartCheck::PathNotGbk),
                                            StartMessageTitle());
        return StartCheck::PathNotGbk;
    }

    std::vector<JobRow> rows = RowsWithUsableId(list);
    // Nothing to copy is no job: it would end at once as if it had worked.
    if (rows.empty()) {
        platform::CurrentHost().ShowMessage(StartMessage(StartCheck::NoRowWithId),
                                            StartMessageTitle());
        return StartCheck::NoRowWithId;
    }
    if (settings.newOnly) {
        LeaveOutCopied(rows, savePath);
        if (rows.empty()) {
            platform::CurrentHost().ShowMessage(StartMessage(StartCheck::NothingNew),
                                                StartMessageTitle());
            return StartCheck::NothingNew;
        }
        const int left = static_cast<int>(rows.size());
        if (left > kMaxRows && !AcceptsSplit(left, offerSplit)) return StartCheck::TooManyRows;
    }

    setup = JobSetup{};
    setup.rows = std::move(rows);
    FillSetup(state, settings, savePath, packageFolder, setup);
    return check;
}

}  // namespace velmora::copyjob
