#pragma once

#include <filesystem>
#include <string_view>
#include <vector>

#include "app/ItemList.h"
#include "platform/Files.h"

namespace velmora::app {

// Writes worksheet 1 of a new workbook: the titles "宝贝名称", "宝贝价格",
// "宝贝地址" in row 1, then one row per item (name, price, address), every
// cell in text format. False when the file cannot be written.
// Whole or not at all: a failure leaves an earlier file as it was.
bool WriteItemSpreadsheet(const std::filesystem::path& path, const std::vector<ItemRow>& rows,
                          platform::WriteFailure* failure = nullptr);

}  // namespace velmora::app
