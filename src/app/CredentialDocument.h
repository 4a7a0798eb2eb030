#pragma once

#include <string>
#include <string_view>

#include "app/Credential.h"

// The credential document of the Velmora service: a root element whose child
// elements (named anyhow) each carry the attributes "appkey" and "appsecret".
namespace velmora::app {

// One credential per child of the root, in document order; a missing
// attribute reads as empty text. Anything that is not such a document gives
// an empty list.
CredentialList ParseCredentialDocument(std::string_view bytes);

// Fetches "/appjiami3.xml" below the service's base address (a GET with no
// other options) and parses the body whatever the answer's status.
CredentialList LoadCredentials(std::string_view serviceBase);

}  // namespace velmora::app
