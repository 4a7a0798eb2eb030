#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// Reads a data package record by record, whatever the file holds: the three
// forms a seller meets (Velmora's GBK CSV in layout 4 or 5, and the
// tab-separated UTF-16LE form with a "version 1.00" first line that shop
// exporters write). Only a regular file of at most kMaxPackageBytes is read;
// a line of any length costs at most the file's own size again, so reading
// costs at most about twice the file. Texts handed out are GBK.
namespace velmora::copyjob {

// The largest package read. Velmora's own packages stay far below it (1000
// items); a file beyond it is refused with its size named.
inline constexpr std::uintmax_t kMaxPackageBytes = 256ull * 1024 * 1024;
// Fields kept of one line. A header has 46 or 47 columns; the fields of a
// line beyond this are counted, not kept.
inline constexpr std::size_t kMaxKeptFields = 512;

enum class PackageForm { Unknown, Layout4, Layout5, Tabbed };

// The header's column names (and, in layout 5 and the tab form, the Chinese
// captions under them), found by either.
class PackageColumns {
public:
    // The index of the column named `column` (its English name) or
    // `caption` (its Chinese caption, written in UTF-8 as in the sources).
    std::optional<std::size_t> Of(std::string_view column, std::string_view captionUtf8) const;
    // The number of columns the header names.
    std::size_t Count() const { return count_; }

    void Add(const std::vector<std::string>& names);
    void SetCount(std::size_t count) { count_ = count; }

private:
    std::unordered_map<std::string, std::size_t> index_;
    std::size_t count_ = 0;
};

struct PackageRecord {
    int number = 0;                   // 1-based, counting the records after the header
    std::size_t fieldCount = 0;       // every field of the line, also those not kept
    std::vector<std::string> fields;  // the first kMaxKeptFields of them

    bool WholeRow(const PackageColumns& columns) const { return fieldCount == columns.Count(); }
    // The field at `index`, empty when the line has none there.
    std::string_view At(std::optional<std::size_t> index) const;
};

struct PackageHead {
    bool readable = false;
    std::string failure;  // why the file is no package (GBK), when not readable
    PackageForm form = PackageForm::Unknown;
    PackageColumns columns;
};

// Called once per record in file order (blank lines and the caption line
// left out), with the head read before it; returning false ends the
// reading there.
using PackageRecordVisitor = std::function<bool(const PackageRecord&, const PackageHead&)>;

// Reads the package file at `path` and hands every record to `onRecord`.
// A file that cannot be read as a package gives `readable` false and a
// failure that names why: it cannot be opened, is no regular file (a folder,
// a device, a FIFO), is over kMaxPackageBytes (its size named), is UTF-8
// rather than GBK, is empty, or has no header of a package. `onRecord` is
// not called then.
PackageHead ReadPackage(const std::filesystem::path& path, const PackageRecordVisitor& onRecord);

// The same over the bytes of a file already read; they are given up as soon
// as they have been turned into text.
PackageHead ReadPackageBytes(std::string bytes, const PackageRecordVisitor& onRecord);

}  // namespace velmora::copyjob
