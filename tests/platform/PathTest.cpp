#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/Files.h"
#include "platform/Gbk.h"

using namespace velmora::platform;

namespace {

std::filesystem::path U8(const std::string& utf8) {
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

TEST(Paths, EveryPathReachesTheFileSystemAsItWasGiven) {
    const std::vector<std::string> paths = {
        "/home/u/pkg.csv",
        "/home/jörg/options/options.ini",
        "/tmp/한글/목록.txt",
        "/tmp/list😀.txt",
        "/tmp/中文/宝贝 2013.csv",
        "/tmp/mixed/ö中😀x/F0.csv",
        // Bytes that are no UTF-8 (a Linux name may hold any byte).
        std::string("/tmp/raw\xFF\xC3(\xE4\xB8/x.csv"),
    };
    for (const std::string& p : paths) {
        SCOPED_TRACE(p);
        const std::string engine = PathFromUtf8(p);
        EXPECT_EQ(PathToUtf8(engine), p);
        EXPECT_EQ(NativePath(engine).native(), p);
        EXPECT_EQ(FromNativePath(U8(p)), engine);
    }
}

TEST(Paths, WhatGbkHoldsStaysGbkAndTheRestShowsAsQuestionMarks) {
    const std::string chinese = "/tmp/中文/宝贝.csv";
    EXPECT_EQ(PathFromUtf8(chinese), Gbk(chinese));
    EXPECT_TRUE(PathIsPlainGbk(PathFromUtf8(chinese)));
    EXPECT_EQ(ShownPath(PathFromUtf8(chinese)), Gbk(chinese));

    const std::string other = PathFromUtf8("/home/jörg/宝贝😀.csv");
    EXPECT_FALSE(PathIsPlainGbk(other));
    EXPECT_EQ(ShownPath(other), Gbk("/home/j?rg/宝贝?.csv"));
    // Separators and dots of the path are plain bytes, found as before: the
    // escapes hold neither.
    EXPECT_EQ(std::count(other.begin(), other.end(), '/'), 3);
    EXPECT_EQ(std::count(other.begin(), other.end(), '.'), 1);
}

TEST(Paths, FilesAreWrittenAndReadUnderTheGivenName) {
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / U8("velmora-paths-jörg");
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    const std::string name = "list😀 한.txt";
    const std::string path = FromNativePath(folder / U8(name));
    ASSERT_TRUE(WriteFileBytes(path, "bytes"));
    EXPECT_TRUE(std::filesystem::is_regular_file(folder / U8(name)));
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.push_back(entry.path().filename().native());
    }
    EXPECT_EQ(names, std::vector<std::string>{name});
    std::string bytes;
    EXPECT_TRUE(ReadFileBytes(path, bytes));
    EXPECT_EQ(bytes, "bytes");
    std::filesystem::remove_all(folder);
}

}  // namespace
