/*
 * Reads data packages through ReadPackage's per-record visitor, either to check each record
 * against PackageRules or to collect item IDs, and formats the results as GBK lines and a UTF-8
 * CSV. Each reader learns the package's header from the `sofar` head passed with the first record
 * and keeps what it needs from it for later records. A visitor returns true to go on reading.
 * After reading, the head's readable flag and failure text are copied into the result.
 */
#include "copyjob/PackageCheck.h"

#include <memory>
#include <optional>

#include "app/SavePath.h"
#include "copyjob/PackageRules.h"
#include "platform/Gbk.h"
#include "platform/Text.h"

namespace velmora::copyjob {

namespace {

// Shorthand that turns the UTF-8 literals below into GBK.
std::string G(std::string_view utf8) {
    return platform::Gbk(utf8);
}

}  // namespace

PackageFolders FoldersOf(const std::filesystem::path& packagePath) {
    const app::SavePathParts parts = app::SplitSavePath(packagePath);
    // Relative description paths start from "." when the package path has no folder; the pictures
    // path still uses the empty dir, so it stays a bare name.
    const std::filesystem::path dir = parts.dir.empty() ? std::filesystem::path(".") : parts.dir;
    return {parts.dir.native() + parts.baseName.native(), dir};
}

CheckReport CheckPackage(const std::filesystem::path& path, const PackageRecordVisitor& alsoVisit) {
    const PackageFolders folders = FoldersOf(path);
    CheckReport report;
    // Made at the first record, when the header (and its caption line) is read.
    std::unique_ptr<PackageRules> rules;
    const PackageHead head =
        ReadPackage(path, [&](const PackageRecord& record, const PackageHead& sofar) {
            // The rules are built once, from the first record's header. A package without records
            // never builds them and reports 0 records.
            if (!rules) {
                rules = std::make_unique<PackageRules>(sofar.form, sofar.columns, folders.pictures,
                                                       folders.dir);
            }
            ++report.records;
            rules->Check(record, report);
            // With no alsoVisit the reading always goes on; otherwise its answer decides whether
            // it stops.
            return !alsoVisit || alsoVisit(record, sofar);
        });
    report.readable = head.readable;
    report.failure = head.failure;
    report.form = head.form;
    return report;
}

PackageIds ReadPackageIds(const std::filesystem::path& path) {
    PackageIds result;
    std::optional<std::size_t> idColumn;
    bool headRead = false;
    const PackageHead head =
        ReadPackage(path, [&](const PackageRecord& record, const PackageHead& sofar) {
            if (!headRead) {
                headRead = true;
                // The ID column is looked up once, under either name. When neither name is
                // present, no ID is collected.
                idColumn = sofar.columns.Of("num_id", "数字ID");
            }
            // A record whose columns are shifted names no trustworthy ID.
            if (!idColumn || !record.WholeRow(sofar.columns)) return true;
            std::string id = platform::TrimBlanks(record.At(idColumn));
            // IDs that are blank after trimming, or exactly "0", are left out.
            if (!id.empty() && id != "0") result.ids.push_back(std::move(id));
            return true;
        });
    result.readable = head.readable;
    result.failure = head.failure;
    return result;
}

std::string FindingItem(const CheckFinding& f) {
    std::string line = G("第") + std::to_string(f.record) + G("个宝贝");
    if (!f.item.empty()) line += G("（") + f.item + G("）");
    return line;
}

std::string FindingLine(const CheckFinding& f) {
    return FindingItem(f) + G("：") + f.rule + G("（") + f.value + G("）");
}

std::string UnlistedLine(const CheckReport& r) {
    if (r.Unlisted() == 0) return {};
    return G("…还有 ") + std::to_string(r.Unlisted()) + G(" 条问题未列出");
}

std::string CheckSummaryLine(const CheckReport& r) {
    return G("检查宝贝： ") + std::to_string(r.records) + G(" 个，有问题： ") +
           std::to_string(r.ItemsWithFindings()) + G(" 个，问题： ") +
           std::to_string(r.findingCount) + G(" 条");
}

std::string UploadCheckLine(const CheckReport& r) {
    return G("上传检查：") + std::to_string(r.ItemsWithFindings()) + G(" 个宝贝有问题");
}

std::string FindingsCsv(const CheckReport& report) {
    // Cells are built from GBK text but written as UTF-8, matching the byte-order mark below.
    auto cell = [](std::string_view gbk) {
        std::string utf8 = platform::GbkToUtf8(gbk);
        std::string out = "\"";
        // The values come from the item's data: one that a spreadsheet would
        // take for a formula is shown as text.
        if (!utf8.empty() && std::string_view("=+-@\t\r").find(utf8[0]) != std::string_view::npos) {
            out += '\'';
        }
        for (char c : utf8) {
            // A quote inside a cell is doubled, as CSV quoting needs.
            if (c == '"') out += '"';
            out += c;
        }
        return out + "\"";
    };
    // The UTF-8 byte-order mark, so a spreadsheet reads the file as UTF-8.
    std::string csv = "\xEF\xBB\xBF";
    // This header is UTF-8 in the source and is not converted, unlike the cells.
    csv += "宝贝,问题,值\r\n";
    for (const CheckFinding& f : report.findings) {
        csv += cell(FindingItem(f)) + "," + cell(f.rule) + "," + cell(f.value) + "\r\n";
    }
    if (const std::string unlisted = UnlistedLine(report); !unlisted.empty()) {
        // The unlisted count goes in the first column, with the other two cells left empty.
        csv += cell(unlisted) + ",,\r\n";
    }
    return csv;
}

}  // namespace velmora::copyjob
