/*
 * Runs the command-line "add" subcommand end to end and checks its exit status, its two output
 * streams and the list file it leaves behind. Each test builds its arguments through the fixture's
 * Add helper, which calls cli::RunCli in this process with string streams in place of the console.
 * When a test has started the simulator from the intake fixture, the simulator serves the shop and
 * item pages, and SimOptions faults make chosen requests hang or fail. SetUp gives every test its
 * own empty home directory named after the test, and TearDown deletes it again. One test instead
 * forks and runs the built program so that a file size limit applies to it alone.
 */
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <future>
#include <sstream>
#include <thread>

#include "IntakeFixture.h"
#include "app/ListFile.h"
#include "app/ProgramDir.h"
#include "cli/Cli.h"
#include "cli/Command.h"
#include "platform/Files.h"
#include "platform/Text.h"

using namespace velmora;
using intake::testing::IntakeTest;

namespace {

// Fixture whose home_ and list_ are fresh for each test; tests reach the command only through Add
// and read the result back through ListBytes.
class AddCommandTest : public IntakeTest {
protected:
    void SetUp() override {
        IntakeTest::SetUp();
        home_ = std::filesystem::temp_directory_path() /
                ("velmora-add-" +
                 std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        // Removing first clears anything left by an earlier run of the same test, so the home
        // holds only the "options" directory when a test starts; the write-failure test counts on
        // that.
        std::filesystem::remove_all(home_);
        std::filesystem::create_directories(home_ / "options");
        // Only a path: the file does not exist until a test or the command writes it.
        list_ = (home_ / "list.txt").string();
    }
    void TearDown() override {
        // Setting the override back to an empty string keeps a directory set during one test from
        // reaching later tests.
        app::SetProgramDirectoryOverride("");
        std::filesystem::remove_all(home_);
        IntakeTest::TearDown();
    }

    // Result of one RunCli call: its return value and everything written to the two streams.
    struct Run {
        int status;
        std::string out, err;
    };
    // Global options go before the subcommand: --home always, and the simulator's item and mall
    // hosts only when sim_ is set, then "add" and the test's words in order; e.g. {"--mode=shop",
    // "--list", L, U} becomes --home H --item-host I --mall-host M add --mode=shop --list L U.
    Run Add(std::vector<std::string> words) {
        std::vector<std::string> args = {"--home", home_.string()};
        if (sim_) {
            args.insert(args.end(),
                        {"--item-host", sim_->ItemHost(), "--mall-host", sim_->MallHost()});
        }
        args.push_back("add");
        args.insert(args.end(), words.begin(), words.end());
        std::ostringstream out, err;
        const int status = cli::RunCli(args, out, err, {});
        return {status, out.str(), err.str()};
    }
    // The read's outcome is not checked, so tests that expect no file at all check with
    // std::filesystem::exists instead.
    std::string ListBytes() const {
        std::string bytes;
        platform::ReadFileBytes(list_, bytes);
        return bytes;
    }

    std::filesystem::path home_;
    std::string list_;
};

TEST_F(AddCommandTest, UsageErrors) {
    // Each case lacks a required piece or holds a bad one: the empty case is "add" with nothing
    // after it, "--fast" is an option the command does not take, and the last gives "--mode"
    // without a value.
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"--mode", "shop", "--list", "x.txt"},        // no address
        {"--mode", "store", "--list", "x.txt", "a"},  // unknown mode
        {"--mode", "shop", "a"},                      // no list file
        {"--list", "x.txt", "a"},                     // no mode
        {"--mode", "shop", "--list", "x.txt", "--fast", "a"},
        {"--mode"},
    };
    for (const auto& words : cases) {
        const Run run = Add(words);
        // Printing the words names the failing case, since all cases share one loop.
        EXPECT_EQ(run.status, cli::kExitUsage) << ::testing::PrintToString(words);
        // A usage error must always explain itself on the error stream.
        EXPECT_FALSE(run.err.empty());
    }
}

TEST_F(AddCommandTest, StopSignalsKeepTheRowsCollectedSoFar) {
    // Page 1 answers, pages 2 and 3 hang: the signal stops the crawl, the
    // rows of page 1 are still appended and the status tells the signal.
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(signal);
        sim::SimOptions options;
        // Host 3 hangs only on listing pages 2 and 3, so page 1's 24 rows are the only ones that
        // can arrive.
        options.faults = {"hang:host=3,query=pageNum=2", "hang:host=3,query=pageNum=3"};
        StartSim(options);
        // Every round starts with no list file and an empty item store, because the previous round
        // left 24 rows in both.
        std::filesystem::remove(list_);
        app::Items().Clear();
        // Run on another thread so that this thread can raise the signal while the command is
        // blocked; the future is always waited on before the round ends, so the reference capture
        // stays valid.
        std::future<Run> run = std::async(std::launch::async, [&] {
            return Add({"--mode=shop", "--list", list_, "http://" + sim_->HostAddress(3) + "/"});
        });
        // Polls for up to 400 × 10 ms = 4 s until page 1's rows are in app::Items().
        for (int i = 0; i < 400 && app::Items().Count() < 24; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_EQ(app::Items().Count(), 24);
        // std::raise signals this process, which is the command's process too, so the command has
        // to catch the signal and return instead of letting the process die.
        ASSERT_EQ(std::raise(signal), 0);
        ASSERT_EQ(run.wait_for(std::chrono::seconds(5)), std::future_status::ready);
        // The status follows the shell convention 128 + signal number, e.g. 128 + 2 = 130 for
        // SIGINT.
        EXPECT_EQ(run.get().status, 128 + signal);
        // Being stopped does not lose the rows already collected: page 1's 24 are in the file.
        EXPECT_EQ(app::ParseListFile(ListBytes()).size(), 24u);
        // Stopped so that the next round's StartSim starts a fresh simulator.
        sim_->Stop();
    }
}

TEST_F(AddCommandTest, AStopSignalEndsAHangingFirstFetchWithinASecond) {
    sim::SimOptions options;
    options.faults = {"hang:host=3"};
    StartSim(options);
    std::future<Run> run = std::async(std::launch::async, [&] {
        return Add({"--mode=shop", "--list", list_, "http://" + sim_->HostAddress(3) + "/"});
    });
    // The shop's first page has been asked for and hangs.
    ASSERT_TRUE(sim_->AwaitRequests([](const auto& requests) { return !requests.empty(); },
                                    std::chrono::milliseconds(2000)));
    // The clock starts only after the simulator has logged a request, so the signal lands while
    // the first fetch is in flight.
    const auto signalled = std::chrono::steady_clock::now();
    ASSERT_EQ(std::raise(SIGINT), 0);
    ASSERT_EQ(run.wait_for(std::chrono::seconds(1)), std::future_status::ready);
    // The wait and the measured time both bound the stop to under a second.
    EXPECT_LT(std::chrono::steady_clock::now() - signalled, std::chrono::seconds(1));
    const Run done = run.get();
    EXPECT_EQ(done.status, 128 + SIGINT);
    // No row was collected, so the list file is never created.
    EXPECT_FALSE(std::filesystem::exists(list_));
}

TEST_F(AddCommandTest, ShopRowsAreAppendedToTheListFile) {
    StartSim();
    // An existing row in the list format, with fields separated by "||" and ended by CRLF; the
    // command must append after it.
    ASSERT_TRUE(platform::WriteFileBytes(list_, "old||1||2||http://x/item.htm?id=1\r\n"));
    const Run run = Add({"--mode=shop", "--list", list_, "http://" + sim_->HostAddress(3) + "/"});
    EXPECT_EQ(run.status, cli::kExitOk) << run.err;
    const std::string bytes = ListBytes();
    // rfind at position 0 checks that the file still begins with the old row, byte for byte.
    EXPECT_EQ(bytes.rfind("old||1||2||http://x/item.htm?id=1\r\n", 0), 0u);
    const auto rows = app::ParseListFile(bytes);
    // 73 = the 1 old row + the 72 items of shop 3.
    ASSERT_EQ(rows.size(), 73u);
    EXPECT_EQ(rows.back().address, "http://" + sim_->ItemHost() + "/item.htm?id=" + rows.back().id);
    // One line feed per row: every row is ended and no blank lines were added.
    EXPECT_EQ(std::count(bytes.begin(), bytes.end(), '\n'), 73);
    // Log lines in UTF-8 on the output, the completion line last; like the
    // window's, it counts the whole list, the file's row included.
    EXPECT_NE(run.out.find("  共搜索到：72 个商品\n"), std::string::npos);
    const std::string done = "  宝贝下载完成 【共提取了：  73  个宝贝】\n";
    // Guards the substr below, which would throw if the output were shorter than the completion
    // line.
    ASSERT_GE(run.out.size(), done.size());
    EXPECT_EQ(run.out.substr(run.out.size() - done.size()), done);
}

// Pages that could not be read leave the list short: the rows found are
// appended, the output ends with the count of missing pages, the message
// goes to the error stream and the status is 1.
TEST_F(AddCommandTest, AShopWithAFailedPageEndsWithStatusOne) {
    sim::SimOptions options;
    // Only page 2 of shop 3 answers 500, so pages 1 and 3 still deliver their rows.
    options.faults = {"status:host=3,code=500,query=pageNum=2"};
    StartSim(options);
    const Run run = Add({"--mode=shop", "--list", list_, "http://" + sim_->HostAddress(3) + "/"});
    EXPECT_EQ(run.status, cli::kExitFailure) << run.err;
    // 48 = 2 readable pages × 24 rows.
    EXPECT_EQ(app::ParseListFile(ListBytes()).size(), 48u);
    const std::string missing = "有 1 页读取失败，可能少了约 24 个宝贝";
    EXPECT_TRUE(run.out.ends_with("  " + missing + "\n")) << run.out;
    EXPECT_NE(run.out.find(" 第：2/3 页读取失败（服务器返回状态 500（服务器内部错误））\n"),
              std::string::npos)
        << run.out;
    // The failed page is never also reported as read.
    EXPECT_EQ(run.out.find("第：2/3 页读取成功"), std::string::npos);
    // The missing-pages message goes to both streams: last on the output and somewhere on the
    // error stream.
    EXPECT_NE(run.err.find(missing), std::string::npos) << run.err;
}

// The seller's list file is replaced whole or not at all: a write cut short
// by a full disk (here a file size limit) leaves every row it had, and the
// command says so with status 4, the path and the cause.
TEST_F(AddCommandTest, AListFileThatCannotBeWrittenKeepsItsRows) {
    StartSim();
    const std::string old = "old||1||2||http://x/item.htm?id=1\r\n";
    ASSERT_TRUE(platform::WriteFileBytes(list_, old));
    // The child's error stream goes to this file inside the home, which is why the home ends up
    // with three entries.
    const std::string errFile = (home_ / "err.txt").string();
    // argv[0] is the program path; the remaining arguments are the ones Add would build, written
    // out here because the program runs outside RunCli.
    std::vector<std::string> args = {VELMORA_CLI_PATH,
                                     "--home",
                                     home_.string(),
                                     "--item-host",
                                     sim_->ItemHost(),
                                     "--mall-host",
                                     sim_->MallHost(),
                                     "add",
                                     "--mode=shop",
                                     "--list",
                                     list_,
                                     "http://" + sim_->HostAddress(3) + "/"};
    // execv needs a null-terminated char* array; building it before the fork leaves the child
    // nothing to do but system calls.
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    // The program itself under the limit, in a process of its own: a forked
    // copy of this multi-threaded test must do nothing but exec.
    const int errFd = ::open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const int nullFd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(errFd, 0);
    ASSERT_GE(nullFd, 0);
    const pid_t pid = ::fork();
    if (pid == 0) {
        // In the child, writes past 1024 bytes fail: the old row fits, while the old row plus 72
        // more rows does not, which stands in for a full disk; stdout goes to /dev/null and stderr
        // to err.txt, and _exit(127) runs only if execv returns, without running the forked copy's
        // destructors.
        const rlimit limit{1024, 1024};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        ::dup2(nullFd, 1);
        ::dup2(errFd, 2);
        ::execv(VELMORA_CLI_PATH, argv.data());
        ::_exit(127);
    }
    ::close(errFd);
    ::close(nullFd);
    // The parent has closed its copies of both descriptors and now waits for the child to finish.
    int status = 0;
    ::waitpid(pid, &status, 0);
    // The program has to exit with its own status rather than be killed by the limit.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), cli::kExitPackageNotWritten);
    // The old file is left exactly as it was: the replacement is all or nothing.
    EXPECT_EQ(ListBytes(), old);
    std::string err;
    platform::ReadFileBytes(errFile, err);
    EXPECT_NE(err.find("not written: " + list_ + ": 文件太大，超过了系统允许的大小"), std::string::npos) << err;
    // Exactly three entries in the home means no temporary or partial file was left behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(home_),
                            std::filesystem::directory_iterator()),
              3)
        << "options, list.txt and err.txt only";
}

TEST_F(AddCommandTest, SeveralItemAddressesMakeANewFile) {
    StartSim();
    std::vector<std::string> words = {"--mode", "single", "--list", list_};
    std::vector<std::string> ids;
    for (const auto& [id, item] : sim_->GetCatalog().items) {
        ids.push_back(id);
        words.push_back("http://" + sim_->ItemHost() + "/item.htm?id=" + id);
        // Stops after two items; the catalog's iteration order decides which two, and ids records
        // them in that order.
        if (ids.size() == 2) break;
    }
    const Run run = Add(words);
    EXPECT_EQ(run.status, cli::kExitOk);
    const auto rows = app::ParseListFile(ListBytes());
    ASSERT_EQ(rows.size(), 2u);
    // Rows follow the order in which the addresses were given.
    EXPECT_EQ(rows[0].id, ids[0]);
    EXPECT_EQ(rows[1].id, ids[1]);
    // Single mode writes nothing to the output when it succeeds.
    EXPECT_EQ(run.out, "");
}

// The file name holds an emoji and Hangul, which GBK cannot encode; the command must create the
// file under exactly this name.
TEST_F(AddCommandTest, ListFileNameGbkCannotHoldIsKept) {
    StartSim();
    const std::string id = sim_->GetCatalog().items.begin()->first;
    const std::string name = "list😀 한.txt";
    // Built from a u8string so that the path takes the bytes as UTF-8 text.
    list_ = (home_ / std::filesystem::path(std::u8string(name.begin(), name.end()))).string();
    const Run run = Add(
        {"--mode", "single", "--list", list_, "http://" + sim_->ItemHost() + "/item.htm?id=" + id});
    EXPECT_EQ(run.status, cli::kExitOk) << run.err;
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(home_)) {
        // On POSIX native() is the raw byte name; directories such as "options" are skipped, so
        // only the list file should appear.
        if (entry.is_regular_file()) files.push_back(entry.path().filename().native());
    }
    // One file, named byte for byte as given, with no renamed copy.
    EXPECT_EQ(files, std::vector<std::string>{name});
}

TEST_F(AddCommandTest, IdsAlreadyInTheListFileAreSkipped) {
    StartSim();
    const std::string shop = "http://" + sim_->HostAddress(3) + "/";
    // The first item of shop 3 is already in the file, so the crawl must skip it.
    const std::string known = sim_->GetCatalog().FindShop(3)->itemIds.front();
    const std::string old = "old||" + known + "||2||http://x/item.htm?id=" + known + "\r\n";
    ASSERT_TRUE(platform::WriteFileBytes(list_, old));

    Run run = Add({"--mode", "shop", "--list", list_, shop});
    EXPECT_EQ(run.status, cli::kExitOk) << run.err;
    std::string bytes = ListBytes();
    EXPECT_EQ(bytes.rfind(old, 0), 0u);
    // 72 rows = the 1 old row + 71 new; the duplicate was not added again.
    EXPECT_EQ(app::ParseListFile(bytes).size(), 72u);
    const std::string skippedOne = "  已跳过重复宝贝： 1 个\n";
    ASSERT_GE(run.out.size(), skippedOne.size());
    // The skip count is the last line of the output.
    EXPECT_EQ(run.out.substr(run.out.size() - skippedOne.size()), skippedOne);

    // Everything is listed now: nothing added, status 1, the file unchanged.
    run = Add({"--mode", "shop", "--list", list_, shop});
    // A second run finds all 72 ids listed, adds nothing, returns failure and leaves the bytes as
    // they were.
    EXPECT_EQ(run.status, cli::kExitFailure);
    EXPECT_EQ(ListBytes(), bytes);
    EXPECT_NE(run.out.find("  已跳过重复宝贝： 72 个\n"), std::string::npos);
}

TEST_F(AddCommandTest, NothingRecognisedGivesStatusOneAndNoFile) {
    StartSim();
    const Run run =
        Add({"--mode", "list", "--list", list_, "http://" + sim_->HostAddress(2) + "/"});
    // In list mode the root address of shop 2 is not taken as a category address.
    EXPECT_EQ(run.status, cli::kExitFailure);
    // The whole output must be exactly this one line, its leading time included.
    EXPECT_EQ(run.out, "2013年12月4日9时5分7秒  分类地址输入不正确，未识别到宝贝！\n");
    // Nothing was recognised, so no file is created.
    EXPECT_FALSE(std::filesystem::exists(list_));
}

}  // namespace
