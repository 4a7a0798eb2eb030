#include "app/CredentialDocument.h"

#include "app/Endpoints.h"
#include "net/ScriptedRequest.h"
#include "openplatform/XmlDocument.h"

namespace velmora::app {

CredentialList ParseCredentialDocument(std::string_view bytes) {
    openplatform::XmlDocument document;
    CredentialList list;
    if (!document.Load(bytes)) return list;
    const int count = document.ChildCount("@1");
    for (int i = 1; i <= count; ++i) {
        const std::string path = "@1/@" + std::to_string(i);
        Credential credential;
        std::string stored;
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

}  // namespace velmora::app

