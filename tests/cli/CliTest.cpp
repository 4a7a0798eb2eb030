/*
 * Runs the command-line entry point RunCli end to end against a temporary program home, with
 * captured streams and a credential loader supplied through CliServices. The stub loader records
 * the service base it was asked for and returns the list the test sets, so credential counts and
 * failures need no network. The tests cover help and version, usage errors, the credentials
 * command, and endpoint precedence from options.ini and flags, read through the shared
 * app::State(). Most tests cover setup, which stores either a service address or an own credential
 * document and then reads it back. Runs that pass --home leave a program directory override
 * behind, which TearDown and some tests reset to an empty string.
 */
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
        // Clears the program directory override before the home is deleted, so a later test does
        // not resolve files under a removed folder.
        app::SetProgramDirectoryOverride("");
        std::filesystem::remove_all(home_);
    }

    CliRun Cli(std::vector<std::string> args) {
        std::ostringstream out, err;
        cli::CliServices services;
        // credentials_ starts empty, so a test that sets no credentials gets an empty list, which
        // CredentialFailureGivesStatusThree expects to end in kExitNoCredentials.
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
    // The version text is the build-defined VELMORA_VERSION macro after the program name.
    EXPECT_EQ(version.out, std::string("velmora-cli ") + VELMORA_VERSION + "\n");
}

TEST_F(CliTest, UsageErrorsGiveStatusTwo) {
    // The cases are: no command, --home without a value, an unknown option, an unknown command, an
    // empty --service, and an extra argument after the command.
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
    // Three pairs must print just "3". No key or secret may appear on either stream.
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
    // Uses the --home=value form. The empty credential list gives status 3 and a fixed message on
    // the error stream.
    const CliRun run = Cli({"--home=" + home_.string(), "credentials"});
    EXPECT_EQ(run.status, cli::kExitNoCredentials);
    EXPECT_EQ(run.err, "预定信息 加载失败，请重新启动--\n");
}

TEST_F(CliTest, EndpointsComeFromOptionsFileThenOptions) {
    // The options file supplies the service and the gateway. The second run then shows that the
    // command-line flags take precedence over it.
    ASSERT_TRUE(platform::WriteFileBytes(
        home_ / "options" / "options.ini",
        "[SERVER]\r\nservice=file:///srv/velmora\r\ngateway=127.0.0.1:8000\r\n"));
    credentials_ = {{"k", "s"}};
    ASSERT_EQ(Cli({"--home", home_.string(), "credentials"}).status, 0);
    EXPECT_EQ(askedBase_, "file:///srv/velmora");
    // Endpoints are read back from the process-wide state that the run leaves behind, not from the
    // output.
    EXPECT_EQ(app::State().Services().gateway, "127.0.0.1:8000");
    ASSERT_EQ(Cli({"--home", home_.string(), "--gateway", "127.0.0.1:9100", "--item-host",
                   "127.0.0.1:9101", "--mall-host", "127.0.0.1:9102", "credentials"})
                  .status,
              0);
    EXPECT_EQ(app::State().Services().gateway, "127.0.0.1:9100");
    EXPECT_EQ(app::State().Services().itemHost, "127.0.0.1:9101");
    EXPECT_EQ(app::State().Services().mallHost, "127.0.0.1:9102");
}

// setup writes what the desktop's set-up window writes: the service address
// once credentials load from it, or an own credential document (0600) that
// the service then points at.
TEST_F(CliTest, SetupWritesServiceOrOwnCredential) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::string stdinText;
        int status;
        bool documentWritten;
    };
    const std::string secret = "0123456789abcdefABCDEF0123456789";
    const std::string home = home_.string();
    // "-" as the secret means one line from standard input, and its CRLF is stripped, since the
    // stored secret equals the bare text. A short secret, a quote in the key, a key without a
    // secret, both a service and a key, or neither all give status 2.
    const Case cases[] = {
        {"service that loads", {"setup", "--service", "http://127.0.0.1:1/svc"}, "", 0, false},
        {"secret from stdin", {"setup", "--app-key", "2345", "--app-secret", "-"}, secret + "\r\n", 0, true},
        {"secret as argument", {"setup", "--app-key", "2345", "--app-secret", secret}, "", 0, true},
        {"secret too short", {"setup", "--app-key", "2345", "--app-secret", "-"}, "abc\n", 2, false},
        {"key with a quote", {"setup", "--app-key", "23\"45", "--app-secret", secret}, "", 2, false},
        {"key without secret", {"setup", "--app-key", "2345"}, "", 2, false},
        {"service and key", {"setup", "--service", "http://x", "--app-key", "1", "--app-secret", secret}, "", 2, false},
        {"nothing", {"setup"}, "", 2, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from an empty home with no options folder, so setup must create the
        // folder and a first-start settings file.
        std::filesystem::remove_all(home_);
        std::filesystem::create_directories(home_);
        std::vector<std::string> args = {"--home", home};
        args.insert(args.end(), c.args.begin(), c.args.end());
        std::istringstream in(c.stdinText);
        std::ostringstream out, err;
        cli::CliServices services;
        services.in = &in;
        services.loadCredentials = [](const std::string& base) {
            if (base.rfind("file://", 0) == 0) return app::LoadCredentialsExplained(base, 2);
            return app::CredentialLoad{.credentials = {{"k", "s"}}};
        };
        EXPECT_EQ(cli::RunCli(args, out, err, services), c.status) << err.str();
        // The secret is never printed.
        EXPECT_EQ((out.str() + err.str()).find(secret), std::string::npos);
        const auto document = home_ / "options" / "appjiami3.xml";
        EXPECT_EQ(std::filesystem::exists(document), c.documentWritten);
        std::string ini;
        platform::ReadFileBytes(home + "/options/options.ini", ini);
        // On failure only the checks above apply: no document exists and the secret was not
        // printed.
        if (c.status != 0) continue;
        // The settings file of a first start, its service now set.
        EXPECT_NE(ini.find("[SERVER]\r\n"), std::string::npos);
        EXPECT_NE(ini.find("\r\ngateway=\r\n"), std::string::npos);
        const std::string service = app::LoadEndpoints(home + "/options/options.ini").service;
        if (!c.documentWritten) {
            EXPECT_EQ(service, "http://127.0.0.1:1/svc");
            continue;
        }
        EXPECT_EQ(service, "file://" + home + "/options");
        EXPECT_EQ(std::filesystem::status(document).permissions() & std::filesystem::perms::all,
                  std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
        const app::CredentialList read = app::LoadCredentialsExplained(service, 2).credentials;
        EXPECT_EQ(read, (app::CredentialList{{"2345", secret}}));
        // No temporary file is left beside it.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(home_ / "options"),
                                std::filesystem::directory_iterator()),
                  2);
    }
}

// A program directory whose name GBK may lack: setup's lines name its files
// as given, and the credential document is read back through the file://
// service it stored.
TEST_F(CliTest, SetupNamesItsFilesAsGiven) {
    const std::string secret = "0123456789abcdefABCDEF0123456789";
    // Folder names include characters GBK may lack and a space. The path is passed as native
    // bytes.
    for (const std::string name : {"ö", "한", "😀", "淺表", "a b"}) {
        SCOPED_TRACE(name);
        const std::filesystem::path home = home_ / ("h" + name);
        std::ostringstream out, err;
        cli::CliServices services;
        services.loadCredentials = [](const std::string& base) {
            return app::LoadCredentialsExplained(base, 2);
        };
        ASSERT_EQ(cli::RunCli({"--home", home.native(), "setup", "--app-key", "2345",
                               "--app-secret", secret},
                              out, err, services),
                  0)
            << err.str();
        // Setup's output lines must quote both paths exactly as they are on disk, not re-encoded.
        EXPECT_NE(out.str().find("credential document written: " +
                                 (home / "options" / "appjiami3.xml").native() + " (mode 0600)\n"),
                  std::string::npos)
            << out.str();
        EXPECT_TRUE(out.str().ends_with(" credentials) saved in " +
                                        (home / "options" / "options.ini").native() + "\n"))
            << out.str();
        std::ostringstream out2, err2;
        EXPECT_EQ(cli::RunCli({"--home", home.native(), "credentials"}, out2, err2, services), 0)
            << err2.str();
        // Each name uses a different home, so the override is reset before the next iteration.
        app::SetProgramDirectoryOverride("");
    }
}

// A secret on standard input is one line of at most 1 KiB: an endless first
// line is not read to its end, and nothing is stored.
TEST_F(CliTest, SetupReadsOneShortLineOfSecret) {
    // One MiB of 'a' with no newline. The reader must stop after at most 1024 bytes plus one,
    // which tellg checks, and refuse with status 2.
    std::istringstream in(std::string(1 << 20, 'a'));
    std::ostringstream out, err;
    cli::CliServices services;
    services.in = &in;
    EXPECT_EQ(cli::RunCli({"--home", home_.string(), "setup", "--app-key", "2345", "--app-secret",
                           "-"},
                          out, err, services),
              2);
    EXPECT_NE(err.str().find("longer than 1024 bytes"), std::string::npos) << err.str();
    EXPECT_LE(in.tellg(), 1025);
    EXPECT_FALSE(std::filesystem::exists(home_ / "options" / "appjiami3.xml"));
}

// --home given relative to where the program starts is made absolute at
// once: the stored service then names the folder wherever it is read from.
TEST_F(CliTest, RelativeHomeIsMadeAbsoluteAtStart) {
    const std::string secret = "0123456789abcdefABCDEF0123456789";
    std::filesystem::create_directories(home_);
    // The canonical path is used so the expected service matches a resolved folder even if the
    // temporary directory is reached through a link.
    const std::filesystem::path home = std::filesystem::canonical(home_);
    const std::filesystem::path before = std::filesystem::current_path();
    std::filesystem::current_path(home.parent_path());
    std::ostringstream out, err;
    cli::CliServices services;
    services.loadCredentials = [](const std::string& base) {
        return app::LoadCredentialsExplained(base, 2);
    };
    // Only the folder name is passed, relative to the parent folder made current just above.
    const int status = cli::RunCli({"--home", home.filename().native(), "setup", "--app-key",
                                    "2345", "--app-secret", secret},
                                   out, err, services);
    // The working directory and the override are restored before any check, so later tests run
    // from the original directory.
    std::filesystem::current_path(before);
    app::SetProgramDirectoryOverride("");
    EXPECT_EQ(status, 0) << err.str();
    EXPECT_EQ(app::LoadEndpoints(home / "options" / "options.ini").service,
              "file://" + home.native() + "/options");
}

TEST_F(CliTest, SetupKeepsAServiceThatDoesNotLoad) {
    const std::string home = home_.string();
    // An existing service that must survive a failed setup.
    platform::WriteFileBytes(home + "/options/options.ini", "[SERVER]\r\nservice=http://old\r\n");
    std::ostringstream out, err;
    cli::CliServices services;
    services.loadCredentials = [](const std::string& base) {
        // The refusal names the document address under the asked base, which the error message
        // must repeat.
        return app::CredentialLoad{{}, app::CredentialFailure::Refused, base + "/appjiami3.xml", 0, ""};
    };
    // Status 3 means credentials could not be loaded. In that case options.ini still holds the old
    // service afterwards.
    EXPECT_EQ(cli::RunCli({"--home", home, "setup", "--service", "http://127.0.0.1:9"}, out, err,
                          services),
              3);
    EXPECT_NE(err.str().find("http://127.0.0.1:9/appjiami3.xml"), std::string::npos);
    EXPECT_EQ(app::LoadEndpoints(home + "/options/options.ini").service, "http://old");
}

}  // namespace
