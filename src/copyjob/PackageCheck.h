#pragma once

#include <filesystem>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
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

// A package's columns, found by name: the English name first, then the
// Chinese caption (UTF-8 in the call, GBK in the file).
struct PackageColumns {
    std::unordered_map<std::string, std::size_t> index;
    std::size_t count = 0;

    std::optional<std::size_t> Of(std::string_view column, std::string_view caption) const;
    void Add(const std::vector<std::string>& names);
};

// The package's records as the check reads them, one per item, blank lines
// and the header left out.
struct PackageTable {
    std::string failure;  // why the file is not a package (GBK); empty when read
    PackageForm form = PackageForm::Unknown;
    PackageColumns columns;
    std::vector<std::vector<std::string>> records;
};
PackageTable ReadPackageTable(std::string_view bytes);

// The checks over a table already read.
CheckReport CheckPackageTable(const PackageTable& table, const std::filesystem::path& pictureFolder,
                              const std::filesystem::path& packageDir);

// One entry of the picture column, "name:kind:position:properties|;".
struct PictureEntry {
    std::string name;  // the file's name without ".tbi"
    bool main = false;
};
std::vector<PictureEntry> PictureEntries(std::string_view list, PackageForm form);

// The paths of a description's file:// pictures, as the description names
// them (a Windows drive path loses the "/" in front of its letter).
std::vector<std::string> DescriptionFiles(std::string_view desc);

// Where a package's pictures are (beside the file, named after the file up
// to its first ".") and what relative description paths start from.
struct PackageFolders {
    std::filesystem::path pictures;
    std::filesystem::path dir;
};
PackageFolders FoldersOf(const std::filesystem::path& packagePath);

// Checks the package file at `path` against its picture folder (beside
// the file, named after the file up to its first ".").
CheckReport CheckPackage(const std::filesystem::path& path);

// The same over bytes already read; `pictureFolder` is where the .tbi files
// are, `packageDir` what relative description paths start from.
CheckReport CheckPackageBytes(std::string_view bytes, const std::filesystem::path& pictureFolder,
                              const std::filesystem::path& packageDir);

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
