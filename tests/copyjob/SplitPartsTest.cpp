#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <string>
#include <vector>

#include "Fakes.h"
#include "copyjob/PackageFiles.h"
#include "copyjob/SplitParts.h"
#include "platform/Gbk.h"

using namespace velmora::copyjob;
using namespace velmora::copyjob::testing;

namespace {

TEST(SplitParts, PartCountsAndNames) {
    const std::pair<int, int> counts[] = {{0, 0}, {1, 1}, {1000, 1}, {1001, 2}, {2400, 3}, {2401, 3},
                                          {3000, 3}, {3001, 4}};
    for (const auto& [rows, parts] : counts) EXPECT_EQ(PartCount(rows), parts) << rows;

    EXPECT_EQ(PartSavePath("/d/pkg.csv", 1), "/d/pkg_1.csv");
    EXPECT_EQ(PartSavePath("/d/a.b.csv", 12), "/d/a_12.b.csv");
    EXPECT_EQ(PartSavePath("数据.csv", 2), "数据_2.csv");

    struct Case {
        const char* path;
        bool ofPkg;
    };
    const Case cases[] = {{"/d/pkg.csv", true},    {"/d/pkg_1.csv", true},  {"/d/pkg_12.csv", true},
                          {"/d/pkg_.csv", false},  {"/d/pkg_x.csv", false}, {"/d/pkg_1.txt", false},
                          {"/d/pkg2.csv", false},  {"/d/other.csv", false}, {"/d/pkg_1_2.csv", false}};
    for (const Case& c : cases) EXPECT_EQ(IsPackageOf(c.path, "/d/pkg.csv"), c.ofPkg) << c.path;
}

TEST(SplitParts, EveryRowInExactlyOnePartInListOrder) {
    JobSetup whole;
    for (int i = 1; i <= 2401; ++i) whole.rows.push_back({std::to_string(i), "n", "1", "a"});
    whole.savePath = "/d/pkg.csv";
    whole.packageFolder = "/d/pkg";
    whole.credentials = {{"k", "s"}};
    whole.resume = true;
    const std::vector<JobSetup> parts = SplitSetup(whole);
    ASSERT_EQ(parts.size(), 3u);
    const std::size_t sizes[] = {1000, 1000, 401};
    int next = 1;
    for (std::size_t p = 0; p < parts.size(); ++p) {
        SCOPED_TRACE(p);
        const std::string n = std::to_string(p + 1);
        EXPECT_EQ(parts[p].rows.size(), sizes[p]);
        EXPECT_EQ(parts[p].savePath, "/d/pkg_" + n + ".csv");
        EXPECT_EQ(parts[p].packageFolder, "/d/pkg_" + n);
        EXPECT_EQ(FailedListPathOf(parts[p].savePath), "/d/pkg_" + n + "_失败.txt");
        EXPECT_EQ(parts[p].credentials.size(), 1u);
        EXPECT_FALSE(parts[p].resume);
        for (const JobRow& row : parts[p].rows) EXPECT_EQ(row.id, std::to_string(next++));
    }
    EXPECT_EQ(next, 2402);
}

// A stopped split job: the parts in place are finished, the first one
// missing or with a draft beside it is where the job goes on.
TEST(SplitParts, FirstUnfinishedPartIsWhereTheJobGoesOn) {
    TempFolder folder;
    JobSetup whole;
    for (int i = 1; i <= 2500; ++i) whole.rows.push_back({std::to_string(i), "n", "1", "a"});
    whole.savePath = folder.Path() / "pkg.csv";
    const std::vector<JobSetup> parts = SplitSetup(whole);
    EXPECT_EQ(FirstUnfinishedPart(parts), 0u);
    WriteFile(parts[0].savePath, "x");
    EXPECT_EQ(FirstUnfinishedPart(parts), 1u);
    // The second package has an earlier file and the draft of the stopped run.
    WriteFile(parts[1].savePath, "x");
    WriteFile(JournalPathOf(parts[1].savePath), "x");
    EXPECT_EQ(FirstUnfinishedPart(parts), 1u);
    std::filesystem::remove(JournalPathOf(parts[1].savePath));
    WriteFile(parts[2].savePath, "x");
    EXPECT_EQ(FirstUnfinishedPart(parts), 3u);
}

// Every part runs with the whole job's limits and settings; only the part
// that continues is the caller's to mark.
TEST(SplitParts, PartsKeepTheWholeSetup) {
    JobSetup whole;
    for (int i = 1; i <= 1001; ++i) whole.rows.push_back({std::to_string(i), "n", "1", "a"});
    whole.savePath = "/tmp/pkg.csv";
    whole.credentials = {{"k", "s"}};
    whole.mallHost = "mall";
    whole.maxWait = std::chrono::minutes(3);
    whole.maxTotalWait = std::chrono::minutes(7);
    whole.pictureTransfers = 9;
    whole.resume = true;
    for (const JobSetup& part : SplitSetup(whole)) {
        EXPECT_EQ(part.credentials.size(), 1u);
        EXPECT_EQ(part.mallHost, "mall");
        EXPECT_EQ(part.maxWait, std::chrono::minutes(3));
        EXPECT_EQ(part.maxTotalWait, std::chrono::minutes(7));
        EXPECT_EQ(part.pictureTransfers, 9);
        EXPECT_FALSE(part.resume);
    }
}

// A part in which every row failed wrote no package, but the disk did not
// fail it: the split job goes on, and its line says what happened.
TEST(SplitParts, OnlyAPackageThatCouldNotBeWrittenEndsTheSplit) {
    struct Case {
        bool written, nothingCopied;
        bool ends;
        const char* tail;  // UTF-8, the end of the part's line
    };
    const Case cases[] = {
        {true, false, false, "失败 0 个"},
        {false, true, false, "失败 0 个，没有复制到宝贝"},
        {false, false, true, "失败 0 个，数据包没有写成：磁盘空间不足"},
    };
    for (const Case& c : cases) {
        PartResult r;
        r.path = "/tmp/pkg_2.csv";
        r.written = c.written;
        r.nothingCopied = c.nothingCopied;
        r.reason = velmora::platform::Gbk("磁盘空间不足");
        EXPECT_EQ(r.EndsSplit(), c.ends) << c.tail;
        const std::string line = velmora::platform::GbkToUtf8(PartSummaryLine(2, r));
        const std::string tail = c.tail;
        ASSERT_GE(line.size(), tail.size()) << line;
        EXPECT_EQ(line.substr(line.size() - tail.size()), tail) << line;
    }
}

}  // namespace
