/*
 * Checks the generated pictures. Each PictureType gives bytes that begin with that format's
 * signature and that Qt decodes to a 16 by 16 image. The PNG and BMP of one variant agree pixel
 * for pixel. PictureTypeOfPath picks the type from the extension of a path's last component.
 */
#include <gtest/gtest.h>

#include <QByteArray>
#include <QImage>

#include "sim/Pictures.h"

namespace velmora::sim::testing {
namespace {

TEST(PicturesTest, EveryTypeDecodesTo16By16) {
    struct Case {
        PictureType type;
        const char* format;
        std::string magic;
    };
    const Case cases[] = {{PictureType::Jpeg, "JPG", "\xFF\xD8\xFF"},
                          {PictureType::Png, "PNG", "\x89PNG"},
                          {PictureType::Gif, "GIF", "GIF89a"},
                          {PictureType::Bmp, "BMP", "BM"}};
    for (const auto& c : cases) {
        // The variants include zero and a value with 48 bits set, so both small and large inputs
        // are exercised for every type.
        for (std::uint64_t variant : {0ULL, 1ULL, 12345ULL, 0xFFFFFFFFFFFFULL}) {
            SCOPED_TRACE(std::string(c.format) + " " + std::to_string(variant));
            std::string bytes = MakePicture(c.type, variant);
            // rfind starting at position 0 can only match at the very start, so this asserts that
            // magic is a prefix of bytes.
            EXPECT_EQ(bytes.rfind(c.magic, 0), 0u);
            QImage image;
            ASSERT_TRUE(image.loadFromData(
                QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())), c.format));
            EXPECT_EQ(image.width(), 16);
            EXPECT_EQ(image.height(), 16);
        }
        // Two different variants must produce different bytes for the same type.
        EXPECT_NE(MakePicture(c.type, 1), MakePicture(c.type, 2));
    }
}

TEST(PicturesTest, DecodedColoursFollowTheVariant) {
    // The PNG and BMP of one variant show the same two colours.
    std::string png = MakePng(99), bmp = MakeBmp(99);
    QImage a, b;
    ASSERT_TRUE(a.loadFromData(QByteArray(png.data(), static_cast<qsizetype>(png.size())), "PNG"));
    ASSERT_TRUE(b.loadFromData(QByteArray(bmp.data(), static_cast<qsizetype>(bmp.size())), "BMP"));
    // Samples corners and middle points. Both formats are lossless, so exact pixel equality is a
    // fair comparison.
    for (int y : {0, 9, 15}) {
        for (int x : {0, 8, 15}) EXPECT_EQ(a.pixel(x, y), b.pixel(x, y)) << x << "," << y;
    }
    // Two pixels on the top row differ, so the picture holds at least two colours, not one flat
    // fill.
    EXPECT_NE(a.pixel(0, 0), a.pixel(8, 0));
}

TEST(PicturesTest, TypeFollowsTheExtension) {
    // Upper-case extensions are matched as well.
    EXPECT_EQ(PictureTypeOfPath("/a/b.PNG"), PictureType::Png);
    EXPECT_EQ(PictureTypeOfPath("/a/b.gif"), PictureType::Gif);
    EXPECT_EQ(PictureTypeOfPath("/a/b.bmp"), PictureType::Bmp);
    EXPECT_EQ(PictureTypeOfPath("/a/b.jpg"), PictureType::Jpeg);
    // Only the final component counts. A folder named like a PNG, holding a file without an
    // extension, falls back to Jpeg.
    EXPECT_EQ(PictureTypeOfPath("/a.png/b"), PictureType::Jpeg);
}

}  // namespace
}  // namespace velmora::sim::testing
