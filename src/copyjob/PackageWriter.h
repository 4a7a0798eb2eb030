#pragma once

#include <string>
#include <string_view>

#include "copyjob/CopyJobState.h"
#include "copyjob/ItemRecord.h"
#include "copyjob/JobGate.h"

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

// Formats the record and appends it to the job's package text, counting it,
// under the job lock.
void AppendRecord(CopyJobState& state, const ItemRecord& record, int packageFormat,
                  std::string_view mallHost);

// The whole file content: header plus the package text, markers replaced.
std::string PackageContent(std::string_view packageBody, int packageFormat);

// Writes the package file at `savePath` (GBK) in one step and logs the
// outcome through the gate: " 文件写成功！" when the file is in place, or a
// line naming the path and the reason when it is not (the earlier file at
// that path is then left as it was). A job stopped before the file is
// renamed into place writes nothing. True when the file was written;
// otherwise `failure` (when given) gets the reason.
bool WritePackage(const CopyJobState& state, int packageFormat, std::string_view savePath,
                  JobGate& gate, std::string* failure = nullptr);

}  // namespace velmora::copyjob
