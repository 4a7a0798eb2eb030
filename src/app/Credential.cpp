/*
 * For a 32-byte stored text, the result is bytes 3–31 followed by bytes 0–2.
 */
#include "app/Credential.h"

#include "platform/Text.h"

namespace velmora::app {

std::string RotateSecret(std::string_view stored) {
    return platform::Right(stored, 29) + platform::Left(stored, 3);
}

}  // namespace velmora::app
