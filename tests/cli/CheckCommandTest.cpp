/*
 * Drives the "check" subcommand through RunCli with captured output and error streams and no
 * services. Each test first writes a one-item layout-5 package CSV with the package writer into
 * its own temporary folder. The tests check the exit status and the exact text for a clean
 * package, for a finding in text and CSV formats, for a missing or non-package file, and for
 * malformed arguments.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "cli/CheckCommand.h"
#include "cli/Cli.h"
#include "copyjob/ItemRecord.h"
#include "copyjob/PackageWriter.h"
#include "platform/Gbk.h"

using namespace velmora;

namespace {

class CheckCommandTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The folder is named after the test and removed before it is created, so leftovers from
        // an earlier run cannot affect the result.
        dir_ = std::filesystem::temp_directory_path() /
               ("velmora-check-" +
                std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_ / "pkg");
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    struct Run {
        int status;
        std::string out;
        std::string err;
    };
    Run Check(std::vector<std::string> args) {
        // Callers pass only the arguments that follow the subcommand name.
        args.insert(args.begin(), "check");
        std::ostringstream out, err;
        int status = cli::RunCli(args, out, err, {});
        return {status, out.str(), err.str()};
    }
    // A layout-5 package of one item with this title and no pictures.
    std::string Package(const std::string& utf8Title) {
        copyjob::ItemRecord r;
        r.itemId = "5031";
        r.title = platform::Gbk(utf8Title);
        r.price = "10";
        r.num = "3";
        r.desc = platform::Gbk("<p>一件好宝贝的描述</p>");
        std::ofstream file(dir_ / "pkg.csv", std::ios::binary);
        // The header and the single line must use the same layout number (5) for the file to read
        // back as a package.
        file << copyjob::PackageHeader(5) << copyjob::PackageLine(r, 5, "mall");
        return (dir_ / "pkg.csv").string();
    }

    std::filesystem::path dir_;
};

TEST_F(CheckCommandTest, CleanPackageGivesZero) {
    Run run = Check({Package("连衣裙")});
    EXPECT_EQ(run.status, cli::kExitOk) << run.err;
    EXPECT_EQ(run.out, "检查宝贝： 1 个，有问题： 0 个，问题： 0 条\n");
}

TEST_F(CheckCommandTest, FindingsAreListedAndGiveFive) {
    std::string title;
    // Each "长" is 2 bytes in GBK, so 36 of them make 72 bytes, which is over the 60-byte limit and
    // gives exactly one finding.
    for (int i = 0; i < 36; ++i) title += "长";
    const std::string path = Package(title);
    Run text = Check({path});
    EXPECT_EQ(text.status, cli::kExitFindings);
    EXPECT_EQ(text.out,
              "第1个宝贝（5031）：标题超过60字节（72字节）\n"
              "检查宝贝： 1 个，有问题： 1 个，问题： 1 条\n");

    // In CSV format, standard output carries only the table: a UTF-8 BOM, CRLF line ends and
    // quoted fields. The summary moves to the error stream.
    Run csv = Check({path, "--format", "csv"});
    EXPECT_EQ(csv.status, cli::kExitFindings);
    EXPECT_EQ(csv.out,
              "\xEF\xBB\xBF宝贝,问题,值\r\n"
              "\"第1个宝贝（5031）\",\"标题超过60字节\",\"72字节\"\r\n");
    EXPECT_EQ(csv.err, "检查宝贝： 1 个，有问题： 1 个，问题： 1 条\n");
}

TEST_F(CheckCommandTest, UnreadablePackageGivesThree) {
    // Named as given, whatever GBK holds.
    const std::string none = (dir_ / "none ö😀.csv").string();
    Run missing = Check({none});
    EXPECT_EQ(missing.status, 3);
    EXPECT_EQ(missing.err, "velmora-cli: check: " + none + ": 文件打不开\n");
    // A readable file that is not a package also gives status 3 and writes nothing to standard
    // output.
    std::ofstream(dir_ / "notes.csv") << "just some notes\n";
    Run notes = Check({(dir_ / "notes.csv").string()});
    EXPECT_EQ(notes.status, 3);
    EXPECT_NE(notes.err.find("不是数据包"), std::string::npos) << notes.err;
    EXPECT_TRUE(notes.out.empty());
}

TEST_F(CheckCommandTest, UsageErrors) {
    // The usage cases are: no package, two packages, --format without a value, an unknown format,
    // and an unknown option.
    for (const auto& args : std::vector<std::vector<std::string>>{
             {}, {"a.csv", "b.csv"}, {"a.csv", "--format"}, {"a.csv", "--format", "xml"},
             {"--bogus", "a.csv"}}) {
        Run run = Check(args);
        EXPECT_EQ(run.status, cli::kExitUsage) << ::testing::PrintToString(args);
        EXPECT_FALSE(run.err.empty());
    }
}

}  // namespace
