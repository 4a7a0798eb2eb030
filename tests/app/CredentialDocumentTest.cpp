#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <thread>

#include "app/CredentialDocument.h"
#include "platform/Gbk.h"

using namespace velmora::app;

namespace {

// What a web server sends for a missing document: not a credential document,
// since its elements are not closed the way a document's are.
const std::string kErrorPage =
    "<html>\r\n<head><title>404 Not Found</title></head>\r\n<body>\r\n"
    "<center><h1>404 Not Found</h1></center>\r\n<hr><center>nginx</center>\r\n"
    "</body>\r\n</html>\r\n";

// The secret is exactly 32 bytes, so rotation moves just its first three bytes to the end, as the
// first expectation below shows.
const std::string kSecret32 = "abcdefghijklmnopqrstuvwxyz012345";

// Serves one body at /appjiami3.xml on 127.0.0.1, port chosen by the system.
class CredentialService {
public:
    // The handler runs later on the server thread, so it captures body, status, type and delay by
    // value. A positive delayMs holds the answer back long enough to outlast a client time-out.
    CredentialService(std::string body, int status, std::string type, int delayMs = 0) {
        server_.Get("/svc/appjiami3.xml", [=](const httplib::Request&, httplib::Response& res) {
            if (delayMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
            res.status = status;
            res.set_content(body, type);
        });
        // bind_to_any_port returns the port the system chose, and Base() builds its address from
        // that port.
        port_ = server_.bind_to_any_port("127.0.0.1");
        // Bound already: connections wait in the backlog until it listens.
        thread_ = std::thread([this] { server_.listen_after_bind(); });
    }
    // stop() makes listen_after_bind return on the server thread, so join() cannot hang. A
    // std::thread that is still joinable when it is destroyed would terminate the program.
    ~CredentialService() {
        server_.stop();
        thread_.join();
    }
    // The code under test appends the document name to this base; LoadCredentialsExplained reports
    // Base() + "/appjiami3.xml" as its address.
    std::string Base() const { return "http://127.0.0.1:" + std::to_string(port_) + "/svc"; }

private:
    httplib::Server server_;
    int port_ = 0;
    std::thread thread_;
};

}  // namespace

// Neither the root nor the child element names matter. Each child gives one Credential in document
// order, with its appsecret rotated: a secret shorter than three bytes comes back doubled, so "xy"
// gives "xyxy" and "s" gives "ss".
TEST(CredentialDocument, ThreeChildrenNamedAnyhowInOrder) {
    const std::string doc =
        "<?xml version=\"1.0\" encoding=\"gb2312\"?>\r\n<keys>"
        "<a appkey=\"k1\" appsecret=\"" +
        kSecret32 +
        "\"/>"
        "<zz appkey=\"k2\" appsecret=\"xy\"></zz>"
        "<key appsecret=\"s\"/></keys>";
    const CredentialList list = ParseCredentialDocument(doc);
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0], (Credential{"k1", "defghijklmnopqrstuvwxyz012345abc"}));
    EXPECT_EQ(list[1], (Credential{"k2", "xyxy"}));
    EXPECT_EQ(list[2], (Credential{"", "ss"}));  // a missing key still counts
}

// Each of these bodies gives an empty list rather than an error: empty text, a root without
// children, an HTML page whose elements are not closed as XML elements are, and plain text.
TEST(CredentialDocument, NothingUsableGivesEmptyList) {
    for (const std::string& body :
         {std::string(), std::string("<keys></keys>"), kErrorPage, std::string("not xml at all")}) {
        SCOPED_TRACE(body);
        EXPECT_TRUE(ParseCredentialDocument(body).empty());
    }
}

// The body is parsed under a 500 status just as under 200, so the status alone never rejects a
// document.
TEST(CredentialDocument, LoadsFromTheServiceWhateverTheStatus) {
    CredentialService ok("<r><c appkey=\"k\" appsecret=\"" + kSecret32 + "\"/></r>", 200,
                         "text/xml");
    const CredentialList list = LoadCredentials(ok.Base());
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].appkey, "k");

    CredentialService error("<r><c appkey=\"k\" appsecret=\"s\"/></r>", 500, "text/xml");
    EXPECT_EQ(LoadCredentials(error.Base()).size(), 1u);
}

// Every one of these failures, including a refused connection on port 1, gives only an empty list;
// LoadCredentialsExplained is the call that tells the causes apart.
TEST(CredentialDocument, StartUpFailuresGiveNoCredentials) {
    struct Case {
        const char* what;
        std::string body;
        int status;
    };
    const Case cases[] = {
        {"root without children", "<keys/>", 200},
        {"html error page", kErrorPage, 404},
        {"empty body", "", 200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CredentialService service(c.body, c.status, "text/html");
        EXPECT_TRUE(LoadCredentials(service.Base()).empty());
    }
    // Nobody listening.
    EXPECT_TRUE(LoadCredentials("http://127.0.0.1:1").empty());
}

// Each case checks four things: the failure kind, the full document address that was tried, that
// credentials come back only when there is no failure, and that the GBK explanation, once
// converted to UTF-8, contains a fragment naming the cause.
TEST(CredentialDocument, FailuresNameTheirCause) {
    struct Case {
        const char* what;
        std::string body;
        int status;
        int delayMs;
        CredentialFailure failure;
        const char* text;  // part of the seller's text
    };
    // The 2500 ms delay makes the load, called below with time-out argument 1, end as TimedOut;
    // the other cases answer at once.
    const Case cases[] = {
        {"loaded", "<r><c appkey=\"k\" appsecret=\"s\"/></r>", 200, 0, CredentialFailure::None,
         ""},
        {"root without children", "<keys/>", 200, 0, CredentialFailure::NoCredentials,
         "文档中没有凭据"},
        {"html error page", kErrorPage, 404, 0, CredentialFailure::NotXml, "（HTTP 404）"},
        {"empty body", "", 200, 0, CredentialFailure::NotXml, "不是 XML"},
        {"no answer in time", "<keys/>", 200, 2500, CredentialFailure::TimedOut, "连接超时"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CredentialService service(c.body, c.status, "text/html", c.delayMs);
        const CredentialLoad load = LoadCredentialsExplained(service.Base(), 1);
        EXPECT_EQ(load.failure, c.failure);
        EXPECT_EQ(load.address, service.Base() + "/appjiami3.xml");
        EXPECT_EQ(load.credentials.empty(), c.failure != CredentialFailure::None);
        const std::string text = velmora::platform::GbkToUtf8(CredentialFailureText(load));
        EXPECT_NE(text.find(c.text), std::string::npos) << text;
    }

    // Nobody listening on the port; a local document that is not there.
    const CredentialLoad refused = LoadCredentialsExplained("http://127.0.0.1:1", 1);
    EXPECT_EQ(refused.failure, CredentialFailure::Refused);
    EXPECT_NE(velmora::platform::GbkToUtf8(CredentialFailureText(refused)).find("连接被拒绝"),
              std::string::npos);
    const CredentialLoad missing = LoadCredentialsExplained("file:///nonexistent-velmora-dir", 1);
    EXPECT_EQ(missing.failure, CredentialFailure::FileMissing);
}
