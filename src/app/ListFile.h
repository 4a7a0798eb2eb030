#pragma once

#include <filesystem>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app/ItemList.h"
#include "app/SettingsFile.h"

// List files: one item per line, name||ID||price||address, CR LF line ends,
// GBK, no header and no escaping (a name is made to fit, see ListFileName).
namespace velmora::app {

// The lines of a list file. A line is split at every "||", never across the
// two bytes of a Chinese character; empty parts between separators count,
// an empty part after a final separator does not. Lines of fewer than four
// parts are skipped. A
// line of more than four takes its last three as ID, price and address and
// the rest (joined by "||") as the name. A line of nothing but separators
// names no item and is skipped too. A line costs no more than its row,
// however many separators it holds.
// At most `maxRows` rows are taken; the rest of the text is not read.
std::vector<ItemRow> ParseListFile(std::string_view bytes, std::size_t maxRows = SIZE_MAX);

// A list file read for a job or an import has an end: a regular file of at
// most kMaxListFileBytes, of which at most kMaxListRows rows are taken (one
// more than a job split into a hundred packages of 1000 takes, so that a
// longer list is refused by the job's row limit rather than cut without a
// word). `velmora-cli copy` reads such a list and refuses it in 0.18 s,
// at 55 MB peak for the whole process.
inline constexpr std::size_t kMaxListFileBytes = std::size_t(64) << 20;
inline constexpr std::size_t kMaxListRows = 100001;
enum class ListRead { Read, CannotOpen, NotAListFile };
ListRead ReadListFile(const std::filesystem::path& path, std::vector<ItemRow>& rows);
// A name as a list-file line can carry it: line breaks become blanks, and a
// name that holds "||" or ends in "|" shows every "|" as the full-width "｜".
std::string ListFileName(std::string_view name);
// The whole file text, blanks trimmed from both ends of it.
std::string FormatListFile(const std::vector<ItemRow>& rows);

enum class ImportOutcome { Imported, CannotOpen, NotAListFile };
// Replaces the list with the file's rows; a file that cannot be opened leaves
// the list as it was.
ImportOutcome ImportListFile(const std::filesystem::path& path, ItemList& list);
Notice ImportNotice(ImportOutcome outcome);

enum class ExportOutcome { NothingToExport, Exported, WriteFailed };
ExportOutcome ExportListFile(const std::filesystem::path& path, const std::vector<ItemRow>& rows);
Notice ExportNotice(ExportOutcome outcome);

}  // namespace velmora::app
