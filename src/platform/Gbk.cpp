#include "platform/Gbk.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <iconv.h>
#include <vector>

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

    // `skip` tells how many input bytes one unconvertible character occupies;
    // `outSize` is a first guess at the output's size (0: twice the input).
    template <typename Skip>
    std::string run(std::string_view in, std::string_view substitute, Skip skip,
                    std::size_t outSize = 0) {
        std::string out;
        if (in.empty()) return out;
        if (!ok()) {
            // No converter at all: keep ASCII, substitute the rest.
            for (unsigned char c : in) out += c < 0x80 ? std::string(1, char(c)) : std::string(substitute);
            return out;
        }
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        out.resize((outSize != 0 ? outSize : in.size() * 2) + 16);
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
            std::memcpy(out.data() + used, substitute.data(), substitute.size());
            used += substitute.size();
            iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        }
        out.resize(used);
        return out;
    }

    // True when the whole input converts without a single invalid or cut
    // sequence. The output is thrown away a buffer at a time, so checking a
    // file costs no copy of it.
    bool decodes(std::string_view in) {
        if (!ok()) return false;
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        char buffer[65536];
        char* src = const_cast<char*>(in.data());
        std::size_t srcLeft = in.size();
        while (srcLeft > 0) {
            char* dst = buffer;
            std::size_t dstLeft = sizeof buffer;
            if (iconv(cd_, &src, &srcLeft, &dst, &dstLeft) != static_cast<std::size_t>(-1)) break;
            if (errno != E2BIG) return false;
        }
        return true;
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

// UTF-8 of one code point below 0x10000.
void AppendUtf8(std::string& out, std::uint32_t cp) {
    if (cp < 0x800) {
        out += char(0xC0 | (cp >> 6));
    } else {
        out += char(0xE0 | (cp >> 12));
        out += char(0x80 | ((cp >> 6) & 0x3F));
    }
    out += char(0x80 | (cp & 0x3F));
}

// What the converter makes of each character of the Basic Multilingual Plane,
// asked once per character on first use, so that whole documents convert
// without a converter call per character. An entry is 0 until known, then
// kKnown | byte count << 16 | GBK bytes (byte count 0: GBK cannot hold it).
// Threads that meet an unknown entry at once store the same value.
constexpr std::uint32_t kKnown = 1u << 24;
std::atomic<std::uint32_t> bmpToGbk[0x10000];

template <typename Run>
std::uint32_t BmpEntry(std::uint32_t cp, Run& run) {
    std::uint32_t entry = bmpToGbk[cp].load(std::memory_order_relaxed);
    if (entry != 0) return entry;
    std::string utf8;
    AppendUtf8(utf8, cp);
    const std::string gbk = run(utf8);
    entry = kKnown;
    if (gbk.size() == 2) {
        entry |= 2u << 16 | std::uint32_t(std::uint8_t(gbk[0])) << 8 | std::uint8_t(gbk[1]);
    } else if (gbk.size() == 1 && gbk != "?") {
        entry |= 1u << 16 | std::uint8_t(gbk[0]);
    }
    bmpToGbk[cp].store(entry, std::memory_order_relaxed);
    return entry;
}

// Which two-byte sequences the code page assigns, asked of the converter once
// for the whole table. Index: (lead - 0x81) * 256 + trail.
class PairTable {
public:
    PairTable() : valid_(126 * 256, false) {
        Converter conv("UTF-8", "CP936");
        for (unsigned lead = 0x81; lead <= 0xFE; ++lead) {
            for (unsigned trail = 0x40; trail <= 0xFE; ++trail) {
                if (trail == 0x7F) continue;
                const char pair[2] = {char(lead), char(trail)};
                std::string out = conv.run(std::string_view(pair, 2), "\xEF\xBF\xBD",
                                           [](std::string_view) { return std::size_t{1}; });
                // One character, and not a private-use one: the user-defined
                // areas of the code page are not GBK to other readers.
                valid_[(lead - 0x81) * 256 + trail] =
                    (out.size() == 2 || out.size() == 3) &&
                    out.find("\xEF\xBF\xBD") == std::string::npos && !IsPrivateUse(out);
            }
        }
    }
    bool Valid(unsigned char lead, unsigned char trail) const {
        return valid_[(lead - 0x81) * 256 + trail];
    }

private:
    static bool IsPrivateUse(std::string_view utf8) {
        // U+E000..U+F8FF is EE 80 80 .. EF A3 BF.
        auto b0 = static_cast<unsigned char>(utf8[0]);
        auto b1 = static_cast<unsigned char>(utf8[1]);
        return b0 == 0xEE || (b0 == 0xEF && b1 <= 0xA3);
    }
    std::vector<bool> valid_;
};

}  // namespace

std::string ValidGbk(std::string_view text) {
    static const PairTable table;
    std::string out;
    std::size_t copied = 0;  // text before this position needs no change
    for (std::size_t i = 0; i < text.size();) {
        auto b = static_cast<unsigned char>(text[i]);
        if (b < 0x80) {
            ++i;
            continue;
        }
        if (IsGbkLeadByte(b) && i + 1 < text.size() &&
            table.Valid(b, static_cast<unsigned char>(text[i + 1]))) {
            i += 2;
            continue;
        }
        // One byte is replaced; the byte after it starts the next character.
        out.append(text.substr(copied, i - copied)).append("?");
        copied = ++i;
    }
    if (copied == 0) return std::string(text);
    out.append(text.substr(copied));
    return out;
}

std::string GbkToUtf8(std::string_view gbk) {
    thread_local Converter conv("UTF-8", "CP936");
    // An invalid pair consumes only its first byte so that an ASCII byte after
    // a stray lead byte survives.
    return conv.run(gbk, "\xEF\xBF\xBD", [](std::string_view) { return std::size_t{1}; });
}

std::string Utf16LeToGbk(std::string_view utf16) {
    thread_local Converter conv("CP936", "UTF-16LE");
    // A character GBK lacks is one unit, or two for a surrogate pair; a lone
    // surrogate is one unit. Every GBK character is at most as long as its
    // UTF-16, so the output never outgrows the input.
    auto unitsOf = [](std::string_view rest) -> std::size_t {
        if (rest.size() >= 4) {
            const auto high = static_cast<unsigned char>(rest[1]);
            const auto low = static_cast<unsigned char>(rest[3]);
            if (high >= 0xD8 && high <= 0xDB && low >= 0xDC && low <= 0xDF) return 4;
        }
        return 2;
    };
    return conv.run(utf16, "?", unitsOf, utf16.size());
}

bool LooksLikeUtf8(std::string_view bytes) {
    const bool beyondAscii = std::any_of(bytes.begin(), bytes.end(), [](char c) {
        return static_cast<unsigned char>(c) >= 0x80;
    });
    if (!beyondAscii) return false;
    thread_local Converter conv("UTF-32LE", "UTF-8");
    return conv.decodes(bytes);
}

std::string Utf8ToGbk(std::string_view utf8) {
    thread_local Converter conv("CP936", "UTF-8");
    auto run = [](std::string_view in) { return conv.run(in, "?", Utf8SequenceLength); };
    // ASCII and well-formed two- and three-byte characters come from the
    // table; anything else goes through the converter exactly as before: a
    // complete sequence alone, anything the converter could read as longer
    // or cut short together with the rest of the text.
    const auto* s = reinterpret_cast<const unsigned char*>(utf8.data());
    const std::size_t n = utf8.size();
    std::string out(n + 2, '\0');  // the table never makes a text longer
    std::size_t used = 0;
    auto put = [&out, &used](std::string_view piece) {
        if (out.size() - used < piece.size() + 2) out.resize(2 * out.size() + piece.size() + 2);
        std::memcpy(out.data() + used, piece.data(), piece.size());
        used += piece.size();
    };
    std::size_t i = 0;
    while (i < n) {
        const unsigned char b = s[i];
        if (b < 0x80) {
            std::size_t j = i + 1;
            // Eight bytes at a time while none has its high bit set.
            for (std::uint64_t word; j + 8 <= n; j += 8) {
                std::memcpy(&word, s + j, 8);
                if (word & 0x8080808080808080ull) break;
            }
            while (j < n && s[j] < 0x80) ++j;
            put(utf8.substr(i, j - i));
            i = j;
            continue;
        }
        std::size_t len;
        std::uint32_t cp = 0x110000;
        if (b >= 0xC2 && b <= 0xDF && i + 1 < n && (s[i + 1] & 0xC0) == 0x80) {
            len = 2;
            cp = ((b & 0x1Fu) << 6) | (s[i + 1] & 0x3Fu);
        } else if (b >= 0xE0 && b <= 0xEF && i + 2 < n && (s[i + 1] & 0xC0) == 0x80 &&
                   (s[i + 2] & 0xC0) == 0x80) {
            len = 3;
            cp = ((b & 0x0Fu) << 12) | ((s[i + 1] & 0x3Fu) << 6) | (s[i + 2] & 0x3Fu);
            if (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0x110000;
        } else {
            len = Utf8SequenceLength(utf8.substr(i));
        }
        if (cp < 0x10000) {
            const std::uint32_t entry = BmpEntry(cp, run);
            const std::uint32_t bytes = (entry >> 16) & 0xFF;
            if (bytes == 2) out[used++] = char((entry >> 8) & 0xFF);
            out[used++] = bytes == 0 ? '?' : char(entry & 0xFF);
            i += len;
        } else if (len > 1 && b <= 0xF4) {
            put(run(utf8.substr(i, len)));
            i += len;
        } else {
            put(run(utf8.substr(i)));
            break;
        }
    }
    out.resize(used);
    return out;
}

}  // namespace velmora::platform
