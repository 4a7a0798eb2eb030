// Whole copy jobs against velmora-sim, in-process, through the real network
// pieces and the XML reader.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

#include "../net/LoopbackServer.h"
#include "Fakes.h"
#include "app/CredentialDocument.h"
#include "app/ProgramDir.h"
#include "cli/Cli.h"
#include "copyjob/CopyJob.h"
#include "copyjob/PackageCheck.h"
#include "copyjob/PackageFiles.h"
#include "copyjob/PackageWriter.h"
#include "copyjob/ShellJob.h"
#include "net/HttpGet.h"
#include "openplatform/Gateway.h"
#include "platform/Clock.h"
#include "platform/Gbk.h"
#include "platform/HttpTransfer.h"
#include "platform/Md5.h"
#include "platform/Profile.h"
#include "platform/Text.h"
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

// The picture names of a package, in the order its records list them.
std::vector<std::string> NamesIn(const std::string& package) {
    std::vector<std::string> names;
    static const std::regex name("([0-9a-f]{32}):[0-2]:");
    for (auto it = std::sregex_iterator(package.begin(), package.end(), name);
         it != std::sregex_iterator(); ++it) {
        names.push_back((*it)[1]);
    }
    return names;
}

class SimJob : public ::testing::Test {
protected:
    // With `tls`, the simulator also speaks https; its authority is in
    // "sim-ca.pem" of the test's folder.
    void StartSim(const std::string& catalogItems, std::vector<std::string> faults = {},
                  bool tls = false) {
        sim::SimOptions options;
        options.tls = tls;
        if (tls) options.caOut = (folder_.Path() / "sim-ca.pem").string();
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
        for (const std::string& id : ids) s.rows.push_back({id, "n" + id, "", ""});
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
    // velmora-cli copy against the simulator, with `options` (UTF-8) as the
    // options.ini below `home`.
    int CliCopy(const std::filesystem::path& home, const std::string& options,
                const std::filesystem::path& list, const std::string& outPath, std::string& out,
                std::string& err) {
        std::filesystem::create_directories(home / "options");
        WriteFile(home / "options" / "options.ini", Gbk(options));
        std::ostringstream o, e;
        cli::CliServices services;
        services.loadCredentials = [](const std::string& base) {
            return app::LoadCredentialsExplained(base);
        };
        int status = cli::RunCli({"--home", home.string(), "--service", sim_->ServiceBase(),
                                  "--gateway", sim_->GatewayHost(), "--mall-host",
                                  sim_->MallHost(), "copy", "--list", list.string(), "--out",
                                  outPath},
                                 o, e, services);
        app::SetProgramDirectoryOverride("");
        out = o.str();
        err = e.str();
        return status;
    }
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
    std::vector<std::string> n = NamesIn(Package());
    ASSERT_EQ(n.size(), 3u);
    EXPECT_EQ(Package(), PackageHeader(5) +
                             "\"A B C\",,\"\",1,\"\",\"\",1,110,0,9,,1,,,,0,1,1,0,\"\",\"" +
                             Gbk("<p>a，b</p>") + "\",\"1:2;3:4;\",0,0,\"\",200,,0,\"" + n[0] +
                             ":1:0:|;" + n[1] + ":1:1:|;" + n[2] +
                             ":2:0:1:2|;\",\"\",\"11:3::1:A;22:2:o2:1:B;33.55:1::1:C;;\","
                             "\"\",\"\",\"\",\"1:2:red;\",0,777,0,2,,1,0,0,,\"\",,\r\n");
    // Each picture has its own file, although all three names were made in
    // the same (pinned) millisecond.
    EXPECT_EQ(ReadFile(folder_.Path() / "out" / (n[0] + ".tbi")).substr(0, 2), "\xFF\xD8");
    EXPECT_EQ(ReadFile(folder_.Path() / "out" / (n[1] + ".tbi")).substr(1, 3), "PNG");
    EXPECT_EQ(ReadFile(folder_.Path() / "out" / (n[2] + ".tbi")).substr(0, 6), "GIF89a");

    s.packageFormat = 4;
    ASSERT_TRUE(Run({"777"}, s));
    n = NamesIn(Package());
    ASSERT_EQ(n.size(), 3u);
    EXPECT_EQ(Package(),
              PackageHeader(4) +
                  "\"A B C\",,\"\",0,\"\",\"\",\"1\",110,0,9,,2,,,,,,0,1,1,0,1,\"\",,\"" +
                  Gbk("<p>a，b</p>") + "\",,\"1:2;3:4;\",,,0,0,\"\",200,,0,\"" + n[0] + ":0:0:|;" +
                  n[1] + ":0:1:|;" + n[2] +
                  ":1:0:1:2|;\",\"\",\"11:3::1:A;22:2:o2:1:B;33.55:1::1:C;;\",\"\","
                  "\"\",\"\",\"1:2:red;;\",0,\"777\",777,\"http://" +
                  sim_->MallHost() + "/item.htm?id=777&\"\r\n");
}

// Every picture of a 72-item shop, named in the same few milliseconds by
// five workers (no latency), gets a file of its own holding its own bytes.
TEST_F(SimJob, EveryPictureEntryNamesItsOwnFile) {
    StartSim("");
    const sim::Catalog& catalog = sim_->GetCatalog();
    const std::vector<std::string>& ids = catalog.shops.at(0).itemIds;
    ASSERT_EQ(ids.size(), 72u);
    CopySettings s;
    s.packageFormat = 5;
    ASSERT_TRUE(Run(ids, s));
    ASSERT_EQ(succeeded_, 72);
    std::vector<std::vector<std::string>> rows;
    ASSERT_TRUE(ReadCsv(Package(), rows));
    ASSERT_EQ(rows.size(), 3u + 72u);

    const std::string picHost = "127.0.0.1:" + std::to_string(sim_->Port());
    auto address = [&](std::string url) {
        return url.replace(url.find(sim::kPicHostPlaceholder),
                           std::string(sim::kPicHostPlaceholder).size(), picHost);
    };
    std::set<std::string> names;
    std::size_t entries = 0;
    for (std::size_t r = 3; r < rows.size(); ++r) {
        const sim::SimItem* item = catalog.FindItem(rows[r].at(37 - 1));
        ASSERT_NE(item, nullptr);
        std::vector<std::string> urls;
        for (const std::string& url : item->itemImgs) urls.push_back(address(url));
        for (const sim::SimPropImage& p : item->propImgs) urls.push_back(address(p.url));
        const std::vector<std::string> n = PictureNames(rows[r].at(29 - 1));
        ASSERT_EQ(n.size(), urls.size());
        for (std::size_t i = 0; i < n.size(); ++i) {
            const std::string bytes = ReadFile(folder_.Path() / "out" / (n[i] + ".tbi"));
            ASSERT_FALSE(bytes.empty()) << urls[i];
            EXPECT_EQ(bytes, net::HttpGet(urls[i])) << urls[i];
            names.insert(n[i]);
        }
        entries += n.size();
    }
    EXPECT_EQ(entries, 72u * 5u);
    EXPECT_EQ(names.size(), entries);
    std::size_t files = 0;
    for (const auto& f : std::filesystem::directory_iterator(folder_.Path() / "out")) {
        files += f.path().extension() == ".tbi";
    }
    EXPECT_EQ(files, entries);
}

// Items whose texts hold what could break a CSV line: in both layouts every
// line reads back with the header's column count, the file is GBK, and the
// fields show the items' own texts.
TEST_F(SimJob, TroublesomeItemTextsKeepEveryColumnInPlace) {
    StartSim(Item("1", R"("title":"tab\there, comma \"q\"","cid":"50,10","valid_thru":"7\r\n",)"
                       R"("price":" 12.5\t","outer_id":"a\"b\tc","input_str":"x,\"y\"\r\nz",)"
                       R"("desc":"<p>|*|</p>\n<p>one \"quote</p>")") +
             "," +
             Item("2", R"("title":"bars|*|and stars","features":"f|*|","item_size":"bulk:1,2",)"
                       R"("desc":"ends |*","num":"3|*|")") +
             "," + Item("3", R"("title":"plain","desc":"<p>a,b</p>")"));
    CopySettings s;
    // A replacement text brings back the quote, "|" and "*" that cleaning
    // took out of the title.
    s.replacements[0] = {"plain", "\"|*|\""};
    const std::string star = Gbk("＊");
    for (int layout : {5, 4}) {
        SCOPED_TRACE(layout);
        s.packageFormat = layout;
        ASSERT_TRUE(Run({"1", "2", "3"}, s));
        ASSERT_EQ(succeeded_, 3);
        const std::string package = Package();
        EXPECT_TRUE(DecodesAsGbk(package));
        std::vector<std::vector<std::string>> rows;
        ASSERT_TRUE(ReadCsv(package, rows));
        const std::size_t header = layout == 5 ? 3 : 1;
        const std::size_t columns = layout == 5 ? 47 : 46;
        ASSERT_EQ(rows.size(), header + 3);
        std::map<std::string, std::vector<std::string>> byId;
        for (std::size_t r = 0; r < rows.size(); ++r) {
            EXPECT_EQ(rows[r].size(), columns) << r;
            if (r >= header && rows[r].size() == columns) {
                byId[rows[r][(layout == 5 ? 37 : 45) - 1]] = rows[r];
            }
        }
        ASSERT_EQ(byId.size(), 3u);
        auto col = [&](const std::string& id, int c5, int c4) {
            return byId[id].at((layout == 5 ? c5 : c4) - 1);
        };
        // The answer carries the title's quotes encoded; the title keeps
        // them as it reads them.
        EXPECT_EQ(col("1", 1, 1), "tab here, comma &quot;q&quot;");
        EXPECT_EQ(col("1", 2, 2), "");       // cid "50,10" is no number
        EXPECT_EQ(col("1", 11, 11), "7");    // valid_thru between line breaks
        EXPECT_EQ(col("1", 8, 8), "12.5");   // price between blanks
        EXPECT_EQ(col("1", 34, 41), "a&quot;b c");
        EXPECT_EQ(col("1", 21, 25), "<p>|" + star + "|</p>\n<p>one \"quote</p>");
        EXPECT_EQ(col("2", 1, 1), "bars   and stars");
        EXPECT_EQ(col("2", 21, 25), "ends |" + star);
        EXPECT_EQ(col("2", 10, 10), "");      // num "3|*|"
        EXPECT_EQ(col("3", 1, 1), "\"   \"");
        EXPECT_EQ(col("3", 21, 25), Gbk("<p>a，b</p>"));
        if (layout == 5) {
            EXPECT_EQ(col("2", 45, 0), "f|" + star + "|");
            EXPECT_EQ(col("2", 46, 0), "bulk:1" + Gbk("，") + "2");
        }
    }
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
    ASSERT_TRUE(sim_->AwaitRequests([](const auto& requests) { return requests.size() >= 2; }, 3s));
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
            // All the regex work under the lock: libstdc++'s regex code
            // fills a character cache of the locale as it goes, unguarded.
            std::lock_guard lock(mutex_);
            std::string line =
                std::regex_replace(platform::GbkToUtf8(std::string(gbk)), threadNumber_, "线程：");
            std::smatch m;
            if (std::regex_search(line, m, itemTaken_)) {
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
    // Compiled once, before the workers log.
    const std::regex threadNumber_{"线程：\\d+"};
    const std::regex itemTaken_{"开始下载 第：(\\d+)/\\d+ 个宝贝:"};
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
    // Picture names carry a number of their own in every job: each name
    // stands in by its item's title and its place in that item's list.
    auto byPlace = [](Outcome o) {
        std::map<std::string, std::string> place;
        for (std::size_t pos = 0; pos < o.package.size();) {
            std::size_t end = o.package.find("\r\n", pos);
            if (end == std::string::npos) end = o.package.size();
            const std::string line = o.package.substr(pos, end - pos);
            const std::vector<std::string> names = NamesIn(line);
            for (std::size_t k = 0; k < names.size(); ++k) {
                place[names[k]] = line.substr(0, line.find(',')) + "#" + std::to_string(k);
            }
            pos = end + 2;
        }
        for (const auto& [name, stand] : place) {
            for (std::size_t at; (at = o.package.find(name)) != std::string::npos;) {
                o.package.replace(at, name.size(), stand);
            }
            auto file = o.files.extract(name + ".tbi");
            if (!file.empty()) {
                file.key() = stand + ".tbi";
                o.files.insert(std::move(file));
            }
        }
        return o;
    };
    Outcome one = byPlace(run(1));
    Outcome many = byPlace(run(16));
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

// A job over items that share pictures, with description pictures on; each
// test sets its own faults, settings and seams before starting it.
class PictureJob : public SimJob {
protected:
    PictureJob() { settings_.downloadPictures = true; }

    void StartJob(int items, std::vector<std::string> faults = {},
                  const JobSeams& seams = ProgramSeams()) {
        StartSim(SharedPictureItems(items), std::move(faults));
        ASSERT_FALSE(HasFatalFailure());
        reader_ = std::make_unique<FixedSettings>(settings_);
        job_ = std::make_unique<CopyJob>(*reader_, log_.Sink());
        ASSERT_TRUE(job_->Start(Setup(NumberedIds(items)), seams, {}));
    }
    static int PictureRequests(const std::vector<sim::LoggedRequest>& requests) {
        int n = 0;
        for (const auto& r : requests) n += r.target.starts_with("/img.taobaocdn.com/");
        return n;
    }
    // Whether `count` picture requests have reached the simulator (3 s at most).
    bool AwaitPictureRequests(int count) const {
        return sim_->AwaitRequests(
            [count](const auto& requests) { return PictureRequests(requests) >= count; },
            3s * VELMORA_TEST_TIME_SCALE);
    }

    CopySettings settings_;
    std::unique_ptr<FixedSettings> reader_;
    std::unique_ptr<CopyJob> job_;
};

TEST_F(PictureJob, StopEndsEveryPendingPictureTransfer) {
    WriteFile(folder_.Path() / "out.csv", "earlier package");
    StartJob(8, {"hang:path=/img.taobaocdn.com/"});
    ASSERT_TRUE(AwaitPictureRequests(kPictureTransfers));
    // The limit holds: no more than 16 are under way, however many are asked
    // for (a seventeenth would have come by now).
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(PictureRequests(sim_->Requests()), kPictureTransfers);
    StopAndExpectNothingMore(*job_);
}

TEST_F(PictureJob, PauseHoldsPictureTransfers) {
    const int kItems = 4;
    StartJob(kItems, {"latency:path=/img.taobaocdn.com/,ms=100"});
    ASSERT_TRUE(AwaitPictureRequests(4));
    job_->Pause();
    // Requests already sent may still arrive; after that nothing moves.
    std::this_thread::sleep_for(200ms);
    std::size_t requests = sim_->Requests().size();
    std::size_t lines = log_.Lines().size();
    std::this_thread::sleep_for(400ms);
    EXPECT_EQ(sim_->Requests().size(), requests);
    EXPECT_EQ(log_.Lines().size(), lines);
    EXPECT_LT(job_->ItemsDone(), kItems);
    job_->Resume();
    job_->Wait();
    EXPECT_EQ(job_->State().Succeeded(), kItems);
}

TEST_F(PictureJob, ItemPictureDeadlineFailsWhatIsStillPending) {
    settings_.picFailMode = 3;
    JobSeams seams = ProgramSeams();
    seams.pictureDeadline = 500ms;
    auto start = Clock::now();
    StartJob(2, {"hang:path=/img.taobaocdn.com/own/1/"}, seams);
    job_->Wait();
    // Far below one stalled picture's own time-out.
    EXPECT_LT(Clock::now() - start, 10s);
    EXPECT_EQ(job_->State().Succeeded(), 2);
    std::string package = Package();
    // Item 1's stalled pictures count as failed: removed after the retry
    // that fails at once; item 2 is untouched by it.
    EXPECT_EQ(package.find("own/1/"), std::string::npos);
    EXPECT_EQ(package.find("own/2/"), std::string::npos);
    EXPECT_EQ(Count("第:1/2 个宝贝 描述图片 字节集为0 正在重新下载"), 7);  // 6 own + the 404
    EXPECT_EQ(Count("第:2/2 个宝贝 描述图片 字节集为0 正在重新下载"), 1);  // the 404
    EXPECT_EQ(Count("第:1/2 个宝贝 描述图片 字节集为0 重新下载失败"), 1);   // the background
}

// Gateway answers and pictures share one pool of connections: the five
// workers and the picture transfers each keep theirs open for the next
// request instead of opening one per request.
TEST_F(SimJob, ConnectionsAreKeptForTheNextRequest) {
    const int kItems = 72;
    std::string titlesOnly;
    for (int i = 1; i <= kItems; ++i) {
        titlesOnly += (i > 1 ? "," : "") + Item(std::to_string(i), "\"title\":\"T\"");
    }
    struct Case {
        const char* name;
        std::string items;
        bool descriptionPictures;
        std::size_t mostConnections;
    };
    const Case cases[] = {
        {"no pictures: the five workers' connections", titlesOnly, false, 5},
        {"pictures: the transfers' connections carry gateway requests too",
         SharedPictureItems(kItems), true, 5 + kPictureTransfers},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& entry : std::filesystem::directory_iterator(folder_.Path()))
            std::filesystem::remove_all(entry.path());
        StartSim(c.items);
        CopySettings s;
        s.downloadPictures = c.descriptionPictures;
        ASSERT_TRUE(Run(NumberedIds(kItems), s));
        EXPECT_EQ(succeeded_, kItems);
        std::set<int> connections;
        int requests = 0, gatewayRequests = 0;
        for (const auto& r : sim_->Requests()) {
            if (r.host != sim_->GatewayHost()) continue;
            ++requests;
            connections.insert(r.clientPort);
            gatewayRequests += r.target.starts_with("/router/rest");
        }
        EXPECT_EQ(gatewayRequests, kItems);
        EXPECT_GE(requests, kItems);
        EXPECT_LE(connections.size(), c.mostConnections);
        sim_.reset();
    }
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
    services.loadCredentials = [](const std::string& base) { return app::LoadCredentialsExplained(base); };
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
    const std::string failedList = (folder_.Path() / "cli_失败.txt").string();
    // The package's own check follows the counts; its findings (item 1 has
    // neither description nor quantity) leave the status as it was.
    EXPECT_TRUE(text.ends_with("下载总数： 2\n成功下载： 1\n下载失败： 1\n失败宝贝列表： " +
                               failedList + "\n上传检查：1 个宝贝有问题\n"))
        << text;
    EXPECT_EQ(ReadFile(folder_.Path() / "cli_失败.txt"),
              Gbk("宝贝二||2||9.9||http://x/item.htm?id=2\r\n"));
    EXPECT_TRUE(std::filesystem::exists(folder_.Path() / "cli.csv"));
    EXPECT_TRUE(std::filesystem::is_directory(folder_.Path() / "cli"));
}

// velmora-cli's statuses for a job that must not start (3) and for one that
// ran but could not write its package (4).
TEST_F(SimJob, CliRefusesBadStartsAndReportsAnUnwrittenPackage) {
    StartSim(Item("1", "\"title\":\"T\",\"price\":\"10\""));
    const std::filesystem::path home = folder_.Path() / "home";
    std::filesystem::create_directories(home / "options");
    std::filesystem::create_directories(folder_.Path() / "a.folder");
    std::filesystem::create_directories(folder_.Path() / "taken.csv");
    WriteFile(folder_.Path() / "list.txt", "T||1||10||http://x/item.htm?id=1\r\n");
    struct Case {
        const char* what;
        std::string out;           // --out
        std::string options;       // options.ini (UTF-8, written as GBK)
        int status;
        std::string message;       // expected on standard error
    };
    const std::string dir = folder_.Str();
    const std::vector<Case> cases = {
        {"written", dir + "/ok.csv", "", 0, ""},
        {"file name without a dot", dir + "/a.folder/pkg", "", 3, "请检查文件名是否正确！"},
        {"price adjustment without a percentage", dir + "/p.csv",
         "[PR_INFO]\r\np_type=真\r\nprice=\r\n", 3, "价格调整"},
        {"price adjustment with a word", dir + "/p.csv", "[PR_INFO]\r\np_type=真\r\nprice=abc\r\n",
         3, "价格调整"},
        {"a folder in the file's place", dir + "/taken.csv", "", 4, dir + "/taken.csv"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string out, err;
        int status = CliCopy(home, c.options, folder_.Path() / "list.txt", c.out, out, err);
        EXPECT_EQ(status, c.status) << err;
        EXPECT_NE(err.find(c.message), std::string::npos) << err;
        if (c.status == 3) {
            EXPECT_TRUE(out.empty()) << out;
            EXPECT_FALSE(std::filesystem::exists(c.out));
        } else {
            // The job ran: its counts come last, whatever became of the file,
            // and the check of a written package after them.
            EXPECT_TRUE(out.ends_with("下载总数： 1\n成功下载： 1\n下载失败： 0\n" +
                                      std::string(c.status == 0 ? "上传检查：1 个宝贝有问题\n" : "")))
                << out;
            EXPECT_EQ(out.find("文件写失败") != std::string::npos, c.status == 4);
            EXPECT_EQ(std::filesystem::is_regular_file(c.out), c.status == 0);
        }
    }
}

// An error page from the credential service is no credential document.
TEST_F(SimJob, CliCredentialsFromAnErrorPage) {
    StartSim(Item("1", "\"title\":\"T\""), {"status:path=/appjiami3.xml,code=200"});
    std::ostringstream out, err;
    cli::CliServices services;
    services.loadCredentials = [](const std::string& base) { return app::LoadCredentialsExplained(base); };
    EXPECT_EQ(cli::RunCli({"--service", sim_->ServiceBase(), "credentials"}, out, err, services),
              3);
    EXPECT_NE(err.str().find("预定信息 加载失败，请重新启动--"), std::string::npos);
}

// Paths reach the file system as they were given, whatever GBK holds, from
// every entry of the command line: --home and VELMORA_HOME (their
// options.ini is read), --list, --out (package, picture folder, failed
// list), --ca-file and [SERVER] ca_file (the gateway over https with the
// simulator's authority), a file:// service. Log lines are GBK text and show
// "?" for what GBK lacks; the command's own lines name the path as given.
TEST_F(SimJob, CliPathsReachTheFileSystemAsGiven) {
    StartSim(Item("1", "\"title\":\"T\""), {"apierror:item=2"}, true);
    const std::string document = net::HttpGet(sim_->ServiceBase() + "/appjiami3.xml");
    ASSERT_NE(document.find("appkey"), std::string::npos);
    const std::string list = "T||1||10||http://x/item.htm?id=1\r\nU||2||10||http://x/item.htm?id=2\r\n";
    cli::CliServices services;
    services.loadCredentials = [](const std::string& base) {
        return app::LoadCredentialsExplained(base);
    };
    auto run = [&](std::vector<std::string> args, std::string& out) {
        std::ostringstream o, e;
        const int status = cli::RunCli(args, o, e, services);
        app::SetProgramDirectoryOverride("");
        out = o.str();
        return status;
    };
    // What the job wrote at `package`, and what it said of it.
    auto expectJob = [&](const std::filesystem::path& package, const std::string& out) {
        const std::string base = package.native().substr(0, package.native().size() - 4);
        const std::filesystem::path failedList = base + "_失败.txt";
        // Layout 4 comes from the options.ini of that program directory; the
        // record of item 1 came over https.
        EXPECT_TRUE(ReadFile(package).starts_with(PackageHeader(4)));
        EXPECT_NE(ReadFile(package).find("\"T\""), std::string::npos);
        EXPECT_TRUE(std::filesystem::is_directory(base));
        EXPECT_EQ(ReadFile(failedList), "U||2||10||http://x/item.htm?id=2\r\n");
        EXPECT_NE(out.find(" 文件写成功！" + platform::GbkToUtf8(platform::ShownPath(package)) + "\n"),
                  std::string::npos)
            << out;
        EXPECT_NE(out.find("\n失败宝贝列表： " + failedList.native() + "\n"), std::string::npos)
            << out;
    };
    for (const std::string name : {"ö", "한", "😀", "淺表", "a b"}) {
        SCOPED_TRACE(name);
        const std::filesystem::path dir = folder_.Path() / ("d" + name);
        const std::filesystem::path ca = dir / ("ca" + name + ".pem");
        const std::filesystem::path service = dir / ("服务" + name);
        const std::filesystem::path listFile = dir / ("list" + name + ".txt");
        std::filesystem::create_directories(service);
        WriteFile(ca, ReadFile(folder_.Path() / "sim-ca.pem"));
        WriteFile(service / "appjiami3.xml", document);
        WriteFile(listFile, list);
        const std::vector<std::string> where = {
            "--gateway", "https://" + sim_->TlsHostAddress(1), "--mall-host", sim_->MallHost()};
        auto copyArgs = [&](std::vector<std::string> first, const std::filesystem::path& out) {
            first.insert(first.end(), where.begin(), where.end());
            first.insert(first.end(), {"copy", "--list", listFile.native(), "--out", out.native()});
            return first;
        };

        // --home, whose options.ini names the CA file, and a file:// service.
        const std::filesystem::path home = dir / ("home" + name);
        std::filesystem::create_directories(home / "options");
        WriteFile(home / "options" / "options.ini",
                  "[SAVE]\r\ntype=4\r\n[SERVER]\r\nca_file=" + platform::ProfilePathValue(ca) +
                      "\r\n");
        const std::filesystem::path package = dir / ("pkg" + name + ".csv");
        std::string out;
        EXPECT_EQ(run(copyArgs({"--home", home.native(), "--service", "file://" + service.native()},
                               package),
                      out),
                  1)
            << out;
        {
            SCOPED_TRACE("--home");
            expectJob(package, out);
        }

        // VELMORA_HOME and --ca-file.
        const std::filesystem::path env = dir / ("env" + name);
        std::filesystem::create_directories(env / "options");
        WriteFile(env / "options" / "options.ini", "[SAVE]\r\ntype=4\r\n");
        ::setenv("VELMORA_HOME", env.c_str(), 1);
        const std::filesystem::path second = dir / ("second" + name + ".csv");
        EXPECT_EQ(run(copyArgs({"--ca-file", ca.native(), "--service", sim_->ServiceBase()}, second),
                      out),
                  1)
            << out;
        ::unsetenv("VELMORA_HOME");
        SCOPED_TRACE("VELMORA_HOME");
        expectJob(second, out);
    }
    // Nothing went to a folder named by the GBK form of a path.
    EXPECT_FALSE(std::filesystem::exists(folder_.Path() / "d?"));
    platform::SetExtraCaFile("");
}

// Description pictures would be referenced by a path GBK cannot carry: such
// a job is refused before it writes anything.
TEST_F(SimJob, CliRefusesDescriptionPicturesInAFolderGbkCannotName) {
    StartSim(Item("1", "\"title\":\"T\""));
    const std::filesystem::path home = folder_.Path() / "jörg";
    WriteFile(folder_.Path() / "list.txt", "T||1||10||http://x/item.htm?id=1\r\n");
    std::string out, err;
    const std::filesystem::path refused = home / "d😀.csv";
    EXPECT_EQ(CliCopy(home, "[DL_PIC]\r\ndownload=真\r\n", folder_.Path() / "list.txt",
                      refused.native(), out, err),
              3);
    EXPECT_NE(err.find("GBK"), std::string::npos) << err;
    EXPECT_FALSE(std::filesystem::exists(refused));
}

// The CLI over a list file, against the running simulator.
class CliJob : public SimJob {
protected:
    std::vector<std::string> Args(const std::string& list, const std::string& out) {
        std::filesystem::create_directories(folder_.Path() / "home" / "options");
        return {"--home",      (folder_.Path() / "home").string(),
                "--service",   sim_->ServiceBase(),
                "--gateway",   sim_->GatewayHost(),
                "--mall-host", sim_->MallHost(),
                "copy",        "--list",
                list,          "--out",
                out};
    }
    int Copy(std::vector<std::string> args, std::string& text) {
        std::ostringstream out, err;
        cli::CliServices services;
        services.loadCredentials = [](const std::string& base) {
            return app::LoadCredentialsExplained(base);
        };
        int status = cli::RunCli(args, out, err, services);
        app::SetProgramDirectoryOverride("");
        text = out.str();
        return status;
    }
    // The item ids the gateway was asked for, in the order asked.
    std::vector<std::string> GatewayIds(std::size_t from = 0) const {
        std::vector<std::string> ids;
        std::vector<sim::LoggedRequest> requests = sim_->Requests();
        for (std::size_t i = from; i < requests.size(); ++i) {
            const std::string& t = requests[i].target;
            std::size_t p = t.find("num_iid=");
            if (!t.starts_with("/router/rest") || p == std::string::npos) continue;
            ids.push_back(t.substr(p + 8, t.find('&', p) - p - 8));
        }
        return ids;
    }
    // velmora-cli with `args` as a process of its own, its output thrown
    // away; 0 when it could not be started.
    static pid_t SpawnCli(std::vector<std::string> args) {
        std::vector<char*> argv{const_cast<char*>(VELMORA_CLI_PATH)};
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        pid_t pid = 0;
        if (posix_spawn(&pid, VELMORA_CLI_PATH, &actions, nullptr, argv.data(), environ) != 0) {
            pid = 0;
        }
        posix_spawn_file_actions_destroy(&actions);
        return pid;
    }
    // Row `i` of a list file, as the failed list writes it too.
    static std::string ListRow(int i) {
        return Gbk("宝贝") + std::to_string(i) + "||" + std::to_string(i) + "||" +
               std::to_string(i) + ".5||http://x/item.htm?id=" + std::to_string(i) + "\r\n";
    }
    static std::string ListOf(int count) {
        std::string list;
        for (int i = 1; i <= count; ++i) list += ListRow(i);
        return list;
    }
    static std::string Catalog(int count) {
        std::string items;
        for (int i = 1; i <= count; ++i) {
            items += (i > 1 ? "," : "") + Item(std::to_string(i), "\"title\":\"T" +
                                                                    std::to_string(i) + "\"");
        }
        return items;
    }
    static std::vector<std::string> Lines(const std::string& text) {
        std::vector<std::string> lines;
        for (std::size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos;
             start = end + 1) {
            lines.push_back(text.substr(start, end - start));
        }
        return lines;
    }
};

TEST_F(CliJob, FailedRowsGoToTheirListAndCopyingThatListRetriesThem) {
    // Items 2 and 4 fail over both credentials (three calls each), then answer.
    StartSim(Catalog(5), {"apierror:item=2,times=3", "apierror:item=4,times=3"});
    WriteFile(folder_.Path() / "list.txt", ListOf(5));
    std::string text;
    EXPECT_EQ(Copy(Args((folder_.Path() / "list.txt").string(), (folder_.Path() / "a.csv").string()),
                   text),
              1);
    const std::filesystem::path failedList = folder_.Path() / "a_失败.txt";
    EXPECT_EQ(ReadFile(failedList),
              Gbk("宝贝2||2||2.5||http://x/item.htm?id=2\r\n宝贝4||4||4.5||http://x/item.htm?id=4\r\n"));
    EXPECT_NE(text.find("失败宝贝列表： " + failedList.string() + "\n"), std::string::npos);
    EXPECT_TRUE(text.ends_with("下载失败： 2\n失败宝贝列表： " + failedList.string() +
                               "\n上传检查：3 个宝贝有问题\n"))
        << text;
    // The extra line follows W8 of items 2 and 4 only.
    std::vector<std::string> lines = Lines(text);
    std::set<std::string> notWritten;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        std::size_t at = lines[i].find(" 个宝贝 未写入数据包！");
        if (at == std::string::npos) continue;
        std::string w8 = lines[i].substr(0, at) + " 个宝贝 下载完成！";
        EXPECT_EQ(lines[i - 1], w8);
        notWritten.insert(lines[i].substr(lines[i].find("第：") + 6, 1));
    }
    EXPECT_EQ(notWritten, (std::set<std::string>{"2", "4"}));

    const std::size_t before = sim_->Requests().size();
    EXPECT_EQ(Copy(Args(failedList.string(), (folder_.Path() / "b.csv").string()), text), 0)
        << text;
    std::vector<std::string> retried = GatewayIds(before);
    std::sort(retried.begin(), retried.end());
    EXPECT_EQ(retried, (std::vector<std::string>{"2", "4"}));
    std::string package = ReadFile(folder_.Path() / "b.csv");
    EXPECT_NE(package.find("\"T2\""), std::string::npos);
    EXPECT_NE(package.find("\"T4\""), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(folder_.Path() / "b_失败.txt"));
    EXPECT_EQ(text.find("失败宝贝列表"), std::string::npos);
}

// Killed outright, or stopped by a closed terminal (SIGHUP, handled as
// SIGTERM: the job stops, status 129): either way the journal lets --resume
// continue where the job ended.
TEST_F(CliJob, AJobKilledHalfWayIsResumedWithoutFetchingItsRecordsAgain) {
    constexpr int kRows = 40;
    StartSim(Catalog(kRows), {"latency:path=/router/rest,ms=120"});
    WriteFile(folder_.Path() / "list.txt", ListOf(kRows));
    for (const int signal : {SIGKILL, SIGHUP}) {
        SCOPED_TRACE(signal);
        const std::string out = (folder_.Path() / ("k" + std::to_string(signal) + ".csv")).string();
        std::vector<std::string> args = Args((folder_.Path() / "list.txt").string(), out);

        const pid_t pid = SpawnCli(args);
        ASSERT_GT(pid, 0);
        // Killed once about a quarter of the rows are on the disk.
        auto journalEntries = [&] {
            std::string j = ReadFile(out + ".journal");
            return std::count(j.begin(), j.end(), '\n') - 1;
        };
        auto deadline = Clock::now() + 5s;
        while (journalEntries() < kRows / 4 && Clock::now() < deadline) std::this_thread::sleep_for(5ms);
        ::kill(pid, signal);
        int wstatus = 0;
        ::waitpid(pid, &wstatus, 0);
        if (signal == SIGKILL) {
            ASSERT_TRUE(WIFSIGNALED(wstatus));
        } else {
            ASSERT_TRUE(WIFEXITED(wstatus));
            EXPECT_EQ(WEXITSTATUS(wstatus), 128 + SIGHUP);
        }
        ASSERT_GE(journalEntries(), kRows / 4);
        ASSERT_LT(journalEntries(), kRows) << "the job ended before the kill";
        EXPECT_FALSE(std::filesystem::exists(out));

        // The rows the journal names were finished before the kill.
        std::set<std::string> finished;
        {
            std::string j = ReadFile(out + ".journal");
            std::vector<std::string> entries = Lines(j);
            for (std::size_t i = 1; i < entries.size(); ++i) {
                finished.insert(entries[i].substr(0, entries[i].find(' ')));
            }
        }
        const std::size_t before = sim_->Requests().size();
        args.push_back("--resume");
        std::string text;
        EXPECT_EQ(Copy(args, text), 0) << text;
        for (const std::string& id : GatewayIds(before)) {
            EXPECT_EQ(finished.count(id), 0u) << "row " << id << " fetched again";
        }
        EXPECT_EQ(GatewayIds(before).size(), kRows - finished.size());
        // Every row once, earlier and new records together.
        std::multiset<std::string> titles;
        std::vector<std::string> rows = Lines(platform::Replace(ReadFile(out), "\r\n", "\n"));
        ASSERT_EQ(rows.size(), 3u + kRows);
        for (std::size_t i = 3; i < rows.size(); ++i) titles.insert(rows[i].substr(0, rows[i].find(',')));
        for (int i = 1; i <= kRows; ++i) {
            EXPECT_EQ(titles.count("\"T" + std::to_string(i) + "\""), 1u) << i;
        }
        EXPECT_FALSE(std::filesystem::exists(out + ".part"));
        EXPECT_FALSE(std::filesystem::exists(out + ".journal"));
        args.pop_back();
    }
}

// A disk that fills up part-way (here a file size limit on velmora-cli)
// stops the job at once with status 4 and the cause; the earlier package
// stays byte for byte, and the draft and its journal stay so the job goes on
// from there once there is room again.
TEST_F(CliJob, ALocalWriteFailureStopsTheJobAndKeepsItsJournal) {
    constexpr int kRows = 30;
    StartSim(Catalog(kRows));
    WriteFile(folder_.Path() / "list.txt", ListOf(kRows));
    const std::string out = (folder_.Path() / "f.csv").string();
    WriteFile(out, "earlier package");
    std::vector<std::string> args = Args((folder_.Path() / "list.txt").string(), out);
    std::vector<char*> argv{const_cast<char*>(VELMORA_CLI_PATH)};
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    int errPipe[2];
    ASSERT_EQ(::pipe(errPipe), 0);
    // A forked copy of this multi-threaded test does nothing but exec: no
    // allocation, whose lock another thread may have held at the fork.
    const rlimit limit{PackageHeader(5).size() + 2000, PackageHeader(5).size() + 2000};
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(null, 0);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::setrlimit(RLIMIT_FSIZE, &limit);
        ::dup2(null, 1);
        ::dup2(errPipe[1], 2);
        ::close(errPipe[0]);
        ::execv(VELMORA_CLI_PATH, argv.data());
        ::_exit(127);
    }
    ::close(null);
    ::close(errPipe[1]);
    std::string err;
    char buffer[4096];
    for (ssize_t n; (n = ::read(errPipe[0], buffer, sizeof buffer)) > 0;) err.append(buffer, std::size_t(n));
    ::close(errPipe[0]);
    int wstatus = 0;
    ::waitpid(pid, &wstatus, 0);
    ASSERT_TRUE(WIFEXITED(wstatus));
    EXPECT_EQ(WEXITSTATUS(wstatus), 4) << err;
    EXPECT_NE(err.find("the data package was not written: " + out + ": 文件太大，超过了系统允许的大小"),
              std::string::npos)
        << err;
    EXPECT_EQ(ReadFile(out), "earlier package");
    std::set<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder_.Path())) {
        files.insert(entry.path().filename().string());
    }
    EXPECT_EQ(files, (std::set<std::string>{"f", "f.csv", "f.csv.journal", "f.csv.part", "f_失败.txt",
                                            "home", "list.txt", "catalog.json"}));
    std::set<std::string> finished;
    const std::vector<std::string> entries = Lines(ReadFile(out + ".journal"));
    for (std::size_t i = 1; i < entries.size(); ++i) {
        finished.insert(entries[i].substr(0, entries[i].find(' ')));
    }
    ASSERT_GT(finished.size(), 0u);
    ASSERT_LT(finished.size(), std::size_t(kRows));
    // The rows without a record are listed, as after any job that ends
    // (the list is small enough for the limit).
    std::string unfinished;
    for (int i = 1; i <= kRows; ++i) {
        if (!finished.contains(std::to_string(i))) unfinished += ListRow(i);
    }
    EXPECT_EQ(ReadFile(folder_.Path() / "f_失败.txt"), unfinished);

    // Room again: the job goes on from its journal.
    const std::size_t before = sim_->Requests().size();
    args.push_back("--resume");
    std::string text;
    EXPECT_EQ(Copy(args, text), 0) << text;
    EXPECT_EQ(GatewayIds(before).size(), kRows - finished.size());
    std::multiset<std::string> titles;
    std::vector<std::string> rows = Lines(platform::Replace(ReadFile(out), "\r\n", "\n"));
    ASSERT_EQ(rows.size(), 3u + kRows);
    for (std::size_t i = 3; i < rows.size(); ++i) titles.insert(rows[i].substr(0, rows[i].find(',')));
    for (int i = 1; i <= kRows; ++i) EXPECT_EQ(titles.count("\"T" + std::to_string(i) + "\""), 1u) << i;
}

}  // namespace

// ---- How the job meets the gateway's own errors ----

namespace {

// A plain-http forward proxy on loopback: one request per connection, its
// absolute address sent on to the server as a path, the answer relayed back
// whole. Counts the requests it carried.
class LoopbackProxy {
public:
    LoopbackProxy() {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        int on = 1;
        ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        ::listen(listener_, 64);
        socklen_t length = sizeof addr;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &length);
        port_ = ntohs(addr.sin_port);
        thread_ = std::thread([this] { Accept(); });
    }
    ~LoopbackProxy() {
        stopping_ = true;
        ::shutdown(listener_, SHUT_RDWR);
        ::close(listener_);
        thread_.join();
        for (std::thread& t : relays_) t.join();
    }
    int Port() const { return port_; }
    int Requests() const { return requests_.load(); }
    // The first lines of the requests carried, as the client sent them.
    std::vector<std::string> Targets() const {
        std::lock_guard lock(mutex_);
        return targets_;
    }

private:
    void Accept() {
        for (;;) {
            int client = ::accept(listener_, nullptr, nullptr);
            if (client < 0 || stopping_) {
                if (client >= 0) ::close(client);
                return;
            }
            std::lock_guard lock(mutex_);
            relays_.emplace_back([this, client] { Relay(client); });
        }
    }
    void Relay(int client) {
        timeval tv{2, 0};
        ::setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        std::string head;
        char buf[8192];
        while (head.find("\r\n\r\n") == std::string::npos) {
            ssize_t n = ::recv(client, buf, sizeof buf, 0);
            if (n <= 0) break;
            head.append(buf, static_cast<std::size_t>(n));
        }
        // "GET http://127.0.0.1:P/path HTTP/1.1"
        std::smatch m;
        static const std::regex line("^([A-Z]+) http://([0-9.]+):([0-9]+)(/[^ ]*) (HTTP/1\\.[01])");
        if (!std::regex_search(head, m, line)) {
            ::close(client);
            return;
        }
        ++requests_;
        {
            std::lock_guard lock(mutex_);
            targets_.push_back(head.substr(0, head.find("\r\n")));
        }
        int server = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(static_cast<std::uint16_t>(std::stoi(m[3])));
        ::inet_pton(AF_INET, m[2].str().c_str(), &addr.sin_addr);
        ::setsockopt(server, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        if (::connect(server, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
            std::string rest = head.substr(head.find("\r\n") + 2);
            std::string out = m[1].str() + " " + m[4].str() + " " + m[5].str() + "\r\n" +
                              "Connection: close\r\n" + rest;
            ::send(server, out.data(), out.size(), MSG_NOSIGNAL);
            ssize_t n;
            while ((n = ::recv(server, buf, sizeof buf, 0)) > 0) {
                ::send(client, buf, static_cast<std::size_t>(n), MSG_NOSIGNAL);
            }
        }
        ::close(server);
        ::close(client);
    }

    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::atomic<int> requests_{0};
    mutable std::mutex mutex_;
    std::vector<std::string> targets_;
    std::vector<std::thread> relays_;
    std::thread thread_;
};

// The pauses and rests of a test job, short enough not to be felt.
JobSeams QuickSeams() {
    JobSeams seams = ProgramSeams();
    seams.troublePauses = {40ms, 80ms, 160ms};
    seams.restMargin = 0ms;
    seams.unnamedRest = 300ms;
    return seams;
}

}  // namespace

class GatewayErrorJob : public CliJob {
protected:
    // Runs a job over items 1..count with QuickSeams; the job is kept for
    // the checks.
    void RunJob(int count, std::chrono::minutes maxWait = std::chrono::minutes(10),
                std::chrono::milliseconds maxTotalWait = std::chrono::minutes(60)) {
        std::vector<std::string> ids;
        for (int i = 1; i <= count; ++i) ids.push_back(std::to_string(i));
        setup_ = Setup(ids);
        setup_.maxWait = maxWait;
        setup_.maxTotalWait = maxTotalWait;
        job_ = std::make_unique<CopyJob>(reader_, log_.Sink());
        finished_ = 0;
        JobEvents events;
        events.onFinished = [this] { ++finished_; };
        const auto start = Clock::now();
        ASSERT_TRUE(job_->Start(setup_, QuickSeams(), std::move(events)));
        job_->Wait();
        took_ = Clock::now() - start;
    }
    int CallsFor(const std::string& id) const {
        const std::vector<std::string> ids = GatewayIds();
        return static_cast<int>(std::count(ids.begin(), ids.end(), id));
    }
    // Whether `first` is logged before `second` for the same item line prefix.
    bool LoggedBefore(const std::string& first, const std::string& second) const {
        const std::vector<std::string> m = Messages();
        auto a = std::find_if(m.begin(), m.end(),
                              [&](const std::string& s) { return s.find(first) != s.npos; });
        auto b = std::find_if(m.begin(), m.end(),
                              [&](const std::string& s) { return s.find(second) != s.npos; });
        return a != m.end() && b != m.end() && a < b;
    }

    FixedSettings reader_{CopySettings{}};
    JobSetup setup_;
    std::unique_ptr<CopyJob> job_;
    std::atomic<int> finished_{0};  // onFinished calls of the last RunJob
    Clock::duration took_{};
};

TEST_F(GatewayErrorJob, AGoneItemFailsAtOnceWithOneCall) {
    for (const char* sub : {"delete", "notfound"}) {
        SCOPED_TRACE(sub);
        StartSim(Catalog(3), {std::string("gone:item=2,sub=") + sub});
        log_.Clear();
        RunJob(3);
        EXPECT_EQ(CallsFor("2"), 1) << "no retry, no rotation";
        EXPECT_EQ(job_->State().Succeeded(), 2);
        const std::string gone = "获取失败 第：2/3 个宝贝   基本信息！（宝贝不存在或已下架）";
        EXPECT_EQ(Count(gone), 1);
        EXPECT_TRUE(LoggedBefore(gone, " 第：2/3 个宝贝 未写入数据包！"));
        EXPECT_EQ(Count("正在重试"), 0);
        ASSERT_EQ(job_->FailedRows().size(), 1u);
        EXPECT_EQ(job_->FailedRows()[0].id, "2");
    }
}

TEST_F(GatewayErrorJob, ARefusedCredentialDropsOutAndTheOthersFinish) {
    struct Case {
        const char* rule;
        const char* refusedLine;
    };
    for (const Case& c : {Case{"badkey:cred=1", "第 1 组预定信息被接口拒绝"},
                          Case{"badkey:cred=2,code=29", "第 2 组预定信息被接口拒绝"}}) {
        SCOPED_TRACE(c.rule);
        StartSim(Catalog(12), {c.rule});
        log_.Clear();
        RunJob(12);
        EXPECT_EQ(job_->State().Succeeded(), 12);
        EXPECT_FALSE(job_->EndedItself());
        EXPECT_EQ(Count(c.refusedLine), 1) << "named once, by position";
        EXPECT_EQ(Count("正在重试"), 0) << "a refusal is not a retry";
        for (const auto& cred : sim_->GetCatalog().credentials) {
            EXPECT_EQ(Count(cred.appkey), 0);
            EXPECT_EQ(Count(cred.secret), 0);
        }
    }
}

TEST_F(GatewayErrorJob, EveryCredentialRefusedEndsTheJobResumable) {
    StartSim(Catalog(4), {"badkey:cred=1", "badkey:cred=2,code=29"});
    WriteFile(folder_.Path() / "list.txt", ListOf(4));
    std::string text;
    const std::string out = (folder_.Path() / "a.csv").string();
    EXPECT_EQ(Copy(Args((folder_.Path() / "list.txt").string(), out), text), 1);
    EXPECT_NE(text.find("  预定信息已失效，请重新启动--\n"), std::string::npos) << text;
    EXPECT_TRUE(text.ends_with("预定信息已失效，请重新启动--\n")) << "the summary ends with it";
    EXPECT_NE(text.find("下载失败： 4\n失败宝贝列表： "), std::string::npos) << text;
    EXPECT_EQ(ReadFile(folder_.Path() / "a_失败.txt"), ListOf(4));
    EXPECT_FALSE(std::filesystem::exists(out)) << "no package, only the draft";

    // The draft is taken over once the keys are good again.
    sim_->ClearFaults();
    std::vector<std::string> resumed = Args((folder_.Path() / "list.txt").string(), out);
    resumed.push_back("--resume");
    EXPECT_EQ(Copy(resumed, text), 0) << text;
    EXPECT_NE(ReadFile(out).find("\"T4\""), std::string::npos);
}

TEST_F(GatewayErrorJob, PassingTroubleIsTriedAgainAfterItsPauses) {
    struct Case {
        const char* rule;
        int calls;         // gateway calls for item 1
        int troubleLines;  // "接口暂时故障" lines
        int retries;       // W2 lines: the rotation after the pauses
        bool recorded;
        Clock::duration leastTime;
    };
    const Case cases[] = {
        {"remote:item=1,times=2", 3, 2, 0, true, 120ms},
        {"status:path=/router/rest,query=num_iid=1&,code=503,times=3", 4, 3, 0, true, 280ms},
        {"cut:path=/router/rest,query=num_iid=1&,times=1", 2, 1, 0, true, 40ms},
        // Still failing after three pauses: the rotation over both credentials.
        {"remote:item=1", 1 + 3 + 2, 3, 2, false, 280ms},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rule);
        StartSim(Catalog(2), {c.rule});
        log_.Clear();
        RunJob(2);
        EXPECT_EQ(CallsFor("1"), c.calls);
        EXPECT_EQ(Count(" 第：1/2 个宝贝 接口暂时故障"), c.troubleLines);
        EXPECT_EQ(Count("第1个宝贝下载失败！正在重试！"), c.retries);
        EXPECT_EQ(job_->State().Written(1), c.recorded);
        EXPECT_TRUE(job_->State().Written(2));
        EXPECT_GE(took_, c.leastTime);
    }
}

TEST_F(GatewayErrorJob, AStopEndsAPauseAtOnce) {
    StartSim(Catalog(1), {"remote:item=1"});
    WriteFile(folder_.Path() / "out.csv", "earlier package");
    JobSeams seams = ProgramSeams();
    seams.troublePauses = {10s, 10s, 10s};
    CopyJob job(reader_, log_.Sink());
    ASSERT_TRUE(job.Start(Setup({"1"}), seams, {}));
    const auto deadline = Clock::now() + 3s;
    while (Count("接口暂时故障") == 0 && Clock::now() < deadline) std::this_thread::sleep_for(5ms);
    ASSERT_EQ(Count("接口暂时故障"), 1);
    StopAndExpectNothingMore(job);
}

TEST_F(GatewayErrorJob, ABanIsWaitedOutAndEveryItemArrives) {
    // Without bans first, for the floor of this machine.
    StartSim(Catalog(24));
    RunJob(24);
    const Clock::duration floor = took_;
    ASSERT_EQ(job_->State().Succeeded(), 24);

    // The whole app banned for a second on every 10th call: two bans.
    StartSim(Catalog(24), {"ban:every=10,seconds=1"});
    log_.Clear();
    RunJob(24);
    EXPECT_EQ(job_->State().Succeeded(), 24);
    EXPECT_EQ(Count("正在重试"), 0) << "a rest is not a retry";
    const int waits = Count(" 个宝贝 接口调用受限，等待 1 秒");
    EXPECT_GE(waits, 1);
    // One line per wait, not per look at the clock: a worker that meets the
    // rest (its own call refused, or on its way to the next call) waits it
    // out in one piece, so each of the five workers logs at most once per
    // ban, and 24 calls that get through start two bans.
    EXPECT_LE(waits, 5 * 2);
    EXPECT_GE(static_cast<int>(GatewayIds().size()) - 24, 2) << "each ban refused a call";
    EXPECT_LE(took_, (floor + 2s) * 11 / 10 + 200ms);
    EXPECT_GE(took_, 1s);
}

TEST_F(GatewayErrorJob, ABanLongerThanTheJobMayWaitEndsItResumable) {
    StartSim(Catalog(6), {"ban:seconds=1200"});
    RunJob(6, std::chrono::minutes(1));
    EXPECT_LT(took_, 2s) << "nothing is waited for";
    EXPECT_EQ(job_->SelfEnding().cause, SelfEndCause::CallLimit);
    EXPECT_FALSE(job_->Running());
    EXPECT_EQ(finished_.load(), 1) << "told once, as a job that ran to its end";
    EXPECT_EQ(Count("  接口调用受限，需等待 1200 秒，超过最长等待 1 分钟，采集已停止。请在 "), 1);
    // Why, after whatever the other workers were still logging; then only
    // where the rows without a record are listed.
    const std::vector<std::string> m = Messages();
    ASSERT_GE(m.size(), 2u);
    EXPECT_NE(m[m.size() - 2].find("采集已停止"), std::string::npos) << m[m.size() - 2];
    EXPECT_NE(m.back().find("失败宝贝列表"), std::string::npos) << m.back();
    EXPECT_NE(job_->SelfEnding().reason.find(Gbk(" 之后继续采集")), std::string::npos);
    EXPECT_EQ(job_->FailedRows().size(), 6u);
    EXPECT_TRUE(std::filesystem::exists(folder_.Path() / "out_失败.txt"));
    EXPECT_FALSE(std::filesystem::exists(folder_.Path() / "out.csv"));
    EXPECT_TRUE(CheckSavePath(setup_, CopySettings{}).resumable);
}

// A gateway that bans for short spells again and again: each rest is short
// enough, their sum is bounded. Past the total the job ends as for a long
// ban, resumable, and the line names both limits.
TEST_F(GatewayErrorJob, RestsHaveATotal) {
    StartSim(Catalog(3), {"ban:every=1,seconds=1"});
    RunJob(3, std::chrono::minutes(10), 2500ms);
    EXPECT_LT(took_, 4s);
    EXPECT_EQ(job_->SelfEnding().cause, SelfEndCause::TotalWait);
    EXPECT_EQ(job_->State().Succeeded(), 0);
    EXPECT_EQ(Count("  接口调用受限，本次采集已累计等待 "), 1);
    EXPECT_EQ(Count(" 秒将超过累计最长等待 0 分钟（单次最长等待 10 分钟），采集已停止。请在 "), 1);
    EXPECT_NE(job_->SelfEnding().reason.find(Gbk(" 之后继续采集（未完成的宝贝可以继续）")),
              std::string::npos);
    EXPECT_EQ(job_->FailedRows().size(), 3u);
    EXPECT_TRUE(CheckSavePath(setup_, CopySettings{}).resumable);
    // Five workers waiting out the same rest count it once: two rests of a
    // second fit into 2.5 s, so the job waited about two seconds.
    EXPECT_GE(took_, 1900ms);
}

TEST_F(GatewayErrorJob, ACallLimitWithoutSecondsRestsTheUnnamedTime) {
    StartSim(Catalog(1), {"apierror:code=7,msg=App Call Limited,times=2"});
    RunJob(1);
    EXPECT_EQ(job_->State().Succeeded(), 1);
    EXPECT_EQ(CallsFor("1"), 3);
    EXPECT_EQ(Count(" 第：1/1 个宝贝 接口调用受限，等待 1 秒"), 1) << "300 ms, shown rounded up";
    EXPECT_GE(took_, 300ms);
}

TEST_F(GatewayErrorJob, EveryRequestGoesThroughTheProxyAndItsLogOnStaysOut) {
    StartSim("");
    const std::string id = sim_->GetCatalog().shops.at(0).itemIds.at(0);
    const std::string id2 = sim_->GetCatalog().shops.at(0).itemIds.at(1);
    WriteFile(folder_.Path() / "list.txt", "a||" + id + "||1||x\r\nb||" + id2 + "||1||x\r\n");
    std::filesystem::create_directories(folder_.Path() / "home" / "options");
    WriteFile(folder_.Path() / "home" / "options" / "options.ini",
              Gbk("[DL_PIC]\r\ndownload=真\r\nfall=3\r\n"));
    LoopbackProxy proxy;
    std::vector<std::string> args =
        Args((folder_.Path() / "list.txt").string(), (folder_.Path() / "a.csv").string());
    const std::string proxyAddress =
        "http://seller:s3cret-pw@127.0.0.1:" + std::to_string(proxy.Port());
    args.insert(args.begin(), {"--proxy", proxyAddress});
    std::ostringstream out, err;
    cli::CliServices services;
    services.loadCredentials = [](const std::string& base) {
        return app::LoadCredentialsExplained(base);
    };
    const int status = cli::RunCli(args, out, err, services);
    app::SetProgramDirectoryOverride("");
    platform::SetProcessProxy("");
    EXPECT_EQ(status, 0) << out.str() << err.str();
    EXPECT_GT(sim_->Requests().size(), 10u) << "credentials, gateway and pictures";
    EXPECT_EQ(proxy.Requests(), static_cast<int>(sim_->Requests().size()));
    for (const std::string& t : proxy.Targets())
        EXPECT_TRUE(t.find(" http://127.0.0.1:") != t.npos) << t;
    EXPECT_EQ((out.str() + err.str()).find("s3cret"), std::string::npos);

    // Without one of the program's own, the environment's proxy is used.
    const std::size_t before = sim_->Requests().size();
    const int carried = proxy.Requests();
    std::vector<std::string> plain(args.begin() + 2, args.end());
    ::setenv("http_proxy", ("http://127.0.0.1:" + std::to_string(proxy.Port())).c_str(), 1);
    std::ostringstream out1, err1;
    const int plainStatus = cli::RunCli(plain, out1, err1, services);
    ::unsetenv("http_proxy");
    app::SetProgramDirectoryOverride("");
    EXPECT_EQ(plainStatus, 0) << out1.str() << err1.str();
    EXPECT_GT(sim_->Requests().size(), before);
    EXPECT_EQ(proxy.Requests() - carried, static_cast<int>(sim_->Requests().size() - before));

    // no_proxy sends the hosts it names straight to them, as libcurl does.
    const int carriedBefore = proxy.Requests();
    const std::size_t direct = sim_->Requests().size();
    ::setenv("http_proxy", ("http://127.0.0.1:" + std::to_string(proxy.Port())).c_str(), 1);
    ::setenv("no_proxy", "localhost, 127.0.0.0/8", 1);
    std::ostringstream out3, err3;
    const int directStatus = cli::RunCli(plain, out3, err3, services);
    ::unsetenv("http_proxy");
    ::unsetenv("no_proxy");
    app::SetProgramDirectoryOverride("");
    EXPECT_EQ(directStatus, 0) << out3.str() << err3.str();
    EXPECT_GT(sim_->Requests().size(), direct);
    EXPECT_EQ(proxy.Requests(), carriedBefore);

    // A proxy that nobody answers is named, without its log-on.
    std::ostringstream out2, err2;
    args[1] = "http://seller:s3cret-pw@127.0.0.1:1";
    EXPECT_EQ(cli::RunCli(args, out2, err2, services), 3);
    app::SetProgramDirectoryOverride("");
    platform::SetProcessProxy("");
    EXPECT_NE(err2.str().find("代理服务器无法连接（http://127.0.0.1:1）"), std::string::npos)
        << err2.str();
    EXPECT_EQ((out2.str() + err2.str()).find("s3cret"), std::string::npos);
}

// A big shop, and the same shop again the next day.
class BigShopJob : public CliJob {
protected:
    // The IDs of a package as "只复制新宝贝" reads them.
    static std::vector<std::string> IdsOf(const std::filesystem::path& package) {
        const PackageIds read = ReadPackageIds(package);
        EXPECT_TRUE(read.readable) << package;
        return read.ids;
    }
    // Starts velmora-cli with `args`, waits until `journal` names `entries`
    // records and hangs it up (as a closed terminal does).
    void HangUpOnceWritten(std::vector<std::string> args, const std::filesystem::path& journal,
                           long entries) {
        const pid_t pid = SpawnCli(args);
        ASSERT_GT(pid, 0);
        auto written = [&] {
            std::string j = ReadFile(journal);
            return static_cast<long>(std::count(j.begin(), j.end(), '\n')) - 1;
        };
        const auto deadline = Clock::now() + 60s * VELMORA_TEST_TIME_SCALE;
        while (written() < entries && Clock::now() < deadline) std::this_thread::sleep_for(5ms);
        ::kill(pid, SIGHUP);
        int wstatus = 0;
        ::waitpid(pid, &wstatus, 0);
        ASSERT_TRUE(WIFEXITED(wstatus));
        EXPECT_EQ(WEXITSTATUS(wstatus), 128 + SIGHUP);
    }
};

// 2,401 rows with --split: packages of 1000, 1000 and 401 records side by
// side, every ID in exactly one. Stopped inside part 2, the finished part
// stays and --resume goes on in part 2 without fetching a written record
// again.
TEST_F(BigShopJob, SplitListStoppedInPartTwoIsResumedThere) {
    constexpr int kRows = 2401;
    StartSim(Catalog(kRows), {"latency:path=/router/rest,ms=2"});
    WriteFile(folder_.Path() / "list.txt", ListOf(kRows));
    const std::filesystem::path out = folder_.Path() / "pkg.csv";
    std::vector<std::string> args = Args((folder_.Path() / "list.txt").string(), out.string());
    args.push_back("--split");
    std::string text;

    // Without --split the list is refused as always.
    EXPECT_EQ(Copy(std::vector<std::string>(args.begin(), args.end() - 1), text), 3);
    EXPECT_TRUE(GatewayIds().empty());

    const std::filesystem::path part1 = folder_.Path() / "pkg_1.csv";
    const std::filesystem::path part2 = folder_.Path() / "pkg_2.csv";
    const std::filesystem::path part3 = folder_.Path() / "pkg_3.csv";
    HangUpOnceWritten(args, JournalPathOf(part2), 100);
    ASSERT_EQ(IdsOf(part1).size(), 1000u);
    ASSERT_FALSE(std::filesystem::exists(part2));
    ASSERT_FALSE(std::filesystem::exists(part3));
    std::set<std::string> finished;
    {
        std::vector<std::string> entries = Lines(ReadFile(JournalPathOf(part2)));
        for (std::size_t i = 1; i < entries.size(); ++i) {
            finished.insert(entries[i].substr(0, entries[i].find(' ')));
        }
    }
    ASSERT_GE(finished.size(), 100u);
    ASSERT_LT(finished.size(), 1000u) << "part 2 ended before the stop";

    const std::size_t before = sim_->Requests().size();
    args.push_back("--resume");
    EXPECT_EQ(Copy(args, text), 0) << text;
    const std::vector<std::string> fetched = GatewayIds(before);
    for (const std::string& id : fetched) {
        EXPECT_GT(std::stoi(id), 1000) << "part 1 fetched again";
        EXPECT_EQ(finished.count(id), 0u) << "row " << id << " fetched again";
    }
    EXPECT_EQ(fetched.size(), kRows - 1000 - finished.size());

    std::multiset<std::string> ids;
    const std::size_t sizes[] = {1000, 1000, 401};
    const std::filesystem::path parts[] = {part1, part2, part3};
    for (int p = 0; p < 3; ++p) {
        const std::vector<std::string> partIds = IdsOf(parts[p]);
        EXPECT_EQ(partIds.size(), sizes[p]) << p;
        ids.insert(partIds.begin(), partIds.end());
        EXPECT_TRUE(std::filesystem::is_directory(folder_.Path() / ("pkg_" + std::to_string(p + 1))));
    }
    for (int i = 1; i <= kRows; ++i) EXPECT_EQ(ids.count(std::to_string(i)), 1u) << i;
    // Title-only items: each has no price, so each part's check flags all.
    EXPECT_NE(text.find("下载总数： 2401\n成功下载： 2401\n下载失败： 0\n"
                        "数据包 1：pkg_1.csv  共 1000 个，成功 1000 个，失败 0 个，上传检查：1000 个宝贝有问题\n"
                        "数据包 2：pkg_2.csv  共 1000 个，成功 1000 个，失败 0 个，上传检查：1000 个宝贝有问题\n"
                        "数据包 3：pkg_3.csv  共 401 个，成功 401 个，失败 0 个，上传检查：401 个宝贝有问题\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("第 3/3 个数据包：" + part3.string() + "（401 个宝贝）"), std::string::npos);
}

// The same shop the next day with 5 new items: --new-only fetches just
// those; an earlier package that does not read is named and ignored; with
// nothing new the job does not start and that is no failure.
TEST_F(BigShopJob, NewOnlyCopiesWhatEarlierPackagesDoNotHold) {
    StartSim(Catalog(25));
    WriteFile(folder_.Path() / "day1.txt", ListOf(20));
    WriteFile(folder_.Path() / "day2.txt", ListOf(25));
    std::string text;
    ASSERT_EQ(Copy(Args((folder_.Path() / "day1.txt").string(),
                        (folder_.Path() / "day1.csv").string()),
                   text),
              0)
        << text;
    WriteFile(folder_.Path() / "damaged.csv", "\"version 1.00\r\n");

    std::vector<std::string> args =
        Args((folder_.Path() / "day2.txt").string(), (folder_.Path() / "day2.csv").string());
    args.push_back("--new-only");
    std::size_t before = sim_->Requests().size();
    EXPECT_EQ(Copy(args, text), 0) << text;
    std::vector<std::string> fetched = GatewayIds(before);
    std::sort(fetched.begin(), fetched.end());
    EXPECT_EQ(fetched, (std::vector<std::string>{"21", "22", "23", "24", "25"})) << text;
    EXPECT_EQ(IdsOf(folder_.Path() / "day2.csv").size(), 5u);
    EXPECT_NE(text.find("  数据包读不出，已忽略：damaged.csv（"), std::string::npos) << text;
    EXPECT_NE(text.find("  已跳过已复制宝贝：20 个（见 day1.csv）\n"), std::string::npos) << text;
    EXPECT_NE(text.find("下载总数： 5\n成功下载： 5\n下载失败： 0\n"), std::string::npos) << text;

    // Day three: nothing new.
    args = Args((folder_.Path() / "day2.txt").string(), (folder_.Path() / "day3.csv").string());
    args.push_back("--new-only");
    before = sim_->Requests().size();
    EXPECT_EQ(Copy(args, text), 0) << text;
    EXPECT_TRUE(GatewayIds(before).empty());
    EXPECT_NE(text.find("已跳过已复制宝贝：25 个（见 day1.csv、day2.csv）"), std::string::npos) << text;
    EXPECT_FALSE(std::filesystem::exists(folder_.Path() / "day3.csv"));
}

// Links to the source shop's pages: found by the upload check in a package
// made without "去除描述中的链接", gone from one made with it, the text
// and the picture inside them kept.
TEST_F(BigShopJob, StrippedLinksPassTheCheck) {
    const std::string desc =
        "\"desc\":\"<p>纯棉面料，舒适透气</p><a href=\\\"http://item.taobao.com/item.htm?id=9\\\">"
        "相关宝贝<img src=\\\"http://{pichost}/img.taobaocdn.com/a/rel.jpg\\\"></a>\"";
    StartSim(Item("1", "\"title\":\"T1\",\"price\":\"12.50\",\"num\":\"5\"," + desc));
    WriteFile(folder_.Path() / "list.txt", ListOf(1));
    const std::filesystem::path home = folder_.Path() / "home";
    std::string out, err;
    EXPECT_EQ(CliCopy(home, "", folder_.Path() / "list.txt", (folder_.Path() / "a.csv").string(),
                      out, err),
              0)
        << err;
    EXPECT_NE(out.find("上传检查：1 个宝贝有问题"), std::string::npos) << out;
    EXPECT_EQ(CheckPackage(folder_.Path() / "a.csv").findings.size(), 1u);
    EXPECT_EQ(platform::GbkToUtf8(CheckPackage(folder_.Path() / "a.csv").findings[0].rule), "描述含链接");

    EXPECT_EQ(CliCopy(home, "[DESC]\r\nstrip_links=真\r\n", folder_.Path() / "list.txt",
                      (folder_.Path() / "b.csv").string(), out, err),
              0)
        << err;
    EXPECT_NE(out.find("上传检查：0 个宝贝有问题"), std::string::npos) << out;
    const std::string package = platform::GbkToUtf8(ReadFile(folder_.Path() / "b.csv"));
    EXPECT_EQ(package.find("<a"), std::string::npos);
    EXPECT_NE(package.find("相关宝贝<img src="), std::string::npos) << package;
}

// An item whose gateway call brings no usable answer is named once, with
// its cause in Chinese, in place of the success lines; nothing else of it
// is read or downloaded. Item 2 of each job is answered.
TEST_F(GatewayErrorJob, AnItemWithoutAnswerNamesItsCauseOnce) {
    test::LoopbackServer logOnProxy([](const std::string&) {
        return test::Reply(
            "HTTP/1.1 407 Proxy Authentication Required\r\n"
            "Proxy-Authenticate: Basic realm=\"p\"\r\nContent-Length: 0\r\n\r\n");
    });
    struct Case {
        std::string rule;  // a fault rule, or "refused" / "proxy"
        std::string cause;
        int calls;  // gateway calls for item 1 (the simulator's count)
    };
    const std::string only1 = "path=/router/rest,query=num_iid=1&";
    const std::vector<Case> cases = {
        {"status:" + only1 + ",code=404", "服务器返回状态 404（找不到网页）", 1},
        // 5xx and cut answers are tried again after their three pauses; no
        // other credential is tried for a server's trouble.
        {"status:" + only1 + ",code=503", "服务器返回状态 503（服务暂时不可用）", 4},
        {"cut:" + only1, "连接中断，回答不完整 GATEWAY", 4},
        {"status:" + only1 + ",code=200", "接口的回答不是 XML 文档", 1},
        {"apierror:item=1", "接口返回错误（代码 41）", 3},
        {"remote:item=1", "接口暂时故障，重试后仍未恢复", 6},
        {"gone:item=1", "宝贝不存在或已下架", 1},
        {"refused", "连接被拒绝 127.0.0.1:1", 0},
        {"proxy", "代理服务器要求登录（407）", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rule);
        const bool ruled = c.rule != "refused" && c.rule != "proxy";
        StartSim(Catalog(2), ruled ? std::vector<std::string>{c.rule} : std::vector<std::string>{});
        if (c.rule == "refused") openplatform::SetGatewayHost("127.0.0.1:1");
        if (c.rule == "proxy") {
            platform::SetProcessProxy("http://127.0.0.1:" + std::to_string(logOnProxy.Port()));
        }
        log_.Clear();
        RunJob(2);
        platform::SetProcessProxy("");
        const std::string cause = platform::Replace(c.cause, "GATEWAY", sim_->GatewayHost());
        EXPECT_EQ(CallsFor("1"), c.calls);
        EXPECT_EQ(Count("  获取失败 第：1/2 个宝贝   基本信息！（" + cause + "）\r\n"), 1);
        EXPECT_EQ(Count("获取失败"), ruled ? 1 : 2) << "only the failed items";
        for (const char* success :
             {"获取成功 第：1/2", "成功获取 第：1/2", "开始获取 第：1/2  个宝贝   描述",
              "第：1/2  个宝贝   宝贝主图数据", "接口读取失败"}) {
            EXPECT_EQ(Count(success), 0) << success;
        }
        EXPECT_TRUE(LoggedBefore("获取失败 第：1/2", " 第：1/2 个宝贝 未写入数据包！"));
        EXPECT_EQ(job_->State().Written(2), ruled);
        const CommonFailure most = job_->State().MostCommonFailure();
        EXPECT_EQ(platform::GbkToUtf8(most.cause), cause);
        EXPECT_EQ(most.count, ruled ? 1 : 2);
        sim_->Stop();
    }
}

// A job that wrote no record leaves the package already at its path byte
// for byte, says so, and ends with status 1; one with some failures names
// their most common cause too.
TEST_F(CliJob, AJobThatCopiedNothingReplacesNothing) {
    StartSim(Catalog(3));
    WriteFile(folder_.Path() / "list.txt", ListOf(3));
    const std::string out = (folder_.Path() / "a.csv").string();
    WriteFile(out, "earlier package");
    std::vector<std::string> args = Args((folder_.Path() / "list.txt").string(), out);
    args[5] = "127.0.0.1:1";  // --gateway: nobody listens
    std::string text;
    EXPECT_EQ(Copy(args, text), 1) << text;
    EXPECT_EQ(ReadFile(out), "earlier package");
    for (const char* left : {".part", ".journal"}) {
        EXPECT_FALSE(std::filesystem::exists(out + left)) << left;
    }
    EXPECT_NE(text.find(" 没有宝贝写入数据包（失败 3 个）\n"), std::string::npos) << text;
    EXPECT_NE(text.find("没有复制到宝贝\n最常见原因：连接被拒绝 127.0.0.1:1（3 个）\n下载总数： 3\n"
                        "成功下载： 0\n下载失败： 3\n"),
              std::string::npos)
        << text;
    for (const char* never : {"文件写成功", "上传检查", "文件写失败"}) {
        EXPECT_EQ(text.find(never), std::string::npos) << never;
    }

    sim_->Stop();
    StartSim(Catalog(3), {"apierror:item=2"});
    EXPECT_EQ(Copy(Args((folder_.Path() / "list.txt").string(), out), text), 1) << text;
    EXPECT_NE(text.find("最常见原因：接口返回错误（代码 41）（1 个）\n下载总数： 3\n"),
              std::string::npos)
        << text;
    EXPECT_EQ(text.find("没有复制到宝贝"), std::string::npos) << text;
    EXPECT_NE(ReadFile(out).find("\"T3\""), std::string::npos);
}

// `--out` into folders that are not there yet: made before the first fetch;
// a folder that cannot be made, or a link planted where the draft goes,
// keeps the job from starting (status 3, the cause on standard error).
TEST_F(CliJob, TheOutputFolderIsMadeBeforeTheFirstFetch) {
    StartSim(Catalog(2));
    WriteFile(folder_.Path() / "list.txt", ListOf(2));
    WriteFile(folder_.Path() / "plain", "a file, not a folder");
    WriteFile(folder_.Path() / "victim", "the seller's own");
    std::filesystem::create_symlink(folder_.Path() / "victim", folder_.Path() / "linked.csv.part");
    struct Case {
        std::string out;
        int status;
        std::string says;  // on standard error, UTF-8
    };
    const std::vector<Case> cases = {
        {(folder_.Path() / "new" / "deeper" / "pkg.csv").string(), 0, ""},
        {(folder_.Path() / "plain" / "sub" / "pkg.csv").string(), 3,
         "velmora-cli: copy: 无法创建文件夹：" + (folder_.Path() / "plain" / "sub").string() +
             "\n原因："},
        {(folder_.Path() / "linked.csv").string(), 3,
         "velmora-cli: copy: 数据包旁边的“" + (folder_.Path() / "linked.csv.part").string() +
             "”不是本程序写的普通文件"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.out);
        const std::size_t before = sim_->Requests().size();
        std::vector<std::string> args = Args((folder_.Path() / "list.txt").string(), c.out);
        std::ostringstream out, err;
        cli::CliServices services;
        services.loadCredentials = [](const std::string& base) {
            return app::LoadCredentialsExplained(base);
        };
        EXPECT_EQ(cli::RunCli(args, out, err, services), c.status) << out.str() << err.str();
        app::SetProgramDirectoryOverride("");
        if (c.status == 0) {
            EXPECT_NE(ReadFile(c.out).find("\"T2\""), std::string::npos);
            EXPECT_TRUE(std::filesystem::is_directory(c.out.substr(0, c.out.size() - 4)));
            continue;
        }
        EXPECT_NE(err.str().find(c.says), std::string::npos) << err.str();
        EXPECT_TRUE(GatewayIds(before).empty()) << "no gateway call";
        EXPECT_EQ(out.str().find("成功下载"), std::string::npos) << out.str();
    }
    EXPECT_EQ(ReadFile(folder_.Path() / "victim"), "the seller's own");
}

// A picture that does not arrive whole (cut, 404) leaves no file in the
// picture folder; the record still lists it, as it lists any failed picture.
TEST_F(SimJob, FailedPicturesLeaveNoFile) {
    StartSim(Item("5",
                  "\"title\":\"P\",\"item_imgs\":[\"http://{pichost}/img.taobaocdn.com/m1.jpg\","
                  "\"http://{pichost}/img.taobaocdn.com/cut.jpg\","
                  "\"http://{pichost}/img.taobaocdn.com/gone.jpg\"]"),
             {"cut:path=/img.taobaocdn.com/cut.jpg,bytes=10",
              "status:path=/img.taobaocdn.com/gone.jpg,code=404"});
    CopySettings s;
    s.packageFormat = 5;
    ASSERT_TRUE(Run({"5"}, s));
    ASSERT_EQ(succeeded_, 1);
    const std::vector<std::string> names = NamesIn(Package());
    ASSERT_EQ(names.size(), 3u) << "every picture is listed";
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder_.Path() / "out")) {
        EXPECT_GT(entry.file_size(), 0u) << entry.path();
        files.push_back(entry.path().filename().string());
    }
    EXPECT_EQ(files, std::vector<std::string>{names[0] + ".tbi"});
}
