/*
 * Splits a job with more than kMaxRows rows into numbered part packages and reports on them.
 * SplitSetup cuts the whole setup's rows into blocks of kMaxRows and gives each block a save path
 * from PartSavePath and its own package folder, while IsPackageOf recognizes these part names.
 * FirstUnfinishedPart finds the first part that has not cleanly finished. A part's result comes
 * from ResultOf for a job that has run, or from EarlierResult for a package already on disk, and
 * PartSummaryLine turns either result into one log line.
 */
#include "copyjob/SplitParts.h"

#include <algorithm>
#include <string_view>
#include <system_error>
#include <unordered_set>

#include "app/SavePath.h"
#include "copyjob/PackageFiles.h"
#include "copyjob/ShellJob.h"
#include "platform/Files.h"
#include "platform/Gbk.h"

namespace velmora::copyjob {

int PartCount(int rows) {
    // Ceiling division: kMaxRows rows give 1 part, kMaxRows + 1 give 2, and zero or a negative
    // count gives no parts.
    return rows <= 0 ? 0 : (rows + kMaxRows - 1) / kMaxRows;
}

std::filesystem::path PartSavePath(const std::filesystem::path& savePath, int part) {
    const app::SavePathParts parts = app::SplitSavePath(savePath);
    const std::string name = savePath.filename().native();
    // rest is whatever follows the base name in the file name. If the base of "dir/X.csv" is "X",
    // part 2 becomes "dir/X_2.csv". The min keeps substr in range when the base is longer than the
    // name.
    const std::string rest = name.substr(std::min(parts.baseName.native().size(), name.size()));
    return parts.dir.native() + parts.baseName.native() + "_" + std::to_string(part) + rest;
}

bool IsPackageOf(const std::filesystem::path& path, const std::filesystem::path& savePath) {
    const std::string name = path.filename().native();
    const std::string own = savePath.filename().native();
    if (name == own) return true;
    // base + "_" + digits + what follows the base in the save path's name.
    const std::string base = app::SplitSavePath(savePath).baseName.native();
    const std::string rest = own.substr(std::min(base.size(), own.size()));
    // The name must be longer than base + "_" + rest, so at least one character sits between them.
    // IsItemId then requires all of those characters to be digits, so "X_a.csv" is refused.
    if (name.size() <= base.size() + 1 + rest.size() || !name.starts_with(base + "_") ||
        !name.ends_with(rest)) {
        return false;
    }
    const std::string_view digits = std::string_view(name).substr(
        base.size() + 1, name.size() - base.size() - 1 - rest.size());
    return IsItemId(digits);
}

std::vector<JobSetup> SplitSetup(const JobSetup& whole) {
    // Every part runs with the whole job's credentials, settings and limits
    // (the setup copied as it is, so no field added later is left behind);
    // only its rows and paths differ, and whether a part resumes is the
    // caller's to say.
    JobSetup shared = whole;
    shared.rows.clear();
    shared.resume = false;
    std::vector<JobSetup> parts;
    const int count = PartCount(static_cast<int>(whole.rows.size()));
    for (int k = 1; k <= count; ++k) {
        JobSetup part = shared;
        const auto first = whole.rows.begin() + (k - 1) * kMaxRows;
        // Every part but the last takes exactly kMaxRows rows. For example, 2 × kMaxRows + 5 rows
        // give three parts, and the last holds 5.
        const auto last = k == count ? whole.rows.end() : first + kMaxRows;
        part.rows.assign(first, last);
        part.savePath = PartSavePath(whole.savePath, k);
        const app::SavePathParts names = app::SplitSavePath(part.savePath);
        // The folder follows the part's own path, so the pictures of "X_2.csv" go under "X_2".
        part.packageFolder = PackageFolderOf(names.dir, names.baseName);
        parts.push_back(std::move(part));
    }
    return parts;
}

PartResult ResultOf(const CopyJob& job) {
    const CopyJobState& state = job.State();
    const PackageOutcome package = state.Package();
    PartResult result;
    result.path = job.SavePath();
    result.total = state.Total();
    result.succeeded = state.Succeeded();
    result.failed = state.Failed();
    result.written = package.written;
    result.reason = package.reason;
    result.nothingCopied = package.nothingWritten;
    result.check = job.PackageCheckReport();
    result.failedRows = job.FailedRows();
    result.failedList = job.FailedListPath();
    return result;
}

PartResult EarlierResult(const JobSetup& part) {
    PartResult result;
    result.path = part.savePath;
    result.total = static_cast<int>(part.rows.size());
    // The package is taken as written. A row counts as failed only when its ID is missing from the
    // package's IDs, and every other row counts as succeeded.
    result.written = true;
    result.check = CheckPackage(part.savePath);
    const PackageIds package = ReadPackageIds(part.savePath);
    const std::unordered_set<std::string> held(package.ids.begin(), package.ids.end());
    for (const JobRow& row : part.rows) {
        if (!held.contains(row.id)) result.failedRows.push_back(row);
    }
    result.failed = static_cast<int>(result.failedRows.size());
    result.succeeded = result.total - result.failed;
    std::error_code ec;
    // A failed list is given only when some rows failed and the file actually exists.
    if (!result.failedRows.empty() && std::filesystem::exists(FailedListPathOf(part.savePath), ec)) {
        result.failedList = FailedListPathOf(part.savePath);
    }
    return result;
}

std::size_t FirstUnfinishedPart(const std::vector<JobSetup>& parts) {
    for (std::size_t i = 0; i < parts.size(); ++i) {
        std::error_code ec;
        const bool inPlace = std::filesystem::is_regular_file(parts[i].savePath, ec);
        const bool leftovers = std::filesystem::exists(JournalPathOf(parts[i].savePath), ec) ||
                               std::filesystem::exists(DraftPathOf(parts[i].savePath), ec);
        // A part is unfinished when its package file is not a regular file or a journal or draft
        // is left beside it. When every part is done, the result is parts.size().
        if (!inPlace || leftovers) return i;
    }
    return parts.size();
}

std::string PartSummaryLine(int part, const PartResult& r) {
    std::string line = platform::Gbk("数据包 ") + std::to_string(part) + platform::Gbk("：") +
                       platform::ShownPath(r.path.filename()) + platform::Gbk("  共 ") +
                       std::to_string(r.total) + platform::Gbk(" 个，成功 ") +
                       std::to_string(r.succeeded) + platform::Gbk(" 个，失败 ") +
                       std::to_string(r.failed) + platform::Gbk(" 个");
    // Nothing copied is checked before a failed write, and the upload check is added only when it
    // could be read.
    if (r.nothingCopied) return line + platform::Gbk("，没有复制到宝贝");
    if (!r.written) return line + platform::Gbk("，数据包没有写成：") + r.reason;
    if (r.check.readable) line += platform::Gbk("，") + UploadCheckLine(r.check);
    return line;
}

}  // namespace velmora::copyjob
