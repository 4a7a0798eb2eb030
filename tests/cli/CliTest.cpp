#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "app/AppState.h"
#include "app/ProgramDir.h"
#include "cli/Cli.h"
#include "cli/Command.h"
#include "platform/Files.h"

using namespace velmora;

namespace {

struct CliRun {
    int status;
    std::string out;
    std::string err;
};

class CliTest : public ::testing::Test {
protected:
    void SetUp() override {
        home_ = std::filesystem::temp_directory_path() /
                ("velmora-cli-" +
                 std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        std::filesystem::remove_all(home_);
        std::filesystem::create_directories(home_ / "options");
    }
    void TearDown() override {
        app::SetProgramDirectoryOverride("");
        std::filesystem::remove_all(home_);
    }

    CliRun Cli(std::vector<std::string> args) {
        std::ostringstream out, err;
        cli::CliServices services;
        services.loadCredentials = [this](const std::string& base) {
            askedBase_ = base;
            return app::CredentialLoad{.credentials = credentials_};
        };
        const int status = cli::RunCli(args, out, err, services);
        return {status, out.str(), err.str()};
    }

    std::filesystem::path home_;
    app::CredentialList credentials_;
    std::string askedBase_;
};

TEST_F(CliTest, HelpAndVersion) {
    const CliRun help = Cli({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("credentials"), std::string::npos);
    EXPECT_NE(help.out.find("--mall-host"), std::string::npos);
    const CliRun version = Cli({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, std::string("velmora-cli ") + VELMORA_VERSION + "\n");
}

TEST_F(CliTest, UsageErrorsGiveStatusTwo) {
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"--home"},
        {"--bogus", "credentials"},
        {"nosuchcommand"},
        {"--service", "", "credentials"},
        {"credentials", "extra"},
    };
    for (const auto& args : cases) {
        const CliRun run = Cli(args);
        EXPECT_EQ(run.status, cli::kExitUsage) << ::testing::PrintToString(args);
        EXPECT_FALSE(run.err.empty());
        EXPECT_TRUE(run.out.empty());
    }
}

TEST_F(CliTest, CredentialsPrintsOnlyTheCount) {
    credentials_ = {{"key-one", "secret-one"}, {"key-two", "secret-two"}, {"k3", "s3"}};
    const CliRun run =
        Cli({"--home", home_.string(), "--service", "http://127.0.0.1:9/v", "credentials"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "3\n");
    EXPECT_EQ(askedBase_, "http://127.0.0.1:9/v");
    for (const char* secret : {"key-one", "secret-one", "s3"}) {
        EXPECT_EQ(run.out.find(secret), std::string::npos);
        EXPECT_EQ(run.err.find(secret), std::string::npos);
    }
}

TEST_F(CliTest, CredentialFailureGivesStatusThree) {
    const CliRun run = Cli({"--home=" + home_.string(), "credentials"});
    EXPECT_EQ(run.status, cli::kExitNoCredentials);
    EXPECT_EQ(run.err, "预定信息 加载失败，请重新启动--\n");
}

TEST_F(CliTest, EndpointsComeFromOptionsFileThenOptions) {
    ASSERT_TRUE(platform::WriteFileBytes(
        platform::FromNativePath(home_ / "options" / "options.ini"),
        "[SERVER]\r\nservice=file:///srv/velmora\r\ngateway=127.0.0.1:8000\r\n"));
    credentials_ = {{"k", "s"}};
    ASSERT_EQ(Cli({"--home", home_.string(), "credentials"}).status, 0);
    EXPECT_EQ(askedBase_, "file:///srv/velmora");
    EXPECT_EQ(app::State().Services().gateway, "127.0.0.1:8000");
    ASSERT_EQ(Cli({"--home", home_.string(), "--gateway", "127.0.0.1:9100", "--item-host",
                   "127.0.0.1:9101", "--mall-host", "127.0.0.1:9102", "credentials"})
                  .status,
              0);
    EXPECT_EQ(app::State().Services().gateway, "127.0.0.1:9100");
    EXPECT_EQ(app::State().Services().itemHost, "127.0.0.1:9101");
    EXPECT_EQ(app::State().Services().mallHost, "127.0.0.1:9102");
}

}  // namespace
