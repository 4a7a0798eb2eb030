/*
 * Exercises intake, credential loading, the open-platform gateway and the command line against a
 * simulator that serves TLS with a certificate from its own authority. The simulator writes that
 * authority's PEM into a per-test temporary directory, and SetUp registers it as extra trust so
 * https fetches verify. Tests that need a refusal either use a second simulator with another
 * authority or clear the extra CA file. Assertions read the simulator's recorded requests (Host
 * header and target) to prove which scheme each hop used, and the recording host's log for the
 * failure texts.
 */
#include <algorithm>
#include <filesystem>
#include <sstream>

#include "IntakeFixture.h"
#include "app/CredentialDocument.h"
#include "app/ListFile.h"
#include "app/ProgramDir.h"
#include "cli/Cli.h"
#include "cli/Command.h"
#include "intake/AddressRecognition.h"
#include "net/GuardedRequest.h"
#include "openplatform/ApiClient.h"
#include "openplatform/Gateway.h"
#include "platform/Files.h"
#include "platform/HttpTransfer.h"

using namespace velmora;
using intake::AddToList;
using intake::Recognition;
using intake::testing::IntakeTest;
using platform::Gbk;

namespace {

using Lines = std::vector<std::string>;

// Percent-encodes every byte except ASCII letters, digits, '.', '-' and '_' so a whole URL can sit
// inside one query value; for example "a:/" becomes "a%3A%2F", and encoding that again turns each
// '%' into "%25".
std::string Encode(const std::string& text) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '.' || c == '-' || c == '_') {
            out += char(c);
        } else {
            out += '%';
            // High nibble first, then low nibble: the byte 0x2F yields '2' then 'F'.
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

// Intake against a simulator that also speaks https, its authority trusted
// through the extra CA file.
class HttpsTest : public IntakeTest {
protected:
    // The directory is named after the running test so tests never share a CA file, and it is
    // wiped first to drop leftovers of an earlier run. With tls and caOut set, StartSim writes the
    // authority certificate to caFile_, which is registered as extra trust only after that.
    void SetUp() override {
        IntakeTest::SetUp();
        dir_ = std::filesystem::temp_directory_path() /
               ("velmora-https-" +
                std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
        caFile_ = (dir_ / "sim-ca.pem").string();
        sim::SimOptions options;
        options.tls = true;
        options.caOut = caFile_;
        StartSim(options);
        platform::SetExtraCaFile(caFile_);
    }
    // The process-wide CA file, gateway host and program-directory override are reset before the
    // base TearDown so the next test starts from defaults. The directory goes last, after the base
    // has waited for crawls and stopped the simulator.
    void TearDown() override {
        platform::SetExtraCaFile("");
        openplatform::SetGatewayHost("");
        app::SetProgramDirectoryOverride("");
        IntakeTest::TearDown();
        std::filesystem::remove_all(dir_);
    }
    std::string Https(int k, const std::string& rest) const {
        return "https://" + sim_->TlsHostAddress(k) + rest;
    }
    // Takes the first item in the catalog's map, so the catalog must not be empty.
    const sim::SimItem& AnyItem() const { return sim_->GetCatalog().items.begin()->second; }

    std::filesystem::path dir_;
    std::string caFile_;
};

// For each mode the case gives the expected row count and which host's listing pages must arrive
// on its TLS address. A host of 0 means the check is skipped, as in the item mode, which reads a
// single page.
TEST_F(HttpsTest, ItemCategoryAndShopAddressesInEveryMode) {
    const sim::SimShop* shop = sim_->GetCatalog().FindShop(3);
    const std::string scid = shop->categories[0].id;
    struct Case {
        std::string mode;
        std::string address;
        std::size_t rows;
        int host;  // whose listing pages must have come over https
    };
    const std::vector<Case> cases = {
        {Gbk("单品"), Https(1, "/item.htm?id=" + AnyItem().id), 1, 0},
        {Gbk("店铺"), Https(3, "/"), shop->itemIds.size(), 3},
        {Gbk("列表"), Https(3, "/search.htm?scid=" + scid), shop->categories[0].itemIds.size(), 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        // List and request log are cleared per case so the row count and the Host checks see only
        // this case.
        app::Items().Clear();
        sim_->ClearRequests();
        EXPECT_NE(AddToList(c.address, c.mode), Recognition::NotRecognised)
            << ::testing::PrintToString(Log());
        // Rows arrive from background crawls, so they are counted only after those have finished.
        ASSERT_TRUE(intake::WaitForCrawls(2000));
        EXPECT_EQ(std::size_t(app::Items().Count()), c.rows);
        if (c.host == 0) continue;
        int listingPages = 0;
        for (const auto& r : sim_->Requests()) {
            // Listing pages are the requests whose target carries "pageNum="; the shop's front
            // page and other requests are not checked.
            if (r.target.find("pageNum=") == std::string::npos) continue;
            ++listingPages;
            // The Host header names the https port: the crawl kept the scheme.
            EXPECT_EQ(r.host, sim_->TlsHostAddress(c.host)) << r.target;
        }
        // Guards against passing with no listing page checked at all.
        EXPECT_GT(listingPages, 0);
    }
}

// A second TLS simulator has its own authority, which caFile_ does not include. The address is
// then not recognised, the failure is classed as a certificate failure, exactly one log line names
// it, and the other simulator records no request because the handshake fails before any HTTP is
// sent.
TEST_F(HttpsTest, CertificatesOfAnotherAuthorityAreRefused) {
    sim::SimOptions options;
    options.tls = true;
    sim::Simulator other(options);
    std::string error;
    ASSERT_TRUE(other.Start(error)) << error;
    // Trusted: this simulator's authority only; the system store does not
    // know either.
    const std::string address =
        "https://" + other.TlsHostAddress(1) + "/item.htm?id=" + AnyItem().id;
    EXPECT_EQ(AddToList(address, Gbk("单品")), Recognition::NotRecognised);
    EXPECT_EQ(net::LastFetchOutcome().failure, platform::TransferFailure::Certificate);
    EXPECT_EQ(Log(), Lines{"  网页读取失败（证书验证失败，网站的证书不受信任）：" + address + "\r\n"});
    EXPECT_TRUE(other.Requests().empty());
    EXPECT_EQ(app::Items().Count(), 0);

    // A missing CA file trusts nothing more: still refused, never accepted.
    platform::SetExtraCaFile((dir_ / "missing.pem").string());
    EXPECT_EQ(net::GuardedRequest(Https(1, "/item.htm?id=" + AnyItem().id), {.timeoutSeconds = 2}),
              "");
    EXPECT_EQ(net::LastFetchOutcome().failure, platform::TransferFailure::Certificate);
    // Stopped here because the fixture's TearDown only stops sim_.
    other.Stop();
}

TEST_F(HttpsTest, RedirectsMoveBetweenHttpAndHttpsOnly) {
    const std::string item = "/item.htm?id=" + AnyItem().id;
    // Each redirect hop decodes one level, so the innermost https target is encoded twice and the
    // http hop once. The chain therefore runs https, then http, then https to the item page.
    const std::string chain =
        Https(1, "/redirect?to=" +
                     Encode("http://" + sim_->HostAddress(1) + "/redirect?to=" +
                            Encode(Https(1, item))));
    ASSERT_EQ(AddToList(chain, Gbk("单品")), Recognition::ItemAdded)
        << ::testing::PrintToString(Log());
    EXPECT_EQ(app::Items().Cell(0, app::kId), AnyItem().id);
    // The three hops: https, http, https.
    const auto requests = sim_->Requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].host, sim_->TlsHostAddress(1));
    EXPECT_EQ(requests[1].host, sim_->HostAddress(1));
    EXPECT_EQ(requests[2].host, sim_->TlsHostAddress(1));
    EXPECT_EQ(requests[2].target, item);

    // Only the log is cleared; the row from the first chain stays, which is why the count below is
    // still 1.
    host_.Clear();
    // A redirect to a file: URL must be refused, not followed, leaving one log line about an
    // unsupported address type.
    const std::string toFile = Https(1, "/redirect?to=" + Encode("file:///etc/hostname"));
    EXPECT_EQ(AddToList(toFile, Gbk("单品")), Recognition::NotRecognised);
    const Lines log = Log();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].rfind("  网页读取失败（不支持的网址类型（只能用 http 或 https））：", 0), 0u)
        << log[0];
    EXPECT_EQ(app::Items().Count(), 1);
}

// A redirect that leaves https for plain http must stop credential loading with the HttpsToHttp
// failure and its explanatory text.
TEST_F(HttpsTest, TheCredentialDocumentIsNotFollowedFromHttpsDownToHttp) {
    // The service's base address ends in a query, so the document's name
    // lands in a parameter the redirect does not read.
    const std::string base =
        Https(1, "/redirect?to=" + Encode("http://" + sim_->HostAddress(1) + "/appjiami3.xml") +
                     "&rest=");
    const app::CredentialLoad load = app::LoadCredentialsExplained(base, 2);
    EXPECT_TRUE(load.credentials.empty());
    EXPECT_EQ(load.failure, app::CredentialFailure::HttpsToHttp);
    EXPECT_EQ(app::CredentialFailureText(load), Gbk("服务地址从 https 转到了 http，已拒绝"));
    // The plain-http hop was never made.
    const auto requests = sim_->Requests();
    // Only the https request reaches the simulator, proving the plain-http redirect was not
    // followed.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].host, sim_->TlsHostAddress(1));
}

TEST_F(HttpsTest, GatewayOverHttps) {
    const sim::SimCredential& credential = sim_->GetCatalog().credentials.front();
    openplatform::SetGatewayHost("HTTPS://" + sim_->TlsHostAddress(1) + "/");
    const std::string url =
        openplatform::ApiClient::BuildItemGetUrl(AnyItem().id, credential.appkey, credential.secret);
    EXPECT_EQ(url.rfind("https://" + sim_->TlsHostAddress(1) + "/router/rest?", 0), 0u) << url;
    // The exchange itself is bounded: a TLS handshake and the gateway's
    // answer take about 30 ms here, over a second under ThreadSanitizer.
    const std::string answer =
        net::GuardedRequest(url, {.timeoutSeconds = 2 * VELMORA_TEST_TIME_SCALE});
    EXPECT_NE(answer.find("<item_get_response>"), std::string::npos) << answer;
    EXPECT_NE(answer.find(AnyItem().id), std::string::npos);
}

// The first run, without --ca-file, must fail with the certificate text; the second, with it, must
// succeed and write one row for the item into the list file.
TEST_F(HttpsTest, CommandLineTrustsItsCaFile) {
    const std::string home = (dir_ / "home").string();
    std::filesystem::create_directories(dir_ / "home" / "options");
    const std::string list = (dir_ / "list.txt").string();
    platform::SetExtraCaFile("");  // only the command's own option may bring it back
    auto run = [&](std::vector<std::string> head) {
        // Global options come first, then the head options under test, then the add command with
        // the single mode and the https item address.
        std::vector<std::string> args = {"--home", home, "--item-host", sim_->ItemHost()};
        args.insert(args.end(), head.begin(), head.end());
        args.insert(args.end(), {"add", "--mode", "single", "--list", list,
                                 Https(1, "/item.htm?id=" + AnyItem().id)});
        std::ostringstream out, err;
        // Default services are passed, so the command uses its own credential loading.
        const int status = cli::RunCli(args, out, err, {});
        return std::pair{status, out.str()};
    };
    auto [refused, refusedOut] = run({});
    EXPECT_EQ(refused, cli::kExitFailure);
    EXPECT_NE(refusedOut.find("证书验证失败"), std::string::npos) << refusedOut;

    auto [status, out] = run({"--ca-file", caFile_});
    EXPECT_EQ(status, cli::kExitOk) << out;
    std::string bytes;
    ASSERT_TRUE(platform::ReadFileBytes(list, bytes));
    const auto rows = app::ParseListFile(bytes);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].id, AnyItem().id);
}

// A certificate that does not verify is named wherever it stops the work:
// the credential document at start and the gateway's answer for each item.
TEST_F(HttpsTest, CertificateProblemsOfTheServiceAndTheGatewayAreNamed) {
    const std::string home = (dir_ / "home").string();
    std::filesystem::create_directories(dir_ / "home" / "options");
    const std::string list = (dir_ / "list.txt").string();
    // The list file is written beforehand with one row in the "||"-separated form, so the copy
    // command has exactly one item (1/1).
    ASSERT_TRUE(platform::WriteFileBytes(
        list, "T||" + AnyItem().id + "||1||http://x/item.htm?id=" + AnyItem().id + "\r\n"));
    cli::CliServices services;
    // Credential loading is replaced so its second argument scales with VELMORA_TEST_TIME_SCALE.
    services.loadCredentials = [](const std::string& base) {
        return app::LoadCredentialsExplained(base, 2 * VELMORA_TEST_TIME_SCALE);
    };
    auto run = [&](std::vector<std::string> args) {
        args.insert(args.begin(), {"--home", home});
        std::ostringstream out, err;
        const int status = cli::RunCli(args, out, err, services);
        platform::SetExtraCaFile("");  // each run brings its own trust
        return std::tuple{status, out.str(), err.str()};
    };
    platform::SetExtraCaFile("");

    const std::string tlsService = "https://" + sim_->TlsHostAddress(1);
    {
        // Without trust the credentials command exits with kExitNoCredentials, and stderr carries
        // both the load failure and its certificate reason.
        auto [status, out, err] = run({"--service", tlsService, "credentials"});
        EXPECT_EQ(status, cli::kExitNoCredentials);
        EXPECT_NE(err.find("预定信息 加载失败，请重新启动--\n"), std::string::npos) << err;
        EXPECT_NE(err.find("原因：证书验证失败，服务的证书不受信任\n"), std::string::npos) << err;
    }
    {
        auto [status, out, err] =
            run({"--ca-file", caFile_, "--service", tlsService, "credentials"});
        EXPECT_EQ(status, cli::kExitOk) << err;
        // With trust the command prints the catalog's credential count followed by a newline.
        EXPECT_EQ(out, std::to_string(sim_->GetCatalog().credentials.size()) + "\n");
    }
    // Credentials come from the plain-http service while the gateway is https, so only the
    // per-item gateway fetch meets the certificate.
    const std::vector<std::string> copy = {
        "--service", sim_->ServiceBase(), "--gateway", "https://" + sim_->TlsHostAddress(1),
        "copy", "--list", list, "--out", (dir_ / "out.csv").string()};
    {
        auto [status, out, err] = run(copy);
        // The failing item line names the gateway's TLS address, and the summary counts 0
        // downloaded and 1 failed.
        EXPECT_EQ(status, cli::kExitFailure) << err;
        EXPECT_NE(
            out.find("  获取失败 第：1/1 个宝贝   基本信息！（证书验证失败，网站的证书不受信任 " +
                     sim_->TlsHostAddress(1) + "）\n"),
            std::string::npos)
            << out;
        EXPECT_NE(out.find("成功下载： 0\n下载失败： 1\n"), std::string::npos) << out;
    }
    {
        std::vector<std::string> trusted = {"--ca-file", caFile_};
        trusted.insert(trusted.end(), copy.begin(), copy.end());
        auto [status, out, err] = run(trusted);
        EXPECT_EQ(out.find("获取失败"), std::string::npos) << out;
        EXPECT_NE(out.find("成功下载： 1\n下载失败： 0\n"), std::string::npos) << out;
        EXPECT_EQ(status, cli::kExitOk) << err;
    }
}

}  // namespace
