#include "platform/Gbk.h"

#include <cerrno>
#include <iconv.h>

namespace velmora::platform {
namespace {

// iconv descriptors carry shift state and are not safe to share, so every
// thread keeps its own pair for the life of the thread.
class Converter {
public:
    Converter(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
    ~Converter() {
        if (ok()) iconv_close(cd_);
    }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

    // `skip` tells how many input bytes one unconvertible character occupies.
    template <typename Skip>
    std::string run(std::string_view in, std::string_view substitute, Skip skip) {
        std::string out;
        if (in.empty()) return out;
        if (!ok()) {
            // No converter at all: keep ASCII, substitute the rest.
            for (unsigned char c : in) out += c < 0x80 ? std::string(1, char(c)) : std::string(substitute);
            return out;
        }
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        out.resize(in.size() * 2 + 16);
        char* src = const_cast<char*>(in.data());
        std::size_t srcLeft = in.size();
        std::size_t used = 0;
        while (srcLeft > 0) {
            char* dst = out.data() + used;
            std::size_t dstLeft = out.size() - used;
            std::size_t r = iconv(cd_, &src, &srcLeft, &dst, &dstLeft);
            used = out.size() - dstLeft;
            if (r != static_cast<std::size_t>(-1)) break;
            if (errno == E2BIG) {
                out.resize(out.size() * 2);
                continue;
            }
            // EILSEQ (invalid or unmappable) or EINVAL (cut at the end).
            std::size_t n = errno == EINVAL ? srcLeft : skip(std::string_view(src, srcLeft));
            if (n == 0 || n > srcLeft) n = 1;
            src += n;
            srcLeft -= n;
            if (out.size() - used < substitute.size()) out.resize(out.size() * 2 + substitute.size());
            for (char c : substitute) out[used++] = c;
            iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        }
        out.resize(used);
        return out;
    }

private:
    iconv_t cd_;
};

std::size_t Utf8SequenceLength(std::string_view s) {
    auto b = static_cast<unsigned char>(s[0]);
    std::size_t n = b >= 0xF0 && b <= 0xF4 ? 4 : b >= 0xE0 ? 3 : b >= 0xC2 && b < 0xE0 ? 2 : 1;
    if (n > s.size()) return 1;
    for (std::size_t i = 1; i < n; ++i)
        if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) return 1;
    return n;
}

}  // namespace

std::string GbkToUtf8(std::string_view gbk) {
    thread_local Converter conv("UTF-8", "CP936");
    // An invalid pair consumes only its first byte so that an ASCII byte after
    // a stray lead byte survives.
    return conv.run(gbk, "\xEF\xBF\xBD", [](std::string_view) { return std::size_t{1}; });
}

std::string Utf8ToGbk(std::string_view utf8) {
    thread_local Converter conv("CP936", "UTF-8");
    return conv.run(utf8, "?", Utf8SequenceLength);
}

}  // namespace velmora::platform
