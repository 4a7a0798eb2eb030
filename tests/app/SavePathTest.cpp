/*
 * Tests four things: SplitSavePath, which splits a path into its folder (up to and including the
 * last '/') and a base name (the file name up to its first dot); DefaultSavePath; the save-path
 * accessors of AppState; and how RotateSecret rotates a credential secret.
 */
#include <gtest/gtest.h>

#include "app/AppState.h"
#include "app/Credential.h"
#include "app/SavePath.h"
#include "platform/Files.h"

using namespace velmora::app;

TEST(SavePath, SplitsAtLastSeparatorAndFirstDot) {
    struct Case {
        const char* path;
        const char* dir;
        const char* base;
    };
    // Only the part after the last '/' is searched for a dot, so a dot in a folder name is
    // ignored. A file name without a dot, or one that starts with a dot, gives an empty base name.
    const Case cases[] = {
        {"/tool/csv1386144000.csv", "/tool/", "csv1386144000"},
        {"/out/data.csv", "/out/", "data"},
        {"/out/data.tar.csv", "/out/", "data"},
        {"/my.dir/data", "/my.dir/", ""},  // a dot only in the folder name
        {"/out/.csv", "/out/", ""},
        {"data.csv", "", "data"},
        {"/out/", "/out/", ""},
        {"", "", ""},
        // Characters GBK lacks split the same way.
        {"/home/jörg.d/pkg😀.v1.csv", "/home/jörg.d/", "pkg😀"},
        {"/home/jörg/ö", "/home/jörg/", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const SavePathParts parts = SplitSavePath(c.path);
        EXPECT_EQ(parts.dir.native(), c.dir);
        EXPECT_EQ(parts.baseName.native(), c.base);
    }
}

TEST(SavePath, DefaultIsProgramDirectoryAndWholeSeconds) {
    // 2013-12-04 16:00:00 on a UTC+8 clock is Unix time 1386144000.
    const velmora::platform::LocalTime t{2013, 12, 4, 16, 0, 0, 789};
    // The name is csv followed by whole epoch seconds and .csv; the 789 milliseconds are dropped.
    EXPECT_EQ(DefaultSavePath("/tool", t), "/tool/csv1386144000.csv");

    AppState state;
    state.SetSavePath(DefaultSavePath("/tool", t));
    EXPECT_EQ(state.SavePath(), "/tool/csv1386144000.csv");
    // SaveDir keeps the trailing slash, as SplitSavePath does.
    EXPECT_EQ(state.SaveDir(), "/tool/");
    EXPECT_EQ(state.SaveBaseName(), "csv1386144000");
}

TEST(Credential, RotatesSecretByItsFirstThreeBytes) {
    const std::string secret32 = "abcdefghijklmnopqrstuvwxyz012345";
    ASSERT_EQ(secret32.size(), 32u);
    EXPECT_EQ(RotateSecret(secret32), "defghijklmnopqrstuvwxyz012345abc");
    EXPECT_EQ(RotateSecret("xy"), "xyxy");
    EXPECT_EQ(RotateSecret(""), "");
    EXPECT_EQ(RotateSecret("abcdef"), "abcdefabc");  // shorter than 29: whole text, then 3
}
