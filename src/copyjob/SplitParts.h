#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "copyjob/CopyJob.h"
#include "copyjob/PackageCheck.h"

// A list of more than kMaxRows rows copied as several whole packages side by
// side ("pkg.csv" gives "pkg_1.csv", "pkg_2.csv", …), each an ordinary job
// with its own picture folder and failed list, run one after another by the
// front end. Nothing here runs a worker: a part is started and ended as any
// job is.
namespace velmora::copyjob {

// The packages of at most kMaxRows rows a list of `rows` makes.
int PartCount(int rows);

// The save path of part `part` (from 1): the file name up to its first "."
// gets "_" + part ("pkg.csv" → "pkg_1.csv", "a.b.csv" → "a_1.b.csv").
std::filesystem::path PartSavePath(const std::filesystem::path& savePath, int part);

// Whether `path` is the save path or the save path of one of its parts:
// the packages a job over that save path writes over.
bool IsPackageOf(const std::filesystem::path& path, const std::filesystem::path& savePath);

// The whole job's setup cut in list order into parts of kMaxRows rows (the
// last one the rest), each with its part's save path and package folder;
// the rest of the setup as the whole's, resume off.
std::vector<JobSetup> SplitSetup(const JobSetup& whole);

// How one part ended, for the summary: counts, package and upload check.
struct PartResult {
    std::filesystem::path path;
    int total = 0;
    int succeeded = 0;
    int failed = 0;
    bool written = false;
    std::string reason;  // why the package is not written (GBK)
    // Every row of the part failed, so no package was written: the items'
    // failure, not the disk's, and the parts after it still run.
    bool nothingCopied = false;
    CheckReport check;

    // A package that could not be written: the disk that failed it would
    // fail the next part too, so the split job ends there.
    bool EndsSplit() const { return !written && !nothingCopied; }
    std::vector<JobRow> failedRows;
    std::filesystem::path failedList;  // empty when no row failed
};
// Of a part that has just run to its end in `job`.
PartResult ResultOf(const CopyJob& job);
// Of a part an earlier run finished: read back from its package (a row
// whose ID the package does not hold counts as failed).
PartResult EarlierResult(const JobSetup& part);

// The part a resumed split job goes on with (from 0): the first one whose
// package is not in place or whose unfinished job lies beside it. The parts
// before it are finished; parts.size() when all are.
std::size_t FirstUnfinishedPart(const std::vector<JobSetup>& parts);

// "数据包 K：NAME  共 N 个，成功 S 个，失败 F 个" and, when the package was
// read, "，" + the upload check line; or "，没有复制到宝贝" when every row
// failed; or the reason it was not written (GBK).
std::string PartSummaryLine(int part, const PartResult& result);

}  // namespace velmora::copyjob
