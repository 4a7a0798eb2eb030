#pragma once

#include <filesystem>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// What the marketplace will refuse, found before the seller imports a data
// package: its structure (columns, numbers), its pictures (every .tbi of the
// picture column, every file:// picture of a description) and the
// marketplace's published item limits. Reads the three forms a seller meets:
// Velmora's GBK CSV in layout 4 or 5, and the tab-separated UTF-16LE form
// with a "version 1.00" first line that shop exporters write. Texts are GBK.
namespace velmora::copyjob {

// The title limit, shared with the optional cut of over-long titles.
inline constexpr std::size_t kTitleMaxBytes = 60;

enum class PackageForm { Unknown, Layout4, Layout5, Tabbed };

struct CheckFinding {
    int record = 0;     // 1-based, counting the records after the header
    std::string item;   // the item's number ID, or its title when it has none
    std::string rule;   // the rule's message
    std::string value;  // what broke it ("72字节", the price, a file name)
};

struct CheckReport {
    bool readable = false;
    std::string failure;  // why the package could not be read (GBK)
    PackageForm form = PackageForm::Unknown;
    int records = 0;
    std::vector<CheckFinding> findings;  // in record order

    int ItemsWithFindings() const;
};

// Checks the package file at `path` against its picture folder (beside
// the file, named after the file up to its first ".").
CheckReport CheckPackage(const std::filesystem::path& path);

// The same over bytes already read; `pictureFolder` is where the .tbi files
// are, `packageDir` what relative description paths start from.
CheckReport CheckPackageBytes(std::string_view bytes, const std::filesystem::path& pictureFolder,
                              const std::filesystem::path& packageDir);

// The item IDs (数字ID, num_id) of a package's records, read as the check
// reads the package; `failure` says why it is not readable (GBK).
struct PackageIds {
    bool readable = false;
    std::string failure;
    std::vector<std::string> ids;  // in record order
};
PackageIds ReadPackageIds(const std::filesystem::path& path);

// Cuts a title longer than kTitleMaxBytes at the last whole GBK character
// that fits, so no half character is left at its end. True when cut.
bool CutTitle(std::string& title);

// "第N个宝贝（ID 或 标题）：RULE（VALUE）"
std::string FindingLine(const CheckFinding& finding);
// "第N个宝贝（ID 或 标题）", the 宝贝 column of the findings table.
std::string FindingItem(const CheckFinding& finding);
// "检查宝贝： N 个，有问题： M 个，问题： K 条"
std::string CheckSummaryLine(const CheckReport& report);
// "上传检查：M 个宝贝有问题", after a job's summary.
std::string UploadCheckLine(const CheckReport& report);

// The findings as a spreadsheet opens them: UTF-8 with a byte-order mark,
// the columns 宝贝, 问题, 值, CRLF line ends. Output bytes, not engine text.
std::string FindingsCsv(const CheckReport& report);

}  // namespace velmora::copyjob
