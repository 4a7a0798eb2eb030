#pragma once

#include <filesystem>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "copyjob/ItemFields.h"
#include "copyjob/PackageReader.h"

// What the marketplace will refuse, found before the seller imports a data
// package: its structure (columns, numbers), its pictures (every .tbi of the
// picture column, every file:// picture of a description) and the
// marketplace's published item limits. Reads every form PackageReader.h
// reads. Its cost is bounded whatever the file holds: the reader's, plus a
// bounded list of findings. Texts are GBK.
namespace velmora::copyjob {

// Findings listed of one item and of the whole package; the rest are
// counted ("…还有 N 条问题未列出"). A broken package of 1000 items lists
// the first 20 of each; a hostile one cannot grow the list beyond a few MB.
inline constexpr int kMaxFindingsPerItem = 20;
inline constexpr std::size_t kMaxListedFindings = 10000;
// Characters a finding shows of the item's title or ID, and of a value (a
// path as long as Windows allows one shows whole).
inline constexpr std::size_t kShownTitleChars = 30;
inline constexpr std::size_t kShownValueChars = 260;

struct CheckFinding {
    int record = 0;     // 1-based, counting the records after the header
    std::string item;   // the item's number ID, or its title when it has none (cut short)
    std::string rule;   // the rule's message
    std::string value;  // what broke it ("72字节", the price, a file name; cut short)
};

struct CheckReport {
    bool readable = false;
    std::string failure;  // why the package could not be read (GBK)
    PackageForm form = PackageForm::Unknown;
    int records = 0;
    std::vector<CheckFinding> findings;  // those listed, in record order
    std::size_t findingCount = 0;        // every finding, listed or not
    int itemsWithFindings = 0;

    int ItemsWithFindings() const { return itemsWithFindings; }
    bool HasFindings() const { return findingCount != 0; }
    std::size_t Unlisted() const { return findingCount - findings.size(); }
};

// Where a package's pictures are (beside the file, named after the file up
// to its first ".") and what relative description paths start from.
struct PackageFolders {
    std::filesystem::path pictures;
    std::filesystem::path dir;
};
PackageFolders FoldersOf(const std::filesystem::path& packagePath);

// Checks the package file at `path` against its picture folder. Whoever
// shows the items as well passes `alsoVisit`: it gets every record after its
// check, so the package is read once for both (its findings name the
// record's number); returning false ends the reading there.
CheckReport CheckPackage(const std::filesystem::path& path,
                         const PackageRecordVisitor& alsoVisit = {});

// The item IDs (数字ID, num_id) of a package's records, read with the same
// reader and bounds as the check; `failure` says why it is not readable
// (the reader's reason, GBK).
struct PackageIds {
    bool readable = false;
    std::string failure;
    std::vector<std::string> ids;  // in record order
};
PackageIds ReadPackageIds(const std::filesystem::path& path);

// "第N个宝贝（ID 或 标题）：RULE（VALUE）"
std::string FindingLine(const CheckFinding& finding);
// "第N个宝贝（ID 或 标题）", the 宝贝 column of the findings table.
std::string FindingItem(const CheckFinding& finding);
// "…还有 N 条问题未列出" after the listed findings; empty when all are listed.
std::string UnlistedLine(const CheckReport& report);
// "检查宝贝： N 个，有问题： M 个，问题： K 条"
std::string CheckSummaryLine(const CheckReport& report);
// "上传检查：M 个宝贝有问题", after a job's summary.
std::string UploadCheckLine(const CheckReport& report);

// The findings as a spreadsheet opens them: UTF-8 with a byte-order mark,
// the columns 宝贝, 问题, 值, CRLF line ends. Output bytes, not engine text.
std::string FindingsCsv(const CheckReport& report);

}  // namespace velmora::copyjob
