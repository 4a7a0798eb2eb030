#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "copyjob/CopyJob.h"

// "只复制新宝贝": a shop copied again leaves out what the seller's earlier
// packages already hold.
namespace velmora::copyjob {

struct SkippedRows {
    int count = 0;                       // rows left out
    std::vector<std::string> foundIn;    // file names of the packages that held them (GBK)
    // Files in the folder that end in ".csv" but do not read as a package:
    // file name and why (GBK). They are named and otherwise ignored.
    std::vector<std::pair<std::string, std::string>> ignored;
};

// Leaves out of `rows` every row whose item ID a data package in the save
// path's folder holds: every regular file there whose name ends in ".csv"
// (any case) and that reads as a package of layout 4, 5 or the tabbed
// UTF-16 form (ReadPackageIds), except the package the job writes over and
// its split parts (IsPackageOf). Each file is read once, from start to end.
SkippedRows SkipCopiedRows(std::vector<JobRow>& rows, const std::filesystem::path& savePath);

}  // namespace velmora::copyjob
