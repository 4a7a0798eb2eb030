#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/ProgramDir.h"
#include "cli/Cli.h"
#include "cli/Command.h"
#include "platform/Gbk.h"

using namespace velmora;

namespace {

class CopyCommandTest : public ::testing::Test {
protected:
    void SetUp() override {
        home_ = std::filesystem::temp_directory_path() /
                ("velmora-copy-" +
                 std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        std::filesystem::remove_all(home_);
        std::filesystem::create_directories(home_ / "options");
        credentials_ = {{"k1", "s1"}};
    }
    void TearDown() override {
        app::SetProgramDirectoryOverride("");
        std::filesystem::remove_all(home_);
    }

    struct Run {
        int status;
        std::string out;
        std::string err;
    };
    Run Copy(std::vector<std::string> args) {
        args.insert(args.begin(), {"--home", home_.string(), "copy"});
        std::ostringstream out, err;
        cli::CliServices services;
        services.loadCredentials = [this](const std::string&) {
            return app::CredentialLoad{.credentials = credentials_};
        };
        int status = cli::RunCli(args, out, err, services);
        return {status, out.str(), err.str()};
    }
    std::string ListFile(int rows, const std::string& name = "list.txt") {
        std::ofstream file(home_ / name, std::ios::binary);
        for (int i = 1; i <= rows; ++i) {
            file << platform::Gbk("宝贝") << i << "||" << i << "||9.9||http://x/item.htm?id=" << i
                 << "\r\n";
        }
        return (home_ / name).string();
    }

    std::filesystem::path home_;
    app::CredentialList credentials_;
};

TEST_F(CopyCommandTest, UsageErrors) {
    for (const auto& args : std::vector<std::vector<std::string>>{{},
                                                                  {"--list"},
                                                                  {"--out", "x.csv"},
                                                                  {"--list", "a", "--bogus"},
                                                                  {"--list", "a", "--out"}}) {
        Run run = Copy(args);
        EXPECT_EQ(run.status, cli::kExitUsage) << ::testing::PrintToString(args);
        EXPECT_FALSE(run.err.empty());
    }
}

TEST_F(CopyCommandTest, JobThatCannotStartGivesStatusThree) {
    std::string list = ListFile(2);
    credentials_.clear();
    Run noCredentials = Copy({"--list", list});
    EXPECT_EQ(noCredentials.status, 3);
    EXPECT_NE(noCredentials.err.find("预定信息 加载失败"), std::string::npos);

    credentials_ = {{"k1", "s1"}};
    Run unreadable = Copy({"--list", (home_ / "missing.txt").string()});
    EXPECT_EQ(unreadable.status, 3);
    EXPECT_NE(unreadable.err.find("missing.txt"), std::string::npos);

    Run empty = Copy({"--list", ListFile(0, "empty.txt")});
    EXPECT_EQ(empty.status, 3);
    EXPECT_EQ(Copy({"--list", ""}).status, 3);

    Run noPath = Copy({"--list", ListFile(2), "--out", ""});
    EXPECT_EQ(noPath.status, 3);
    EXPECT_NE(noPath.err.find("请检查保存的文件名是否正确！"), std::string::npos) << noPath.err;

    Run tooMany = Copy({"--list", ListFile(1001, "big.txt"), "--out", (home_ / "o.csv").string()});
    EXPECT_EQ(tooMany.status, 3);
    EXPECT_NE(tooMany.err.find("每次采集数量不超过1000个"), std::string::npos) << tooMany.err;
    EXPECT_FALSE(std::filesystem::exists(home_ / "o.csv"));
    EXPECT_TRUE(tooMany.out.empty());

    // Rows, but not one with an item ID: no job that ends at once as if it
    // had worked.
    {
        std::ofstream file(home_ / "noid.txt", std::ios::binary);
        file << "||||||\r\na||||9.9||http://x/\r\nb||abc||1||http://x/\r\n";
    }
    Run noId = Copy({"--list", (home_ / "noid.txt").string(), "--out", (home_ / "o.csv").string()});
    EXPECT_EQ(noId.status, 3);
    EXPECT_NE(noId.err.find("列表为空"), std::string::npos) << noId.err;
    EXPECT_FALSE(std::filesystem::exists(home_ / "o.csv"));

    // Lines of separators alone give no row at all: the same answer.
    {
        std::ofstream file(home_ / "bars.txt", std::ios::binary);
        file << "||\r\n||\r\n";
    }
    Run bars = Copy({"--list", (home_ / "bars.txt").string(), "--out", (home_ / "o.csv").string()});
    EXPECT_EQ(bars.status, 3);
    EXPECT_NE(bars.err.find("列表为空"), std::string::npos) << bars.err;
}

// A list with no end (a device, a FIFO nobody writes to, a folder) or far
// beyond any list is refused at once instead of read for ever.
TEST_F(CopyCommandTest, ListWithoutAnEndIsRefused) {
    const std::filesystem::path fifo = home_ / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::filesystem::path huge = home_ / "huge.txt";
    std::ofstream(huge).close();
    std::filesystem::resize_file(huge, (64u << 20) + 1);  // sparse: costs no disk
    for (const std::string& list :
         {std::string("/dev/zero"), fifo.string(), home_.string(), huge.string()}) {
        const auto started = std::chrono::steady_clock::now();
        Run run = Copy({"--list", list, "--out", (home_ / "o.csv").string()});
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(1)) << list;
        EXPECT_EQ(run.status, 3) << list;
        EXPECT_NE(run.err.find("is no list file"), std::string::npos) << list << run.err;
    }
    EXPECT_FALSE(std::filesystem::exists(home_ / "o.csv"));
}

}  // namespace
