/*
 * Builds tiny 16 x 16 pictures in JPEG, PNG, GIF and BMP form entirely in memory, with no image
 * library. ColourOf turns a variant into colours and SquareOf splits each picture into a checker
 * of 8 x 8 squares; each Make function frames those colours in its own format. The helpers write
 * big- and little-endian integers, the CRC-32 and Adler-32 checksums PNG needs, and JPEG's stuffed
 * bit stream. MakePicture picks the format from a PictureType, which PictureTypeOfPath takes from
 * an address's extension, so equal arguments always give equal bytes.
 */
#include "sim/Pictures.h"

#include <array>
#include <cctype>
#include <vector>

namespace velmora::sim {

namespace {

// Width and height of every picture except the JPEG, whose frame header and four-block loop give
// the 16 x 16 size on their own terms.
constexpr int kSide = 16;

struct Rgb {
    std::uint8_t r, g, b;
};

// Two colours per picture; a pixel takes the first or the second by a
// checker pattern of 8 x 8 squares, so the picture is not flat.
Rgb ColourOf(std::uint64_t variant, int which) {
    // Mixes the variant and the colour index into one 64-bit value, so neighbouring variants and
    // the two colours of one picture differ; the shift-xor spreads high bits into the low three
    // bytes taken below.
    std::uint64_t v = variant * 0x9E3779B97F4A7C15ULL + static_cast<std::uint64_t>(which) * 7919;
    v ^= v >> 29;
    return Rgb{static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8),
               static_cast<std::uint8_t>(v >> 16)};
}

// 0 or 1 by which 8 x 8 square the pixel lies in, alternating like a chessboard: (3, 3) gives 0,
// (9, 3) gives 1, (9, 9) gives 0.
int SquareOf(int x, int y) {
    return ((x / 8) + (y / 8)) % 2;
}

// Most significant byte first, as PNG lengths, sizes and checksums need.
void PutBe32(std::string& out, std::uint32_t v) {
    out += static_cast<char>(v >> 24);
    out += static_cast<char>(v >> 16);
    out += static_cast<char>(v >> 8);
    out += static_cast<char>(v);
}

// Least significant byte first, as GIF, BMP and the stored-deflate lengths need; bits above 16 are
// dropped.
void PutLe16(std::string& out, std::uint32_t v) {
    out += static_cast<char>(v & 0xFF);
    out += static_cast<char>((v >> 8) & 0xFF);
}

void PutLe32(std::string& out, std::uint32_t v) {
    PutLe16(out, v & 0xFFFF);
    PutLe16(out, v >> 16);
}

// The standard CRC-32 that every PNG chunk ends with, computed a byte at a time from a lookup
// table.
std::uint32_t Crc32(std::string_view data) {
    // Built once on the first call; a function-local static is initialised thread-safely, so
    // concurrent requests may share it.
    static const auto table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t n = 0; n < 256; ++n) {
            std::uint32_t c = n;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320U ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    // Starts from all ones and inverts at the end, as the standard form requires.
    std::uint32_t c = 0xFFFFFFFFU;
    for (unsigned char b : data) c = table[(c ^ b) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFU;
}

// zlib's checksum of the uncompressed data, which ends the PNG's zlib stream; both sums stay below
// 65521.
std::uint32_t Adler32(std::string_view data) {
    std::uint32_t a = 1, b = 0;
    for (unsigned char c : data) {
        a = (a + c) % 65521;
        b = (b + a) % 65521;
    }
    return (b << 16) | a;
}

// Collects bits most significant first, with the JPEG byte stuffing.
class BitWriter {
public:
    explicit BitWriter(std::string& out) : out_(out) {}
    // Appends the low `length` bits of `code`, highest first, emitting a byte whenever eight have
    // gathered.
    void Put(std::uint32_t code, int length) {
        for (int i = length - 1; i >= 0; --i) {
            acc_ = static_cast<std::uint8_t>((acc_ << 1) | ((code >> i) & 1));
            if (++count_ == 8) Flush();
        }
    }
    // JPEG requires the last partial byte to be filled with one bits; padding with zeros could
    // decode as extra codes.
    void Finish() {
        while (count_ != 0) Put(1, 1);  // pad with one bits
    }

private:
    void Flush() {
        out_ += static_cast<char>(acc_);
        // A 0xFF byte in entropy-coded data would read as a marker, so JPEG requires a zero byte
        // after it.
        if (acc_ == 0xFF) out_ += '\0';
        acc_ = 0;
        count_ = 0;
    }
    // Holds a reference: the target string must outlive the writer.
    std::string& out_;
    std::uint8_t acc_ = 0;
    int count_ = 0;
};

// Writes a JPEG marker segment: 0xFF, the marker, a two-byte length that counts itself but not the
// marker, then the body.
void PutMarkerSegment(std::string& out, std::uint8_t marker, std::string_view body) {
    out += '\xFF';
    out += static_cast<char>(marker);
    out += static_cast<char>((body.size() + 2) >> 8);
    out += static_cast<char>((body.size() + 2) & 0xFF);
    out += body;
}

}  // namespace

// rfind searches the whole path, so a path without a dot, or with its last dot in a directory
// name, yields an extension that matches none of the three and falls back to JPEG.
PictureType PictureTypeOfPath(std::string_view path) {
    std::size_t dot = path.rfind('.');
    std::string ext;
    if (dot != std::string_view::npos) {
        for (char c : path.substr(dot + 1))
            ext += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    if (ext == "png") return PictureType::Png;
    if (ext == "gif") return PictureType::Gif;
    if (ext == "bmp") return PictureType::Bmp;
    return PictureType::Jpeg;
}

const char* ContentTypeOf(PictureType type) {
    switch (type) {
        case PictureType::Png:
            return "image/png";
        case PictureType::Gif:
            return "image/gif";
        case PictureType::Bmp:
            return "image/bmp";
        default:
            return "image/jpeg";
    }
}

// Dispatches on the type; any value not named here, JPEG included, gets a JPEG.
std::string MakePicture(PictureType type, std::uint64_t variant) {
    switch (type) {
        case PictureType::Png:
            return MakePng(variant);
        case PictureType::Gif:
            return MakeGif(variant);
        case PictureType::Bmp:
            return MakeBmp(variant);
        default:
            return MakeJpeg(variant);
    }
}

// A baseline JPEG whose 8 x 8 blocks are each one grey level, so every block
// is a DC coefficient and an end-of-block code. All quantiser steps are 1.
std::string MakeJpeg(std::uint64_t variant) {
    // Start-of-image marker, followed by the header segments and then the entropy-coded scan.
    std::string out = "\xFF\xD8";
    PutMarkerSegment(out, 0xE0, std::string("JFIF\0\x01\x01\x00\x00\x01\x00\x01\x00\x00", 14));
    // One quantisation table: a byte naming table 0 at 8-bit precision, then 64 steps of 1, so DC
    // values are written unscaled.
    std::string dqt(1, '\0');
    dqt.append(64, '\x01');
    PutMarkerSegment(out, 0xDB, dqt);
    PutMarkerSegment(out, 0xC0, std::string("\x08\x00\x10\x00\x10\x01\x01\x11\x00", 9));

    // The standard luminance DC table (categories 0..11) and an AC table that
    // holds only the end-of-block symbol.
    static const std::uint8_t dcBits[16] = {0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0};
    // DC table header byte 0 (class DC, table 0), the 16 code-length counts, then the symbols
    // 0..11 in order of code.
    std::string dht(1, '\x00');
    dht.append(reinterpret_cast<const char*>(dcBits), 16);
    for (int v = 0; v < 12; ++v) dht += static_cast<char>(v);
    // Second table: class AC, table 0, with one code of length 1 and no others, so that code is 0
    // and its only symbol is end-of-block.
    dht += '\x10';
    dht += '\x01';
    dht.append(15, '\0');
    dht += '\0';  // EOB
    PutMarkerSegment(out, 0xC4, dht);
    PutMarkerSegment(out, 0xDA, std::string("\x01\x01\x00\x00\x3F\x00", 6));

    // Canonical codes of the DC table.
    std::uint32_t dcCode[12];
    // Each length gets dcBits[length - 1] consecutive codes, and the next code doubles before the
    // next length. Here length 1 gets none, length 2 gives symbol 0 the code 00, length 3 gives
    // symbols 1..5 the codes 010..110, and length 4 gives symbol 6 the code 1110.
    int dcLength[12];
    {
        std::uint32_t code = 0;
        int symbol = 0;
        for (int length = 1; length <= 16; ++length) {
            for (int i = 0; i < dcBits[length - 1]; ++i) {
                dcCode[symbol] = code++;
                dcLength[symbol] = length;
                ++symbol;
            }
            code <<= 1;
        }
    }

    // The scan's bits go straight into `out`, after the header segments written above.
    BitWriter bits(out);
    // JPEG codes each block's DC value as its difference from the block before; the first block is
    // compared with 0.
    int previous = 0;
    // Four 8 x 8 blocks in row order make the 16 x 16 picture.
    for (int block = 0; block < 4; ++block) {
        // Blocks 0 and 3 take colour 0 and blocks 1 and 2 take colour 1, the same checker that
        // SquareOf gives the other formats.
        Rgb c = ColourOf(variant, block % 2 == (block / 2) % 2 ? 0 : 1);
        // Luma from the RGB colour, in thousandths; a colour of (255, 255, 255) gives 255.
        int grey = (c.r * 299 + c.g * 587 + c.b * 114) / 1000;
        // A flat block's DC coefficient is 8 times its level-shifted mean: grey 200 gives 576, and
        // a first block with grey 200 gives diff 576, magnitude 576 and category 10.
        int dc = 8 * (grey - 128);
        int diff = dc - previous;
        previous = dc;
        int magnitude = diff < 0 ? -diff : diff;
        int category = 0;
        while (magnitude >> category) ++category;
        // The category's Huffman code, then `category` extra bits that give the value within the
        // category.
        bits.Put(dcCode[category], dcLength[category]);
        if (category > 0) {
            // Negative differences are sent as diff + 2^category - 1: diff -3 has category 2 and
            // sends the bits 00.
            std::uint32_t extra = diff >= 0
                                      ? static_cast<std::uint32_t>(diff)
                                      : static_cast<std::uint32_t>(diff + (1 << category) - 1);
            bits.Put(extra, category);
        }
        // With one AC symbol of one-bit code 0, this single bit ends the block and leaves its 63
        // AC coefficients at zero.
        bits.Put(0, 1);  // end of block
    }
    bits.Finish();
    // End-of-image marker, after the padded last byte.
    out += "\xFF\xD9";
    return out;
}

std::string MakePng(std::uint64_t variant) {
    // Each of the 16 rows is a filter byte and 48 bytes of RGB, 784 bytes in all, well under one
    // stored block's 65535.
    std::string raw;
    for (int y = 0; y < kSide; ++y) {
        raw += '\0';  // filter: none
        for (int x = 0; x < kSide; ++x) {
            Rgb c = ColourOf(variant, SquareOf(x, y));
            raw += static_cast<char>(c.r);
            raw += static_cast<char>(c.g);
            raw += static_cast<char>(c.b);
        }
    }
    // zlib header bytes, then a stored (uncompressed) deflate block rather than compressed data.
    std::string zlib = "\x78\x01";
    zlib += '\x01';  // final stored block
    PutLe16(zlib, static_cast<std::uint32_t>(raw.size()));
    // A stored block gives its length, then the length's one's complement; 784 gives 784 and
    // 64751.
    PutLe16(zlib, static_cast<std::uint32_t>(~raw.size() & 0xFFFF));
    zlib += raw;
    // The Adler-32 covers only the uncompressed rows, not the zlib framing.
    PutBe32(zlib, Adler32(raw));

    // A PNG chunk is the data length, the type, the data, then a CRC-32 over type and data but not
    // the length.
    auto chunk = [](std::string& out, std::string_view type, std::string_view data) {
        PutBe32(out, static_cast<std::uint32_t>(data.size()));
        std::string body(type);
        body += data;
        out += body;
        PutBe32(out, Crc32(body));
    };
    // The fixed PNG signature, which a decoder checks first.
    std::string out = "\x89PNG\r\n\x1A\n";
    std::string ihdr;
    PutBe32(ihdr, kSide);
    PutBe32(ihdr, kSide);
    ihdr += std::string("\x08\x02\x00\x00\x00", 5);  // 8 bits, RGB
    chunk(out, "IHDR", ihdr);
    chunk(out, "IDAT", zlib);
    chunk(out, "IEND", "");
    return out;
}

// LZW with a clear code before every second pixel, so the code width never
// grows past three bits and the dictionary never needs to be tracked.
std::string MakeGif(std::uint64_t variant) {
    // Header, then the logical screen size in little-endian.
    std::string out = "GIF89a";
    PutLe16(out, kSide);
    PutLe16(out, kSide);
    out += '\x81';  // global palette of 4 entries
    out += '\0';
    out += '\0';
    for (int i = 0; i < 4; ++i) {
        Rgb c = ColourOf(variant, i);
        out += static_cast<char>(c.r);
        out += static_cast<char>(c.g);
        out += static_cast<char>(c.b);
    }
    out += ',';
    PutLe16(out, 0);
    PutLe16(out, 0);
    PutLe16(out, kSide);
    PutLe16(out, kSide);
    out += '\0';
    // Code size 2 gives clear code 4, end code 5 and 3-bit codes to start. After a clear the first
    // pixel adds no table entry and the second adds entry 6, so no code reaches 8, the point at
    // which the width would grow.
    out += '\x02';  // minimum code size

    std::vector<std::uint8_t> data;
    std::uint32_t acc = 0;
    int count = 0;
    // GIF packs codes least significant bit first, unlike JPEG, and every code here is exactly 3
    // bits wide.
    auto put = [&](std::uint32_t code) {
        acc |= code << count;
        count += 3;
        while (count >= 8) {
            data.push_back(static_cast<std::uint8_t>(acc & 0xFF));
            acc >>= 8;
            count -= 8;
        }
    };
    const std::uint32_t clear = 4, end = 5;
    int pixel = 0;
    for (int y = 0; y < kSide; ++y) {
        for (int x = 0; x < kSide; ++x) {
            if (pixel % 2 == 0) put(clear);
            // A palette index 0..3: the checker square, plus 2 on the diagonals where x + y is a
            // multiple of 5, so all four palette colours appear.
            put(static_cast<std::uint32_t>(SquareOf(x, y) + ((x + y) % 5 == 0 ? 2 : 0)));
            ++pixel;
        }
    }
    put(end);
    // 256 pixel codes, 128 clears and an end code make 385 codes of 3 bits, 1155 bits: 144 full
    // bytes plus this last partial one, 145 in all.
    if (count > 0) data.push_back(static_cast<std::uint8_t>(acc & 0xFF));
    // Image data goes in sub-blocks of at most 255 bytes, each preceded by its length; 145 bytes
    // need one.
    for (std::size_t i = 0; i < data.size(); i += 255) {
        std::size_t n = std::min<std::size_t>(255, data.size() - i);
        out += static_cast<char>(n);
        out.append(reinterpret_cast<const char*>(data.data() + i), n);
    }
    // A zero-length sub-block ends the image data, and ';' ends the file.
    out += '\0';
    out += ';';
    return out;
}

std::string MakeBmp(std::uint64_t variant) {
    // 16 pixels of 3 bytes give 48 bytes a row; BMP pads rows to 4 bytes, which 48 already is.
    const std::uint32_t rowBytes = kSide * 3;  // already a multiple of 4
    const std::uint32_t pixelBytes = rowBytes * kSide;
    std::string out = "BM";
    // 54 is the 14-byte file header plus the 40-byte info header, so the file is 54 + 768 = 822
    // bytes.
    PutLe32(out, 54 + pixelBytes);
    PutLe32(out, 0);
    PutLe32(out, 54);
    PutLe32(out, 40);
    PutLe32(out, kSide);
    PutLe32(out, kSide);
    PutLe16(out, 1);
    PutLe16(out, 24);
    PutLe32(out, 0);
    PutLe32(out, pixelBytes);
    PutLe32(out, 2835);
    PutLe32(out, 2835);
    PutLe32(out, 0);
    PutLe32(out, 0);
    // A positive height means bottom-up storage, so the last row goes first, each pixel in blue,
    // green, red order.
    for (int y = kSide - 1; y >= 0; --y) {
        for (int x = 0; x < kSide; ++x) {
            Rgb c = ColourOf(variant, SquareOf(x, y));
            out += static_cast<char>(c.b);
            out += static_cast<char>(c.g);
            out += static_cast<char>(c.r);
        }
    }
    return out;
}

}  // namespace velmora::sim
