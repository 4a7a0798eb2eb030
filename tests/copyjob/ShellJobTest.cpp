/*
 * Checks PrepareJob, which turns the item list and app state into a JobSetup copy or refuses with
 * a StartCheck, together with PackageFolderOf, AppSettingsReader and LoadJobLimits. The fixture
 * installs a RecordingHost as the platform host, so every log line and message box is collected as
 * UTF-8 and each test can assert exactly what the user would see. PrepareJob is expected to prune
 * rows whose ID is not all digits from the list itself. It copies the surviving rows, credentials,
 * save path and endpoints into the setup, and asks an optional offer callback when there are more
 * than 1000 rows. NewOnlyTest adds the newOnly setting and earlier package files in the save
 * folder, which must shrink the job but not the list.
 */
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "Fakes.h"
#include "app/AppState.h"
#include "app/ItemList.h"
#include "app/Settings.h"
#include "copyjob/PackageWriter.h"
#include "copyjob/ShellJob.h"
#include "platform/Gbk.h"
#include "platform/Host.h"

using namespace velmora;
using namespace velmora::copyjob;
using namespace velmora::copyjob::testing;
using platform::Gbk;
using platform::GbkToUtf8;

namespace {

// One mutex guards both vectors, so Log and ShowMessage can be called from any thread without
// racing on them. Text arrives as GBK and is stored as UTF-8, so expectations are written as
// ordinary literals.
class RecordingHost final : public platform::Host {
public:
    void Log(std::string_view line) override {
        std::lock_guard lock(mutex_);
        lines.push_back(GbkToUtf8(line));
    }
    void ShowMessage(std::string_view text, std::string_view title) override {
        std::lock_guard lock(mutex_);
        // Title and text are joined as "title: text", the form every message expectation in this
        // file uses.
        messages.push_back(GbkToUtf8(title) + ": " + GbkToUtf8(text));
    }
    std::vector<std::string> lines;
    std::vector<std::string> messages;

private:
    std::mutex mutex_;
};

class PrepareJobTest : public ::testing::Test {
protected:
    // Installs the recorder as the process-wide host before any call, and the destructor removes
    // it so later tests never reach this object. The non-ASCII save name checks that packageFolder
    // keeps it. The two credential pairs and the changed mall host are checked to reach the setup
    // unchanged.
    PrepareJobTest() {
        platform::SetHost(&host_);
        state_.SetSavePath(std::filesystem::path("/data/out/数据.csv"));
        state_.SetCredentials({{"k1", "s1"}, {"k2", "s2"}});
        app::Endpoints e = app::DefaultEndpoints();
        e.mallHost = "mall.example:81";
        state_.SetServices(e);
    }
    ~PrepareJobTest() override { platform::SetHost(nullptr); }

    // Appends rows 1..n named "name<i>" with ID "<i>", leaving the ID empty at the 1-based
    // positions in withoutId. For example, AddRows(4, {2}) gives IDs "1", "", "3", "4".
    void AddRows(int n, const std::vector<int>& withoutId = {}) {
        for (int i = 1; i <= n; ++i) {
            bool noId = std::find(withoutId.begin(), withoutId.end(), i) != withoutId.end();
            list_.Append({"name" + std::to_string(i), "1", "addr", noId ? "" : std::to_string(i)});
        }
    }

    // Fixes the stamp that log lines begin with, so PinnedClock::Stamp() can be compared directly.
    PinnedClock clock_;
    RecordingHost host_;
    app::AppState state_;
    app::ItemList list_;
    JobSetup setup_;
};

// An empty list is refused before any check that shows a message, so neither a box nor a log line
// appears.
TEST_F(PrepareJobTest, EmptyListDoesNothing) {
    EXPECT_EQ(PrepareJob(list_, state_, setup_), StartCheck::NothingListed);
    EXPECT_TRUE(host_.messages.empty());
    EXPECT_TRUE(host_.lines.empty());
}

// The limit counts listed rows with empty IDs included: 1001 rows with one empty ID are refused,
// and the list keeps all 1001. Clearing the save path then gives NoSavePath, and neither refusal
// logs anything.
TEST_F(PrepareJobTest, RefusalsShowTheirMessageAndChangeNothing) {
    AddRows(1001, {2});
    EXPECT_EQ(PrepareJob(list_, state_, setup_), StartCheck::TooManyRows);
    EXPECT_EQ(host_.messages,
              std::vector<std::string>{
                  "提示: 每次采集数量不超过1000个，如超过，请按帮助拆分为几次分别采集！"});
    EXPECT_EQ(list_.Count(), 1001);

    state_.SetSavePath("");
    EXPECT_EQ(PrepareJob(list_, state_, setup_), StartCheck::NoSavePath);
    EXPECT_EQ(host_.messages.back(), "提示: 请检查保存的文件名是否正确！");
    EXPECT_TRUE(host_.lines.empty());
}

// Exactly 1000 rows pass. Rows 2 and 3 have no ID, so 998 remain in both the list and the setup,
// in list order, which makes index 1 the row with ID 4. The package folder is the save path
// without its extension.
TEST_F(PrepareJobTest, ThousandRowsStartAndRowsWithoutIdGo) {
    AddRows(1000, {2, 3});
    EXPECT_EQ(PrepareJob(list_, state_, setup_), StartCheck::Start);
    EXPECT_EQ(list_.Count(), 998);
    EXPECT_EQ(host_.lines,
              std::vector<std::string>{GbkToUtf8(PinnedClock::Stamp()) +
                                       "  去除空ID宝贝【实际宝贝数量为998  个宝贝】\r\n"});
    ASSERT_EQ(setup_.rows.size(), 998u);
    EXPECT_EQ(setup_.rows[0].id, "1");
    EXPECT_EQ(setup_.rows[1].id, "4");
    EXPECT_EQ(setup_.rows[1].name, "name4");
    EXPECT_EQ(setup_.credentials.size(), 2u);
    EXPECT_EQ(setup_.credentials[1].appsecret, "s2");
    EXPECT_EQ(setup_.savePath, std::filesystem::path("/data/out/数据.csv"));
    EXPECT_EQ(setup_.packageFolder, std::filesystem::path("/data/out/数据"));
    EXPECT_EQ(setup_.mallHost, "mall.example:81");
    EXPECT_TRUE(host_.messages.empty());
}

TEST_F(PrepareJobTest, IdsThatAreNotAllDigitsGoWithTheEmptyOnes) {
    // Each would break the gateway request or add a parameter to it.
    const std::vector<std::string> broken = {"",
                                             std::string("12\0"
                                                         "3",
                                                         4),
                                             "12&fields=x",
                                             "|503",
                                             " 12",
                                             "12 ",
                                             "-1",
                                             "１２"};
    // Only "42" and "0012" may survive: leading zeros are still all digits, while the NUL,
    // full-width digits, spaces, sign and extra query text all fail.
    list_.Append({"good", "1", "addr", "42"});
    for (const std::string& id : broken) list_.Append({"bad", "1", "addr", id});
    list_.Append({"also good", "1", "addr", "0012"});
    EXPECT_EQ(PrepareJob(list_, state_, setup_), StartCheck::Start);
    ASSERT_EQ(setup_.rows.size(), 2u);
    EXPECT_EQ(setup_.rows[0].id, "42");
    EXPECT_EQ(setup_.rows[1].id, "0012");
    // The rejected IDs leave the list too, not only the setup, and the log line reports the 2 that
    // remain.
    EXPECT_EQ(list_.Count(), 2);
    EXPECT_EQ(host_.lines,
              std::vector<std::string>{GbkToUtf8(PinnedClock::Stamp()) +
                                       "  去除空ID宝贝【实际宝贝数量为2  个宝贝】\r\n"});
}

// When no row has an ID, pruning leaves nothing, so the result is NoRowWithId with its own message
// and the setup's rows stay empty.
TEST_F(PrepareJobTest, RowsWithoutAnyIdAreAnEmptyList) {
    AddRows(3, {1, 2, 3});
    EXPECT_EQ(PrepareJob(list_, state_, setup_), StartCheck::NoRowWithId);
    EXPECT_EQ(host_.messages, std::vector<std::string>{"提示: 列表为空"});
    EXPECT_TRUE(setup_.rows.empty());
}

// The setup holds copies: clearing the list or changing the save path afterwards leaves setup_ as
// PrepareJob filled it.
TEST_F(PrepareJobTest, SnapshotIsNotTheList) {
    AddRows(3);
    ASSERT_EQ(PrepareJob(list_, state_, setup_), StartCheck::Start);
    list_.Clear();
    state_.SetSavePath("/elsewhere/x.csv");
    EXPECT_EQ(setup_.rows.size(), 3u);
    EXPECT_EQ(setup_.savePath, std::filesystem::path("/data/out/数据.csv"));
}

// Over the limit the front end's offer decides: declined, nothing changes
// (its own message is the front end's); accepted, every row is in the setup.
TEST_F(PrepareJobTest, OverTheLimitTheOfferDecides) {
    // 2401 rows need 3 parts (1000, 1000, 401), which is what the offer is asked with on both
    // calls.
    AddRows(2401);
    std::vector<std::pair<int, int>> asked;
    bool answer = false;
    auto offer = [&](int rows, int parts) {
        asked.emplace_back(rows, parts);
        return answer;
    };
    // Declining gives TooManyRows but, unlike the call without an offer, no box and no log line.
    EXPECT_EQ(PrepareJob(list_, state_, setup_, offer), StartCheck::TooManyRows);
    EXPECT_TRUE(host_.messages.empty());
    EXPECT_TRUE(host_.lines.empty());
    answer = true;
    // Accepting starts with all 2401 rows in one setup; no splitting happens here.
    EXPECT_EQ(PrepareJob(list_, state_, setup_, offer), StartCheck::Start);
    EXPECT_EQ(asked, (std::vector<std::pair<int, int>>{{2401, 3}, {2401, 3}}));
    EXPECT_EQ(setup_.rows.size(), 2401u);
    EXPECT_EQ(setup_.rows.back().id, "2401");
}

// "只复制新宝贝": rows earlier packages in the save folder hold are left out
// of the job (not of the list); the package the job writes over and its
// parts do not count; a file that is no package is named and ignored.
class NewOnlyTest : public PrepareJobTest {
protected:
    // Turns on newOnly through the global settings store, which the destructor resets to defaults
    // so later tests see the usual settings. The save path points into an empty temp folder, where
    // the packages are written.
    NewOnlyTest() {
        app::Settings s;
        s.newOnly = true;
        app::CurrentSettings().Set(s);
        state_.SetSavePath(folder_.Path() / "out.csv");
    }
    ~NewOnlyTest() override { app::CurrentSettings().Set(app::Settings{}); }
    // Writes a package in the save folder with the format's header and one line per ID, so
    // PrepareJob can read those IDs back as already copied.
    void Package(const std::string& name, int format, const std::vector<std::string>& ids) {
        std::string csv = PackageHeader(format);
        for (const std::string& id : ids) {
            ItemRecord r;
            r.itemId = id;
            r.title = "T" + id;
            csv += PackageLine(r, format, "mall.example");
        }
        WriteFile(folder_.Path() / name, csv);
    }
    std::vector<std::string> Ids() const {
        std::vector<std::string> ids;
        for (const JobRow& row : setup_.rows) ids.push_back(row.id);
        return ids;
    }
    TempFolder folder_;
};

// IDs 1 to 3 are in day1.csv and DAY0.CSV, which shows that an upper-case extension and format 4
// both count, so 4 to 7 remain. out.csv and out_2.csv belong to this job's own package, and
// list.txt is not .csv. The list keeps all 7 rows.
TEST_F(NewOnlyTest, RowsEarlierPackagesHoldAreLeftOut) {
    Package("day1.csv", 5, {"1", "2"});
    Package("DAY0.CSV", 4, {"3"});
    Package("out.csv", 5, {"4"});    // written over by this job
    Package("out_2.csv", 5, {"5"});  // a part of it
    Package("list.txt", 5, {"6"});   // no .csv
    WriteFile(folder_.Path() / "broken.csv", "\"not,a package\r\n");
    AddRows(7);
    EXPECT_EQ(PrepareJob(list_, state_, setup_), StartCheck::Start);
    EXPECT_EQ(Ids(), (std::vector<std::string>{"4", "5", "6", "7"}));
    EXPECT_EQ(list_.Count(), 7);
    const std::string stamp = GbkToUtf8(PinnedClock::Stamp());
    // The broken package's line is matched only by its start, since its tail holds the read error.
    // The skip line counts 3 and names the sources in sorted byte order, DAY0.CSV before day1.csv.
    ASSERT_EQ(host_.lines.size(), 3u);
    EXPECT_EQ(host_.lines[1].rfind(stamp + "  数据包读不出，已忽略：broken.csv（", 0), 0u)
        << host_.lines[1];
    EXPECT_EQ(host_.lines[2], stamp + "  已跳过已复制宝贝：3 个（见 DAY0.CSV、day1.csv）\r\n");
}

// When every listed ID is already in a package, the job is refused as NothingNew with a message,
// after the skip line has been logged.
TEST_F(NewOnlyTest, NothingNewIsNoJob) {
    Package("day1.csv", 5, {"1", "2"});
    AddRows(2);
    EXPECT_EQ(PrepareJob(list_, state_, setup_), StartCheck::NothingNew);
    EXPECT_EQ(host_.messages, std::vector<std::string>{"提示: 没有新宝贝"});
    EXPECT_EQ(host_.lines.back(), GbkToUtf8(PinnedClock::Stamp()) + "  已跳过已复制宝贝：2 个（见 day1.csv）\r\n");
}

// The limit counts the rows left to copy: a big shop copied again for its
// few new items is not split, and a list still over it gets the offer.
TEST_F(NewOnlyTest, TheLimitCountsTheRowsLeft) {
    // With IDs 1 to 1000 already copied, 1005 listed rows leave 5, which is under the limit, so
    // the offer is never called and only IDs 1001 to 1005 go to the job.
    std::vector<std::string> copied;
    for (int i = 1; i <= 1000; ++i) copied.push_back(std::to_string(i));
    Package("day1.csv", 5, copied);
    AddRows(1005);
    int offers = 0;
    auto offer = [&](int, int) { return ++offers, false; };
    EXPECT_EQ(PrepareJob(list_, state_, setup_, offer), StartCheck::Start);
    EXPECT_EQ(offers, 0);
    EXPECT_EQ(Ids(), (std::vector<std::string>{"1001", "1002", "1003", "1004", "1005"}));
    list_.Clear();
    // 2100 rows leave 1100, which is over the limit, so the offer is asked once and its refusal
    // gives TooManyRows.
    AddRows(2100);  // 1100 rows left
    EXPECT_EQ(PrepareJob(list_, state_, setup_, offer), StartCheck::TooManyRows);
    EXPECT_EQ(offers, 1);
}

// Joins a folder and a name without a trailing separator. An empty name gives the folder itself,
// and an empty folder still yields an absolute path ending in the name.
TEST(PackageFolderOf, AbsoluteWithoutFinalSeparator) {
    EXPECT_EQ(PackageFolderOf("/a/b/", "pkg"), "/a/b/pkg");
    EXPECT_EQ(PackageFolderOf("/a/b/", ""), "/a/b");
    std::string relative = PackageFolderOf("", "pkg").native();
    EXPECT_TRUE(relative.starts_with("/")) << relative;
    EXPECT_TRUE(relative.ends_with("/pkg")) << relative;
}

// The reader is built once and must read the store and the AppState on each Read, not when built:
// the second Read sees the new stock and packageFormat 5. find and replaceWith are paired by index
// into replacements, so index 1 is {"b", "B"}.
TEST(AppSettingsReader, ReadsTheStoreLiveWithThePairsInOrder) {
    app::SettingsStore store;
    app::AppState state;
    state.picFailMode = 2;
    state.packageFormat = 4;
    AppSettingsReader reader(store, state);
    app::Settings s;
    s.adjustPrice = true;
    s.price = "110";
    s.priceDecimals = "2";
    s.find = {"a", "b", "c"};
    s.replaceWith = {"A", "B", "C"};
    store.Set(s);
    CopySettings c = reader.Read();
    EXPECT_TRUE(c.adjustPrice);
    EXPECT_EQ(c.price, "110");
    EXPECT_EQ(c.priceDecimals, "2");
    EXPECT_EQ(c.replacements[1], (ReplacementPair{"b", "B"}));
    EXPECT_EQ(c.picFailMode, 2);
    EXPECT_EQ(c.packageFormat, 4);
    s.uniformStock = true;
    s.stock = "50";
    store.Set(s);
    state.packageFormat = 5;
    c = reader.Read();
    EXPECT_TRUE(c.uniformStock);
    EXPECT_EQ(c.stock, "50");
    EXPECT_EQ(c.packageFormat, 5);
}

}  // namespace

// Each case rewrites options.ini and reloads it. Without values the defaults are 10 and 16.
// max_wait may be 0, is capped at 10080, and falls back to 10 when negative. transfers is raised
// to at least 1 and capped at 64. A value with trailing junk or too large for int falls back to
// the default, while spaces around a number are accepted.
TEST(JobLimits, ReadFromTheOptionsFileWithinTheirBounds) {
    struct Case {
        const char* file;
        int maxWait;
        int transfers;
    };
    const Case cases[] = {
        {"", 10, 16},
        {"[PR_INFO]\r\nmax_wait=1\r\n[DL_PIC]\r\ntransfers=32\r\n", 1, 32},
        {"[PR_INFO]\r\nmax_wait=0\r\n[DL_PIC]\r\ntransfers=0\r\n", 0, 1},
        {"[PR_INFO]\r\nmax_wait=99999\r\n[DL_PIC]\r\ntransfers=65\r\n", 10080, 64},
        {"[PR_INFO]\r\nmax_wait=-5\r\n[DL_PIC]\r\ntransfers=8x\r\n", 10, 16},
        {"[PR_INFO]\r\nmax_wait= 30 \r\n[DL_PIC]\r\ntransfers=99999999999\r\n", 30, 16},
    };
    TempFolder folder;
    const std::string path = (folder.Path() / "options.ini").string();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        WriteFile(path, c.file);
        const JobLimits limits = LoadJobLimits(path);
        EXPECT_EQ(limits.maxWaitMinutes, c.maxWait);
        EXPECT_EQ(limits.pictureTransfers, c.transfers);
    }
}
