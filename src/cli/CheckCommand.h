#pragma once

#include "cli/Command.h"

namespace velmora::cli {

// The command's own status: the package holds findings.
inline constexpr int kExitFindings = 5;

// check PACKAGE [--format text|csv]: what the marketplace will refuse in a
// data package (Velmora's CSV in either layout, or the tab-separated
// UTF-16LE form), checked against its picture folder. Text: one line per
// finding, then the counts. CSV: the findings as a spreadsheet opens them
// (UTF-8 with BOM) on standard output, the counts on standard error.
// Exit status: 0 no findings, 5 findings, 2 usage, 3 the package cannot be
// read.
class CheckCommand final : public Command {
public:
    std::string name() const override { return "check"; }
    std::string summary() const override;
    std::string usage() const override { return "check PACKAGE [--format text|csv]"; }
    int execute(CliContext& context, const std::vector<std::string>& args) override;
};

}  // namespace velmora::cli
