#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace velmora::app {

struct Credential {
    std::string appkey;
    std::string appsecret;
    bool operator==(const Credential&) const = default;
};

// In the order of the credential document; filled once at start-up and read
// without a lock afterwards.
using CredentialList = std::vector<Credential>;

// The document stores each secret turned: its last 29 bytes followed by its
// first 3. Shorter texts stand for themselves in either part.
std::string RotateSecret(std::string_view stored);

}  // namespace velmora::app
