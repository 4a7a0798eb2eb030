#pragma once

#include <string>
#include <string_view>

#include "app/Credential.h"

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

}  // namespace velmora::app
