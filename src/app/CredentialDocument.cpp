/*
 * Turns credential document bytes into a list of credentials by walking the root's children as
 * "@1/@i" and undoing each secret with RotateSecret. LoadCredentials fetches the document and
 * ignores how the transfer went. LoadCredentialsExplained keeps the status, cause, detail and
 * proxy. When the list comes out empty, it sorts the reason into a CredentialFailure, and
 * CredentialFailureText turns that into the seller's GBK message. Both loaders build the address
 * with CredentialDocumentAddress.
 */
#include "app/CredentialDocument.h"

#include "app/Endpoints.h"
#include "net/ScriptedRequest.h"
#include "openplatform/XmlDocument.h"
#include "platform/FailureText.h"
#include "platform/Gbk.h"
#include "platform/HttpTransfer.h"

namespace velmora::app {

CredentialList ParseCredentialDocument(std::string_view bytes) {
    openplatform::XmlDocument document;
    CredentialList list;
    // A document that does not load gives the same empty list as one with no usable child.
    // LoadCredentialsExplained loads the body again to tell the two apart.
    if (!document.Load(bytes)) return list;
    const int count = document.ChildCount("@1");
    for (int i = 1; i <= count; ++i) {
        const std::string path = "@1/@" + std::to_string(i);
        Credential credential;
        std::string stored;
        // Clearing after a failed read makes a missing attribute count as empty for the check
        // below.
        if (!document.TryGetAttribute(path, "appkey", credential.appkey)) credential.appkey.clear();
        if (!document.TryGetAttribute(path, "appsecret", stored)) stored.clear();
        // A child without both attributes is not a credential: an error page
        // that happens to parse (an html root with head and body) must not
        // pass for a credential document, and a job cannot sign with an
        // empty key or secret.
        if (credential.appkey.empty() || stored.empty()) continue;
        credential.appsecret = RotateSecret(stored);
        list.push_back(std::move(credential));
    }
    return list;
}

CredentialList LoadCredentials(std::string_view serviceBase) {
    return ParseCredentialDocument(net::ScriptedRequest(CredentialDocumentAddress(serviceBase)));
}

namespace {

// Each listed transfer failure has its own counterpart, and every other kind becomes Other.
// Cancelled, NotXml and NoCredentials never come from this mapping.
CredentialFailure TransferFailure(platform::TransferFailure failure) {
    switch (failure) {
        case platform::TransferFailure::Certificate:
            return CredentialFailure::Certificate;
        case platform::TransferFailure::Refused:
            return CredentialFailure::Refused;
        case platform::TransferFailure::Unresolved:
            return CredentialFailure::HostNotFound;
        case platform::TransferFailure::TimedOut:
            return CredentialFailure::TimedOut;
        case platform::TransferFailure::ProxyUnreachable:
            return CredentialFailure::Proxy;
        case platform::TransferFailure::NotAFile:
            return CredentialFailure::FileMissing;
        case platform::TransferFailure::HttpsToHttp:
            return CredentialFailure::HttpsToHttp;
        default:
            // Told from the transfer's code by the one table of causes.
            return CredentialFailure::Other;
    }
}

}  // namespace

CredentialLoad LoadCredentialsExplained(std::string_view serviceBase, int timeoutSeconds) {
    CredentialLoad load;
    load.address = CredentialDocumentAddress(serviceBase);
    const net::ScriptedAnswer answer = net::ScriptedGet(load.address, timeoutSeconds);
    load.status = answer.status;
    // The status is recorded before this test, so a failed transfer still carries any status it
    // got.
    if (!answer.received) {
        load.failure = TransferFailure(answer.cause.failure);
        load.cause = answer.cause;
        load.detail = answer.error;
        load.proxy = answer.proxy;
        return load;
    }
    load.credentials = ParseCredentialDocument(answer.body);
    // An empty list with a body that loads means NoCredentials; an html page that parses is one
    // such case. An empty or unparsable body means NotXml. An empty body is classed without being
    // loaded.
    if (load.credentials.empty()) {
        openplatform::XmlDocument document;
        load.failure = !answer.body.empty() && document.Load(answer.body)
                           ? CredentialFailure::NoCredentials
                           : CredentialFailure::NotXml;
    }
    return load;
}

std::string CredentialFailureText(const CredentialLoad& load) {
    using platform::Gbk;
    // A status above 0 means an HTTP answer came. Only the NotXml text shows it, for example as
    // "HTTP 404" in full-width parentheses.
    const bool http = load.status > 0;
    const std::string status = http ? "HTTP " + std::to_string(load.status) : std::string();
    switch (load.failure) {
        case CredentialFailure::None:
            return {};
        case CredentialFailure::Refused:
            return Gbk("连接被拒绝（服务没有运行，或地址、端口不对）");
        case CredentialFailure::TimedOut:
            return Gbk("连接超时（服务没有回答）");
        case CredentialFailure::HostNotFound:
            return Gbk("找不到服务器（请检查服务地址）");
        case CredentialFailure::Certificate:
            return Gbk("证书验证失败，服务的证书不受信任");
        case CredentialFailure::FileMissing:
            return Gbk("文件不存在或无法读取");
        case CredentialFailure::NotXml:
            return Gbk("服务的回答不是 XML 文档") + (http ? Gbk("（") + status + Gbk("）") : std::string());
        case CredentialFailure::NoCredentials:
            return Gbk("文档中没有凭据（没有带 appkey 和 appsecret 的条目）");
        case CredentialFailure::Proxy:
            return Gbk("代理服务器无法连接（") + load.proxy + Gbk("）");
        case CredentialFailure::Cancelled:
            return Gbk("已取消（没有等到服务的回答）");
        case CredentialFailure::HttpsToHttp:
            return Gbk("服务地址从 https 转到了 http，已拒绝");
        case CredentialFailure::Other:
            break;
    }
    // Reached by Other, and by any value outside the listed ones. The text is built from the
    // transfer's cause.
    return Gbk("连接失败：") + platform::FetchCauseText(load.cause);
}

}  // namespace velmora::app

