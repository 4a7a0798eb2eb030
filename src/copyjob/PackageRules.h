#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "copyjob/PackageCheck.h"
#include "copyjob/PackageReader.h"

// The check's rules over one record at a time (the table of the
// marketplace's limits lives in PackageRules.cpp). Findings go into the
// report within its bounds: every finding is counted, at most
// kMaxFindingsPerItem of an item and kMaxListedFindings in all are listed,
// and each names its item and value by a short excerpt only.
namespace velmora::copyjob {

// One entry of the picture column, "name:kind:position:properties|;".
struct PictureEntry {
    std::string name;  // the file's name without ".tbi"
    bool main = false;
};

// The picture column's entries in order. Main pictures carry kind 0 in
// layout 4 and kind 1 in layout 5 (and in the listing tool's own
// tab-separated files); property pictures one more.
void ForEachPictureEntry(std::string_view list, PackageForm form,
                         const std::function<void(const PictureEntry&)>& visit);

// The paths of the description's file:// pictures in order, as the
// description names them (a Windows drive path loses the "/" in front of
// its letter).
void ForEachDescriptionFile(std::string_view desc,
                            const std::function<void(const std::string&)>& visit);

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
