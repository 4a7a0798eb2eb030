#pragma once

#include <string>
#include <string_view>

#include "app/Credential.h"
#include "platform/FailureText.h"

// The credential document of the Velmora service: a root element whose child
// elements (named anyhow) each carry the attributes "appkey" and "appsecret".
namespace velmora::app {

// One credential per child of the root that carries a non-empty "appkey"
// and "appsecret", in document order; other children are skipped. Anything
// that is not such a document (an html page among them) gives an empty list.
CredentialList ParseCredentialDocument(std::string_view bytes);

// Fetches "/appjiami3.xml" below the service's base address (a GET with no
// other options) and parses the body whatever the answer's status.
CredentialList LoadCredentials(std::string_view serviceBase);

// Why loading gave no credentials.
enum class CredentialFailure {
    None,           // credentials were loaded
    Refused,        // nothing listens at the address (or it is unreachable)
    TimedOut,       // no answer in time
    HostNotFound,   // the host name does not resolve
    Certificate,    // the server's https certificate did not verify
    FileMissing,    // a file:// document that cannot be read
    NotXml,         // an answer came, but not an XML document
    NoCredentials,  // an XML document without credentials in it
    Proxy,          // the proxy refused the connection or cannot be found
    Cancelled,      // the seller stopped waiting for the answer
    HttpsToHttp,    // the service redirected from https to plain http
    Other           // any other transfer failure (see detail)
};

struct CredentialLoad {
    CredentialList credentials{};
    CredentialFailure failure = CredentialFailure::None;
    std::string address{};  // the document's address
    long status = 0;        // the answer's HTTP status, when one came
    std::string detail{};   // the transfer's own reason (ASCII), for diagnostics only
    platform::FetchCause cause{};  // what the transfer reported, for Other
    std::string proxy{};    // the proxy it went through, without its log-on
};

// LoadCredentials, telling the cause when the list comes out empty.
// timeoutSeconds 0: the scripted request's own (15 s).
CredentialLoad LoadCredentialsExplained(std::string_view serviceBase, int timeoutSeconds = 0);

// The cause as the seller reads it (GBK), e.g. "连接被拒绝…".
std::string CredentialFailureText(const CredentialLoad& load);

}  // namespace velmora::app
