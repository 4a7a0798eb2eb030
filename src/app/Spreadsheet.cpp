#include "app/Spreadsheet.h"

#include <filesystem>
#include <xlsxwriter.h>

#include <string>

#include "platform/Files.h"
#include "platform/Gbk.h"

namespace velmora::app {

namespace {

bool WriteWorkbook(const std::string& nativePath, const std::vector<ItemRow>& rows) {
    lxw_workbook* workbook = workbook_new(nativePath.c_str());
    if (!workbook) return false;
    lxw_worksheet* sheet = workbook_add_worksheet(workbook, nullptr);

    lxw_format* title = workbook_add_format(workbook);
    format_set_num_format(title, "@");
    // Data cells: text format, shrink-to-fit left off (the format's default).
    lxw_format* data = workbook_add_format(workbook);
    format_set_num_format(data, "@");

    bool ok = sheet != nullptr;
    const char* titles[3] = {"宝贝名称", "宝贝价格", "宝贝地址"};
    for (lxw_col_t col = 0; ok && col < 3; ++col) {
        ok = worksheet_write_string(sheet, 0, col, titles[col], title) == LXW_NO_ERROR;
    }
    for (std::size_t r = 0; ok && r < rows.size(); ++r) {
        const ItemRow& row = rows[r];
        const std::string* cells[3] = {&row.name, &row.price, &row.address};
        for (lxw_col_t col = 0; ok && col < 3; ++col) {
            const std::string utf8 = platform::GbkToUtf8(*cells[col]);
            ok = worksheet_write_string(sheet, lxw_row_t(r + 1), col, utf8.c_str(), data) ==
                 LXW_NO_ERROR;
        }
    }
    // Closing writes the file; it must run even after a failed cell.
    const bool closed = workbook_close(workbook) == LXW_NO_ERROR;
    return ok && closed;
}

}  // namespace

bool WriteItemSpreadsheet(const std::filesystem::path& path, const std::vector<ItemRow>& rows,
                          platform::WriteFailure* failure) {
    // The workbook is made as a temporary beside the file and put in place
    // only when it is whole.
    return platform::WriteFileVia(
        path, [&](const std::filesystem::path& temporary) {
            return WriteWorkbook(temporary.native(), rows);
        },
        failure);
}

}  // namespace velmora::app
