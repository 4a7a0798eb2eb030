/*
 * Checks the MD5 hex helper against fixed digests, including empty and raw non-ASCII input, and
 * checks that PercentEncodeBytes escapes every byte, letters included.
 */
#include <gtest/gtest.h>

#include "platform/Md5.h"

using namespace velmora::platform;

TEST(Md5, KnownDigests) {
    EXPECT_EQ(Md5Hex("abc"), "900150983cd24fb0d6963f7d28e17f72");
    // With true the result is the 16 middle characters of the full digest, positions 8 to 23
    // counted from 0.
    EXPECT_EQ(Md5Hex("abc", true), "3cd24fb0d6963f7d");
    EXPECT_EQ(Md5Hex(""), "d41d8cd98f00b204e9800998ecf8427e");
    // The digest is of the GBK bytes: 中 is D6 D0.
    EXPECT_EQ(Md5Hex("\xD6\xD0"), "5301da37e5ffca1823a5cef67488d4bf");
    // A string holding a zero byte still gives a full 32-character digest.
    EXPECT_EQ(Md5Hex(std::string("a\0b", 3)).size(), 32u);
}

TEST(Md5, PercentEncodeBytes) {
    EXPECT_EQ(PercentEncodeBytes("\xD6\xD0"), "%D6%D0");
    EXPECT_EQ(PercentEncodeBytes("a b"), "%61%20%62");
    EXPECT_EQ(PercentEncodeBytes(""), "");
}
