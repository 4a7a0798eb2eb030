#pragma once

#include "cli/Command.h"

namespace velmora::cli {

// copy --list FILE [--out CSV] [--resume]: a whole copy job, headless. The
// activity log goes to standard output (UTF-8, one line each), a progress
// line to a terminal's standard error, and the three summary lines at the
// end, followed by the failed-list line when some rows failed. With
// --resume the records an unfinished job over the same list left at the
// package path are taken over; otherwise the job starts afresh.
// With --split a list of more than 1000 rows is copied as packages of at
// most 1000 side by side (PATH_1.csv, PATH_2.csv, …) one after another; with
// --resume the finished parts stay and the part that stopped is continued.
// With --new-only the rows whose IDs a package in the save folder already
// holds are left out ("没有新宝贝" and status 0 when none is left).
// Exit status: 0 every row copied, 1 some rows failed, 2 usage, 3 the job
// could not start, 4 the job ran but the package was not written.
inline constexpr std::string_view kCopyUsage =
    "copy --list FILE [--out CSV] [--resume] [--split] [--new-only]";
int RunCopyCommand(CliContext& context, const CommandArgs& args);

}  // namespace velmora::cli
