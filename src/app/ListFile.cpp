#include "app/ListFile.h"

#include <optional>

#include "platform/Files.h"
#include "platform/Gbk.h"
#include "platform/Text.h"

namespace velmora::app {
namespace {

constexpr std::string_view kSeparator = "||";

// The four parts of a list line, found without splitting the whole line: a
// line of nothing but separators would otherwise cost a part per "||". The
// last three parts are ID, price and address, everything before them the
// name.
std::optional<ItemRow> ListLineRow(std::string_view line) {
    // The start of the last four separators, walking whole characters.
    std::size_t last[4] = {};
    std::size_t count = 0;
    for (std::size_t pos = 0; pos < line.size();) {
        if (line.compare(pos, kSeparator.size(), kSeparator) == 0) {
            last[count % 4] = pos;
            ++count;
            pos += kSeparator.size();
        } else {
            pos += platform::GbkCharLength(line, pos);
        }
    }
    // An empty part after a final separator is no part.
    std::size_t end = line.size();
    if (count > 0 && last[(count - 1) % 4] + kSeparator.size() == line.size()) {
        end = last[(count - 1) % 4];
        --count;
    }
    if (count < 3) return std::nullopt;
    const std::size_t idSep = last[(count - 3) % 4], priceSep = last[(count - 2) % 4],
                      addressSep = last[(count - 1) % 4];
    auto between = [&](std::size_t from, std::size_t to) { return line.substr(from, to - from); };
    const std::string_view name = line.substr(0, idSep);
    const std::string_view id = between(idSep + kSeparator.size(), priceSep);
    const std::string_view price = between(priceSep + kSeparator.size(), addressSep);
    const std::string_view address = between(addressSep + kSeparator.size(), end);
    // A line of separators alone names no item (and is not copied).
    if (name.find_first_not_of('|') == std::string_view::npos && id.empty() && price.empty() &&
        address.empty()) {
        return std::nullopt;
    }
    ItemRow row{std::string(name), std::string(price), std::string(address), std::string(id)};
    return row;
}

}  // namespace

std::vector<ItemRow> ParseListFile(std::string_view bytes, std::size_t maxRows) {
    std::vector<ItemRow> rows;
    std::size_t pos = 0;
    while (pos < bytes.size() && rows.size() < maxRows) {
        // A line ends at CR LF, LF or a lone CR (old Mac editors).
        std::size_t end = bytes.find_first_of("\r\n", pos);
        if (end == std::string_view::npos) end = bytes.size();
        std::string_view line = bytes.substr(pos, end - pos);
        pos = end + 1;
        if (end < bytes.size() && bytes[end] == '\r' && pos < bytes.size() && bytes[pos] == '\n')
            ++pos;
        if (std::optional<ItemRow> row = ListLineRow(line)) rows.push_back(std::move(*row));
    }
    return rows;
}

std::string ListFileName(std::string_view name) {
    std::string n = platform::Replace(name, "\r", " ");
    n = platform::Replace(n, "\n", " ");
    // A "|" next to the separator would move it: "a|" + "||" reads as
    // "a" + "||" + "|ID". Such a name shows its bars as the full-width "｜".
    if (platform::Contains(n, std::string(kSeparator)) || n.ends_with('|')) {
        static const std::string fullWidthBar = platform::Gbk("｜");
        n = platform::Replace(n, "|", fullWidthBar);
    }
    return n;
}

std::string FormatListFile(const std::vector<ItemRow>& rows) {
    std::string text;
    for (const ItemRow& row : rows) {
        text.append(ListFileName(row.name)).append(kSeparator).append(row.id).append(kSeparator);
        text.append(row.price).append(kSeparator).append(row.address).append("\r\n");
    }
    return platform::TrimBlanks(text);
}

ListRead ReadListFile(const std::filesystem::path& path, std::vector<ItemRow>& rows) {
    rows.clear();
    std::string bytes;
    switch (platform::ReadRegularFile(path, kMaxListFileBytes, bytes)) {
        case platform::BoundedRead::Read:
            rows = ParseListFile(bytes, kMaxListRows);
            return ListRead::Read;
        case platform::BoundedRead::CannotOpen:
            return ListRead::CannotOpen;
        default:
            return ListRead::NotAListFile;
    }
}

ImportOutcome ImportListFile(const std::filesystem::path& path, ItemList& list) {
    std::vector<ItemRow> rows;
    switch (ReadListFile(path, rows)) {
        case ListRead::Read:
            list.ReplaceAll(std::move(rows));
            return ImportOutcome::Imported;
        case ListRead::CannotOpen:
            return ImportOutcome::CannotOpen;
        default:
            return ImportOutcome::NotAListFile;
    }
}

Notice ImportNotice(ImportOutcome outcome) {
    if (outcome == ImportOutcome::Imported) {
        return {platform::Gbk("已经成功导入宝贝列表！"), platform::Gbk("温馨提示：")};
    }
    if (outcome == ImportOutcome::NotAListFile) {
        return {platform::Gbk("这不是宝贝列表文件（不是普通文件或超过64MB），列表没有改变！"),
                platform::Gbk("温馨提示：")};
    }
    return {platform::Gbk("宝贝列表文件无法打开，列表没有改变！"), platform::Gbk("温馨提示：")};
}

ExportOutcome ExportListFile(const std::filesystem::path& path, const std::vector<ItemRow>& rows) {
    if (rows.empty()) return ExportOutcome::NothingToExport;
    return platform::WriteFileBytes(path, FormatListFile(rows)) ? ExportOutcome::Exported
                                                                : ExportOutcome::WriteFailed;
}

Notice ExportNotice(ExportOutcome outcome) {
    if (outcome == ExportOutcome::WriteFailed) {
        return {platform::Gbk("宝贝列表没有导出：文件无法写入！"), platform::Gbk("信息：")};
    }
    return {platform::Gbk("宝贝列表已经成功导出！"), platform::Gbk("信息：")};
}

}  // namespace velmora::app
