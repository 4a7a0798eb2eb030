/*
 * Hashes text with OpenSSL's MD5 into lower-case hex, and percent-encodes bytes with upper-case
 * hex, where a caller's predicate chooses the bytes kept as they are.
 */
#include "platform/Md5.h"

#include <openssl/evp.h>

namespace velmora::platform {

std::string Md5Hex(std::string_view text, bool shortForm) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_Digest(text.data(), text.size(), digest, &len, EVP_md5(), nullptr);
    static constexpr char kHex[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(len * 2);
    for (unsigned int i = 0; i < len; ++i) {
        hex += kHex[digest[i] >> 4];
        hex += kHex[digest[i] & 0x0F];
    }
    // MD5 gives 16 bytes, so 32 digits; substr(8, 16) keeps the 9th through 24th digit, the middle
    // half.
    return shortForm ? hex.substr(8, 16) : hex;
}

std::string PercentEncode(std::string_view text, bool (*keep)(unsigned char)) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (const unsigned char c : text) {
        if (keep(c)) {
            out += char(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 0x0F];
        }
    }
    return out;
}

std::string PercentEncodeBytes(std::string_view text) {
    // A lambda without captures converts to the function pointer PercentEncode takes; keeping
    // nothing encodes every byte, so "a" becomes "%61".
    return PercentEncode(text, [](unsigned char) { return false; });
}

}  // namespace velmora::platform
