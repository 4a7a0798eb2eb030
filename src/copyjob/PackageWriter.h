#pragma once

#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>

#include "copyjob/CopyJobState.h"
#include "copyjob/ItemRecord.h"
#include "copyjob/JobGate.h"
#include "copyjob/PackageFiles.h"

// The CSV data package 淘宝助理 imports: layout 4 (46 columns, one header
// line) or layout 5 (47 columns, three header lines). GBK, CRLF, no BOM.
namespace velmora::copyjob {

// Stands in for every double quote a record puts around its fields until the
// package is written, when each one becomes a double quote. The item's data
// never carries one into a record (its "|*|" is shown as "|＊|").
inline constexpr std::string_view kQuoteMarker = "|*|";

// The header lines of layout 4, or of layout 5 for any other value.
std::string PackageHeader(int packageFormat);

// One record line, with kQuoteMarker for the quotes and "\r\n" at its end.
// Layout 4 for 4, layout 5 otherwise. Every field is made safe for its column
// (PackageFields.h), so the line has the header's column count whatever the
// item's texts hold. `mallHost` is the Tmall item-page host
// of layout 4's last column.
std::string FormatRecord(const ItemRecord& record, int packageFormat, std::string_view mallHost);

// The record's line as the package holds it: FormatRecord with every
// marker replaced.
std::string PackageLine(const ItemRecord& record, int packageFormat, std::string_view mallHost);

// The one place a record becomes bytes of the package: it owns the job's
// draft and the layout, and puts each record into the draft whole, one
// worker at a time.
class PackageWriter {
public:
    PackageWriter(const std::filesystem::path& savePath, int packageFormat,
                  std::string mallHost);
    PackageWriter(const PackageWriter&) = delete;
    PackageWriter& operator=(const PackageWriter&) = delete;

    // For beginning, continuing, committing or discarding the package.
    PackageDraft& Draft() { return draft_; }
    int Format() const { return format_; }

    // Formats the record of row `item` and appends it to the draft. False
    // when the draft did not take it (not open, a failed write): `reason`
    // then says why and `error` holds the system's error number.
    bool Write(int item, const ItemRecord& record, std::string& reason, int& error);

private:
    PackageDraft draft_;
    const int format_;
    const std::string mallHost_;
    std::mutex mutex_;
};

// A worker's write of one record: through `writer`, then counted in `state`
// only once the draft took it. False when it was not written; a failure of
// the local disk (platform::IsLocalStorageFailure) then ends the job through
// `gate` (JobGate::EndItself), since no later record could be stored either,
// and `why` (when given) gets the reason.
bool AppendRecord(PackageWriter& writer, CopyJobState& state, int item, const ItemRecord& record,
                  JobGate* gate = nullptr, std::string* why = nullptr);

// Puts the job's package in place at `savePath` and logs the outcome
// through the gate: " 文件写成功！" and the path when the file is in place, or
// a line naming the path and the reason when it is not (the earlier file at
// that path is then left as it was and the draft removed). A job stopped
// before the rename writes nothing and keeps its draft for a later job to
// continue. True when the file was written; otherwise `failure` (when given)
// gets the reason.
bool WritePackage(PackageDraft& draft, const std::filesystem::path& savePath, JobGate& gate,
                  std::string* failure = nullptr);

}  // namespace velmora::copyjob
