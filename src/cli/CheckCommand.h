#pragma once

#include "cli/Command.h"

namespace velmora::cli {

// check PACKAGE [--format text|csv]: what the marketplace will refuse in a
// data package (Velmora's CSV in either layout, or the tab-separated
// UTF-16LE form), checked against its picture folder. Text: one line per
// finding, then the counts. CSV: the findings as a spreadsheet opens them
// (UTF-8 with BOM) on standard output, the counts on standard error.
// Exit status: 0 no findings, 5 findings, 2 usage, 3 the package cannot be
// read.
inline constexpr std::string_view kCheckUsage = "check PACKAGE [--format text|csv]";
int RunCheckCommand(CliContext& context, const CommandArgs& args);

}  // namespace velmora::cli
