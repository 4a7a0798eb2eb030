// Whole copy jobs against velmora-sim, in-process, through the real network
// pieces and the XML reader.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <mutex>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

#include "Fakes.h"
#include "app/CredentialDocument.h"
#include "app/ProgramDir.h"
#include "cli/Cli.h"
#include "copyjob/CopyJob.h"
#include "copyjob/PackageWriter.h"
#include "copyjob/ShellJob.h"
#include "openplatform/Gateway.h"
#include "platform/Clock.h"
#include "platform/Gbk.h"
#include "platform/Md5.h"
#include "sim/Simulator.h"

using namespace velmora;
using namespace velmora::copyjob;
using namespace velmora::copyjob::testing;
using namespace std::chrono_literals;
using platform::Gbk;

namespace {

using Clock = std::chrono::steady_clock;

// Every answer field named and empty, so the item answers only what a test
// gives it (the simulator fills unnamed fields with generated values).
std::string Item(const std::string& id, const std::string& fields) {
    std::string json = "{\"id\":\"" + id + "\"";
    for (const char* name : {"title",        "price",        "num",         "cid",
                             "seller_cids",  "state",        "city",        "features",
                             "item_size",    "item_weight",  "valid_thru",  "freight_payer",
                             "ems_fee",      "express_fee",  "post_fee",    "list_time",
                             "delist_time",  "modified",     "props",       "approve_status",
                             "has_warranty", "has_discount", "has_invoice", "has_showcase",
                             "input_pids",   "input_str",    "outer_id",    "property_alias",
                             "postage_id",   "desc"}) {
        if (fields.find("\"" + std::string(name) + "\":") == std::string::npos) {
            json += ",\"" + std::string(name) + "\":\"\"";
        }
    }
    for (const char* list : {"skus", "item_imgs", "prop_imgs"}) {
        if (fields.find("\"" + std::string(list) + "\":") == std::string::npos) {
            json += ",\"" + std::string(list) + "\":[]";
        }
    }
    return json + (fields.empty() ? "" : "," + fields) + "}";
}

const char* const kCredentials =
    "\"credentials\":[{\"appkey\":\"10000001\",\"appsecret\":\"0123456789abcdef0123456789abcdef\"},"
    "{\"appkey\":\"10000002\",\"appsecret\":\"fedcba9876543210fedcba9876543210\"}]";

class SimJob : public ::testing::Test {
protected:
    void StartSim(const std::string& catalogItems, std::vector<std::string> faults = {}) {
        sim::SimOptions options;
        if (!catalogItems.empty()) {
            WriteFile(folder_.Path() / "catalog.json",
                      "{" + std::string(kCredentials) + ",\"items\":[" + catalogItems + "]}");
            options.catalogFile = (folder_.Path() / "catalog.json").string();
        }
        options.faults = std::move(faults);
        sim_ = std::make_unique<sim::Simulator>(options);
        std::string error;
        ASSERT_TRUE(sim_->Start(error)) << error;
        openplatform::SetGatewayHost(sim_->GatewayHost());
    }
    void TearDown() override { openplatform::SetGatewayHost(""); }

    JobSetup Setup(const std::vector<std::string>& ids) {
        JobSetup s;
        for (const std::string& id : ids) s.rows.push_back({id, "n" + id});
        for (const auto& c : sim_->GetCatalog().credentials)
            s.credentials.push_back({c.appkey, c.secret});
        s.savePath = (folder_.Path() / "out.csv").string();
        s.packageFolder = (folder_.Path() / "out").string();
        s.mallHost = sim_->MallHost();
        return s;
    }
    // Runs a whole job; false when it did not run to its end in time.
    bool Run(const std::vector<std::string>& ids, const CopySettings& settings) {
        FixedSettings reader(settings);
        CopyJob job(reader, log_.Sink());
        if (!job.Start(Setup(ids), ProgramSeams(), {})) return false;
        job.Wait();
        total_ = job.State().Total();
        succeeded_ = job.State().Succeeded();
        return true;
    }
    std::string Package() const { return ReadFile(folder_.Path() / "out.csv"); }
    // Stops a job whose package had "earlier package" written beforehand:
    // it ends within a second, logs nothing more and writes nothing.
    void StopAndExpectNothingMore(CopyJob& job) {
        auto start = Clock::now();
        job.Stop();
        std::size_t lines = log_.Lines().size();
        job.Wait();
        EXPECT_LT(Clock::now() - start, 1s);
        std::this_thread::sleep_for(100ms);
        EXPECT_EQ(log_.Lines().size(), lines);
        EXPECT_EQ(Package(), "earlier package");
    }
    std::vector<std::string> Messages() const { return log_.Messages(PinnedClock::Stamp()); }
    int Count(const std::string& text) const {
        int n = 0;
        for (const std::string& m : Messages()) n += m.find(text) != std::string::npos;
        return n;
    }

    PinnedClock clock_;
    TempFolder folder_;
    LineRecorder log_;
    std::unique_ptr<sim::Simulator> sim_;
    int total_ = 0;
    int succeeded_ = 0;
};

TEST_F(SimJob, TitleOnlyItemInBothLayouts) {
    StartSim(Item("123", "\"title\":\"T\""));
    CopySettings s;
    s.packageFormat = 5;
    ASSERT_TRUE(Run({"123"}, s));
    EXPECT_EQ(Package(),
              PackageHeader(5) +
                  "\"T\",,\"\",1,\"\",\"\",1,,0,,,0,,,,0,0,1,0,\"\",\"\",\";\",0,0,\"\",100,,0,"
                  "\"\",\"\",\";\",\"\",\"\",\"\",\";\",0,123,0,2,,1,0,0,,\"\",,\r\n");
    s.packageFormat = 4;
    ASSERT_TRUE(Run({"123"}, s));
    EXPECT_EQ(Package(),
              PackageHeader(4) +
                  "\"T\",,\"\",0,\"\",\"\",\"1\",,0,,,0,,,,,,0,0,1,0,1,\"\",,\"\",,\";\",,,0,0,"
                  "\"\",100,,0,\"\",\"\",\";\",\"\",\"\",\"\",\";;\",0,\"123\",123,\"http://" +
                  sim_->MallHost() + "/item.htm?id=123&\"\r\n");
}

TEST_F(SimJob, FullItemWithSkusPricesAndPictures) {
    StartSim(
        Item("777",
             "\"title\":\"A&B*C\",\"price\":\"100\",\"num\":\"9\",\"freight_payer\":\"seller\","
             "\"approve_status\":\"onsale\",\"has_warranty\":\"true\",\"props\":\"1:2;3:4\","
             "\"property_alias\":\"1:2:red\",\"desc\":\"<p>a,b</p>\",\"outer_id\":\"\","
             "\"skus\":[{\"price\":\"10\",\"quantity\":\"3\",\"properties\":\"1:A\"},"
             "{\"price\":\"20\",\"quantity\":\"2\",\"outer_id\":\"o2\",\"properties\":\"1:B\"},"
             "{\"price\":\"30.5\",\"quantity\":\"1\",\"properties\":\"1:C\"}],"
             "\"item_imgs\":[\"http://{pichost}/img.taobaocdn.com/m1.jpg\","
             "\"http://{pichost}/img.taobaocdn.com/m2.png\"],"
             "\"prop_imgs\":[{\"url\":\"http://{pichost}/img.taobaocdn.com/p1.gif\","
             "\"properties\":\"1:2\"}]"));
    CopySettings s;
    s.packageFormat = 5;
    s.adjustPrice = true;
    s.price = "110";
    ASSERT_TRUE(Run({"777"}, s));
    const std::string n =
        platform::Md5Hex(platform::UnixTimeText(PinnedClock::kMoment) + "A B C" + "777");
    EXPECT_EQ(Package(), PackageHeader(5) +
                             "\"A B C\",,\"\",1,\"\",\"\",1,110,0,9,,1,,,,0,1,1,0,\"\",\"" +
                             Gbk("<p>a，b</p>") + "\",\"1:2;3:4;\",0,0,\"\",200,,0,\"" + n +
                             ":1:0:|;" + n + ":1:1:|;" + n +
                             ":2:0:1:2|;\",\"\",\"11:3::1:A;22:2:o2:1:B;33.55:1::1:C;;\","
                             "\"\",\"\",\"\",\"1:2:red;\",0,777,0,2,,1,0,0,,\"\",,\r\n");
    // The three pictures share one name (same millisecond); the last one wins.
    EXPECT_EQ(ReadFile(folder_.Path() / "out" / (n + ".tbi")).substr(0, 6), "GIF89a");

    s.packageFormat = 4;
    ASSERT_TRUE(Run({"777"}, s));
    EXPECT_EQ(Package(),
              PackageHeader(4) +
                  "\"A B C\",,\"\",0,\"\",\"\",\"1\",110,0,9,,2,,,,,,0,1,1,0,1,\"\",,\"" +
                  Gbk("<p>a，b</p>") + "\",,\"1:2;3:4;\",,,0,0,\"\",200,,0,\"" + n + ":0:0:|;" + n +
                  ":0:1:|;" + n +
                  ":1:0:1:2|;\",\"\",\"11:3::1:A;22:2:o2:1:B;33.55:1::1:C;;\",\"\","
                  "\"\",\"\",\"1:2:red;;\",0,\"777\",777,\"http://" +
                  sim_->MallHost() + "/item.htm?id=777&\"\r\n");
}

TEST_F(SimJob, RetryOnceThenGood) {
    StartSim(Item("1", "\"title\":\"T\""), {"apierror:cred=1,times=1"});
    ASSERT_TRUE(Run({"1"}, CopySettings{}));
    EXPECT_EQ(Count("个宝贝下载失败！正在重试！"), 1);
    EXPECT_EQ(Count("####"), 0);
    EXPECT_EQ(succeeded_, 1);
}

TEST_F(SimJob, RetriesUsedUpOverBothCredentials) {
    StartSim(Item("1", "\"title\":\"T\"") + "," + Item("2", "\"title\":\"U\""),
             {"apierror:item=1"});
    ASSERT_TRUE(Run({"1", "2"}, CopySettings{}));
    EXPECT_EQ(Count("第1个宝贝下载失败！正在重试！"), 2);
    EXPECT_EQ(Count("第1个宝贝下载失败！####"), 1);
    EXPECT_EQ(succeeded_, 1);
    EXPECT_EQ(Count("成功： 1 失败：1 正在写文件..."), 1);
}

TEST_F(SimJob, StopDuringAPendingGatewayFetch) {
    StartSim(Item("1", "\"title\":\"T\"") + "," + Item("2", "\"title\":\"U\""),
             {"hang:path=/router/rest"});
    WriteFile(folder_.Path() / "out.csv", "earlier package");
    FixedSettings reader(CopySettings{});
    CopyJob job(reader, log_.Sink());
    ASSERT_TRUE(job.Start(Setup({"1", "2"}), ProgramSeams(), {}));
    auto deadline = Clock::now() + 3s;
    while (sim_->Requests().size() < 2 && Clock::now() < deadline) std::this_thread::sleep_for(5ms);
    ASSERT_EQ(sim_->Requests().size(), 2u);
    StopAndExpectNothingMore(job);
}

TEST_F(SimJob, DescriptionPicturesOfAGeneratedItem) {
    StartSim("");
    const std::string id = sim_->GetCatalog().shops.at(0).itemIds.at(0);
    CopySettings s;
    s.downloadPictures = true;
    s.picFailMode = 3;
    ASSERT_TRUE(Run({id}, s));
    ASSERT_EQ(succeeded_, 1);
    std::string package = Package();
    // The picture that answers 404 is removed after one more try, the rest
    // point at stored files.
    EXPECT_EQ(package.find("missing/"), std::string::npos);
    EXPECT_NE(package.find("file://" + (folder_.Path() / "out").string() + "/"), std::string::npos);
    EXPECT_EQ(Count("字节集为0 正在重新下载"), 1);
    EXPECT_EQ(Count("重新下载失败"), 0);
    int stored = 0;
    std::set<std::string> types;
    for (const auto& dir : std::filesystem::directory_iterator(folder_.Path() / "out")) {
        if (!dir.is_directory()) continue;
        for (const auto& file : std::filesystem::directory_iterator(dir.path())) {
            ++stored;
            types.insert(file.path().extension().string());
        }
    }
    EXPECT_EQ(stored, 5);
    EXPECT_EQ(types, (std::set<std::string>{".jpg", ".png", ".gif", ".bmp"}));
}

// Items whose descriptions share three pictures (and whose first main
// picture is shared too), each with pictures of its own, a Chinese address,
// a background picture and one that answers 404.
std::string SharedPictureItems(int count) {
    const std::string pic = "http://{pichost}/img.taobaocdn.com/";
    std::string items;
    for (int i = 1; i <= count; ++i) {
        std::string n = std::to_string(i);
        std::string desc = "<p><img src=\\\"" + pic + "shared/banner.jpg\\\"></p>" +
                           "<P><IMG SRC=\\\"" + pic + "shared/size.png\\\" BORDER=\\\"0\\\"></P>";
        for (int k = 1; k <= 4; ++k) {
            desc += "<p><img src=\\\"" + pic + "own/" + n + "/" + std::to_string(k) +
                    (k % 2 ? ".jpg" : ".gif") + "\\\"></p>";
        }
        desc += "<p><img src=\\\"" + pic + "own/" + n + "/细节.gif\\\"></p>" +
                "<p><img src=\\\"" + pic + "missing/" + n + ".jpg\\\"></p>" +
                "<table><tr><td background=\\\"" + pic + "own/" + n +
                "/bg.bmp\\\">x</td></tr></table>" + "<p><img src=\\\"" + pic +
                "shared/foot.gif\\\"></p>";
        if (i > 1) items += ",";
        items += Item(n, "\"title\":\"T" + n + "\",\"desc\":\"" + desc + "\",\"item_imgs\":[\"" +
                             pic + "shared/main.jpg\",\"" + pic + "own/" + n +
                             "/m.png\"],\"prop_imgs\":[{\"url\":\"" + pic + "own/" + n +
                             "/p.gif\",\"properties\":\"1:2\"}]");
    }
    return items;
}

// "1" .. "n".
std::vector<std::string> NumberedIds(int n) {
    std::vector<std::string> ids;
    for (int i = 1; i <= n; ++i) ids.push_back(std::to_string(i));
    return ids;
}

// Each item's log lines in order (the worker's number left out), from the
// thread that logged them.
class ItemLogs {
public:
    JobGate::Sink Sink() {
        return [this](std::string_view gbk) {
            std::string line = std::regex_replace(platform::GbkToUtf8(std::string(gbk)),
                                                  std::regex("线程：\\d+"), "线程：");
            std::lock_guard lock(mutex_);
            std::smatch m;
            if (std::regex_search(line, m, std::regex("开始下载 第：(\\d+)/\\d+ 个宝贝:"))) {
                current_[std::this_thread::get_id()] = std::stoi(m[1]);
            } else if (line.find("下载完成！成功：") != std::string::npos) {
                current_[std::this_thread::get_id()] = 0;
            }
            lines_[current_[std::this_thread::get_id()]].push_back(line.substr(line.find(' ')));
        };
    }
    // The lines of items 1..n; the job's closing lines (under 0) say which
    // worker ended last and are left out.
    std::map<int, std::vector<std::string>> Lines() const {
        std::lock_guard lock(mutex_);
        auto lines = lines_;
        lines.erase(0);
        return lines;
    }

private:
    mutable std::mutex mutex_;
    std::map<std::thread::id, int> current_;
    std::map<int, std::vector<std::string>> lines_;
};

// The header lines and the records sorted: the records come in the order
// the items end, which the workers' timing decides with any limit.
std::vector<std::string> PackageLines(const std::string& package) {
    std::vector<std::string> lines;
    std::size_t pos = 0;
    for (std::size_t end; (end = package.find("\r\n", pos)) != std::string::npos; pos = end + 2) {
        lines.push_back(package.substr(pos, end - pos));
    }
    lines.push_back(package.substr(pos));
    if (lines.size() > 3) std::sort(lines.begin() + 3, lines.end());
    return lines;
}

// Every file below `folder` with its bytes, by path relative to it.
std::map<std::string, std::string> FilesBelow(const std::filesystem::path& folder) {
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        if (entry.is_regular_file()) {
            files[std::filesystem::relative(entry.path(), folder).string()] = ReadFile(entry.path());
        }
    }
    return files;
}

TEST_F(SimJob, PicturesSideBySideWriteWhatOneAtATimeWrites) {
    const int kItems = 8;
    StartSim(SharedPictureItems(kItems));
    const std::vector<std::string> ids = NumberedIds(kItems);
    struct Outcome {
        std::string package;
        std::map<std::string, std::string> files;
        std::map<int, std::vector<std::string>> logs;
        std::vector<sim::LoggedRequest> requests;
    };
    auto run = [&](int limit) {
        std::filesystem::remove_all(folder_.Path() / "out");
        std::filesystem::remove(folder_.Path() / "out.csv");
        sim_->ClearRequests();
        CopySettings s;
        s.downloadPictures = true;
        s.picFailMode = 3;
        FixedSettings reader(s);
        ItemLogs logs;
        CopyJob job(reader, logs.Sink());
        JobSeams seams = ProgramSeams();
        seams.pictureTransfers = limit;
        EXPECT_TRUE(job.Start(Setup(ids), seams, {}));
        job.Wait();
        EXPECT_EQ(job.State().Succeeded(), kItems);
        return Outcome{Package(), FilesBelow(folder_.Path() / "out"), logs.Lines(),
                       sim_->Requests()};
    };
    Outcome one = run(1);
    Outcome many = run(16);
    EXPECT_EQ(PackageLines(many.package), PackageLines(one.package));
    EXPECT_EQ(many.files, one.files);
    EXPECT_EQ(many.logs, one.logs);
    // Stored: 3 shared + 6 own description pictures per item, the shared
    // ones in every item's folder; the 404 picture is removed after its retry.
    ASSERT_EQ(one.logs.size(), std::size_t(kItems));
    EXPECT_NE(one.package.find("file://"), std::string::npos);
    EXPECT_EQ(one.package.find("missing/"), std::string::npos);

    // Every picture that was found is fetched once per job; each 404 twice
    // (the retry), whatever the limit.
    for (const Outcome* o : {&one, &many}) {
        std::map<std::string, int> fetched;
        for (const auto& r : o->requests) {
            if (r.target.starts_with("/img.taobaocdn.com/")) ++fetched[r.target];
        }
        EXPECT_EQ(fetched["/img.taobaocdn.com/shared/banner.jpg"], 1);
        EXPECT_EQ(fetched["/img.taobaocdn.com/shared/main.jpg"], 1);
        for (const auto& [target, times] : fetched) {
            EXPECT_EQ(times, target.find("/missing/") != std::string::npos ? 2 : 1) << target;
        }
    }
}

TEST_F(SimJob, StopEndsEveryPendingPictureTransfer) {
    const int kItems = 8;
    StartSim(SharedPictureItems(kItems), {"hang:path=/img.taobaocdn.com/"});
    const std::vector<std::string> ids = NumberedIds(kItems);
    WriteFile(folder_.Path() / "out.csv", "earlier package");
    CopySettings s;
    s.downloadPictures = true;
    FixedSettings reader(s);
    CopyJob job(reader, log_.Sink());
    ASSERT_TRUE(job.Start(Setup(ids), ProgramSeams(), {}));
    auto pictureRequests = [&] {
        int n = 0;
        for (const auto& r : sim_->Requests()) n += r.target.starts_with("/img.taobaocdn.com/");
        return n;
    };
    auto deadline = Clock::now() + 3s;
    while (pictureRequests() < kPictureTransfers && Clock::now() < deadline) {
        std::this_thread::sleep_for(5ms);
    }
    std::this_thread::sleep_for(200ms);
    // The limit holds: no more than 16 are under way, however many are asked for.
    EXPECT_EQ(pictureRequests(), kPictureTransfers);
    StopAndExpectNothingMore(job);
}

TEST_F(SimJob, PauseHoldsPictureTransfers) {
    const int kItems = 4;
    StartSim(SharedPictureItems(kItems), {"latency:path=/img.taobaocdn.com/,ms=100"});
    const std::vector<std::string> ids = NumberedIds(kItems);
    CopySettings s;
    s.downloadPictures = true;
    FixedSettings reader(s);
    CopyJob job(reader, log_.Sink());
    ASSERT_TRUE(job.Start(Setup(ids), ProgramSeams(), {}));
    auto deadline = Clock::now() + 3s;
    while (sim_->Requests().size() < 8 && Clock::now() < deadline) std::this_thread::sleep_for(1ms);
    job.Pause();
    // Requests already sent may still arrive; after that nothing moves.
    std::this_thread::sleep_for(200ms);
    std::size_t requests = sim_->Requests().size();
    std::size_t lines = log_.Lines().size();
    std::this_thread::sleep_for(400ms);
    EXPECT_EQ(sim_->Requests().size(), requests);
    EXPECT_EQ(log_.Lines().size(), lines);
    EXPECT_LT(job.ItemsDone(), kItems);
    job.Resume();
    job.Wait();
    EXPECT_EQ(job.State().Succeeded(), kItems);
}

TEST_F(SimJob, ItemPictureDeadlineFailsWhatIsStillPending) {
    StartSim(SharedPictureItems(2), {"hang:path=/img.taobaocdn.com/own/1/"});
    CopySettings s;
    s.downloadPictures = true;
    s.picFailMode = 3;
    FixedSettings reader(s);
    CopyJob job(reader, log_.Sink());
    JobSeams seams = ProgramSeams();
    seams.pictureDeadline = 500ms;
    auto start = Clock::now();
    ASSERT_TRUE(job.Start(Setup({"1", "2"}), seams, {}));
    job.Wait();
    // Far below one stalled picture's own time-out.
    EXPECT_LT(Clock::now() - start, 10s);
    EXPECT_EQ(job.State().Succeeded(), 2);
    std::string package = Package();
    // Item 1's stalled pictures count as failed: removed after the retry
    // that fails at once; item 2 is untouched by it.
    EXPECT_EQ(package.find("own/1/"), std::string::npos);
    EXPECT_EQ(package.find("own/2/"), std::string::npos);
    EXPECT_EQ(Count("第:1/2 个宝贝 描述图片 字节集为0 正在重新下载"), 7);  // 6 own + the 404
    EXPECT_EQ(Count("第:2/2 个宝贝 描述图片 字节集为0 正在重新下载"), 1);  // the 404
    EXPECT_EQ(Count("第:1/2 个宝贝 描述图片 字节集为0 重新下载失败"), 1);   // the background
}

TEST_F(SimJob, CliCopiesAListFile) {
    StartSim(Item("1", "\"title\":\"T\"") + "," + Item("2", "\"title\":\"U\""),
             {"apierror:item=2"});
    std::filesystem::create_directories(folder_.Path() / "home" / "options");
    WriteFile(
        folder_.Path() / "list.txt",
        Gbk("宝贝一||1||9.9||http://x/item.htm?id=1\r\n宝贝二||2||9.9||http://x/item.htm?id=2\r\n"
            "无ID||||1||http://x\r\n"));
    std::ostringstream out, err;
    cli::CliServices services;
    services.loadCredentials = [](const std::string& base) { return app::LoadCredentials(base); };
    int status = cli::RunCli(
        {"--home", (folder_.Path() / "home").string(), "--service", sim_->ServiceBase(),
         "--gateway", sim_->GatewayHost(), "--mall-host", sim_->MallHost(), "copy", "--list",
         (folder_.Path() / "list.txt").string(), "--out", (folder_.Path() / "cli.csv").string()},
        out, err, services);
    app::SetProgramDirectoryOverride("");
    EXPECT_EQ(status, 1) << err.str();
    std::string text = out.str();
    EXPECT_NE(text.find("去除空ID宝贝【实际宝贝数量为2  个宝贝】\n"), std::string::npos);
    EXPECT_EQ(text.find("\r"), std::string::npos);
    EXPECT_TRUE(text.ends_with("下载总数： 2\n成功下载： 1\n下载失败： 1\n")) << text;
    EXPECT_TRUE(std::filesystem::exists(folder_.Path() / "cli.csv"));
    EXPECT_TRUE(std::filesystem::is_directory(folder_.Path() / "cli"));
}

}  // namespace
