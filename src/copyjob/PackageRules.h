#pragma once

#include <filesystem>
#include <memory>

#include "copyjob/PackageCheck.h"
#include "copyjob/PackageReader.h"

// The check's rules over one record at a time (the table of the
// marketplace's limits lives in PackageRules.cpp). Findings go into the
// report within its bounds: every finding is counted, at most
// kMaxFindingsPerItem of an item and kMaxListedFindings in all are listed,
// and each names its item and value by a short excerpt only.
namespace velmora::copyjob {

class PackageRules {
public:
    // `pictureFolder` is where the .tbi files are, `packageDir` what relative
    // description paths start from.
    PackageRules(PackageForm form, const PackageColumns& columns,
                 const std::filesystem::path& pictureFolder, const std::filesystem::path& packageDir);
    ~PackageRules();
    PackageRules(const PackageRules&) = delete;
    PackageRules& operator=(const PackageRules&) = delete;

    void Check(const PackageRecord& record, CheckReport& report);

private:
    class Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace velmora::copyjob
