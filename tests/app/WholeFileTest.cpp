// Every file the program writes is written whole or not at all: a write that
// fails half-way (here: past a file size limit, as a full disk would) leaves
// the earlier file byte for byte and no temporary behind.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>

#include "TestDir.h"
#include "app/AppState.h"
#include "app/ListFile.h"
#include "app/Settings.h"
#include "app/SettingsFile.h"
#include "app/Spreadsheet.h"
#include "platform/Files.h"
#include "platform/Gbk.h"

using namespace velmora;

namespace {

std::string Read(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void Write(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// Runs `write` in a child whose files may not grow past `limit` bytes; its
// result (true: written) as the child saw it.
bool WriteUnderSizeLimit(rlim_t limit, const std::function<bool()>& write) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit r{limit, limit};
        ::setrlimit(RLIMIT_FSIZE, &r);
        ::_exit(write() ? 0 : 1);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status));
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::vector<app::ItemRow> Rows(int count) {
    std::vector<app::ItemRow> rows;
    for (int i = 1; i <= count; ++i) {
        rows.push_back({platform::Gbk("宝贝") + std::to_string(i), "9.9",
                        "http://x/item.htm?id=" + std::to_string(i), std::to_string(i)});
    }
    return rows;
}

TEST(WholeFileTest, AFailedWriteLeavesTheEarlierFileByteForByte) {
    struct Case {
        const char* kind;
        const char* file;
        std::function<bool(const std::string& gbkPath)> write;
    };
    const std::string big(20000, 'x');
    const std::vector<Case> cases = {
        {"any file", "a.bin",
         [&](const std::string& p) { return platform::WriteFileBytes(p, big); }},
        {"list export", "list.txt",
         [](const std::string& p) {
             return app::ExportListFile(p, Rows(500)) == app::ExportOutcome::Exported;
         }},
        {"spreadsheet", "list.xlsx",
         [](const std::string& p) { return app::WriteItemSpreadsheet(p, Rows(2000)); }},
        {"options.ini", "options.ini",
         [&](const std::string& p) {
             app::Settings s;
             s.failModeIndex = 2;
             s.find[0] = big;
             app::AppState state;
             return app::SaveSettings(p, s, state) == app::SaveOutcome::Saved;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        TestDir dir;
        const std::string earlier = "[SAVE]\r\ntype=4\r\nearlier bytes\r\n";
        Write(dir.Native() / c.file, earlier);
        EXPECT_FALSE(WriteUnderSizeLimit(4096, [&] { return c.write(dir.File(c.file)); }));
        EXPECT_EQ(Read(dir.Native() / c.file), earlier);
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Native()),
                                std::filesystem::directory_iterator()),
                  1)
            << "a temporary was left behind";
        // Without the limit the same write replaces the file.
        EXPECT_TRUE(c.write(dir.File(c.file)));
        EXPECT_NE(Read(dir.Native() / c.file), earlier);
    }
}

TEST(WholeFileTest, FailuresSayWhy) {
    TestDir dir;
    platform::WriteFailure failure;
    EXPECT_FALSE(platform::WriteFileBytes(dir.File("missing/a.txt"), "x", &failure));
    EXPECT_EQ(failure.error, ENOENT);
    EXPECT_FALSE(failure.reason.empty());
    EXPECT_EQ(platform::WriteFailureText(ENOSPC), platform::Gbk("磁盘空间不足"));
    EXPECT_EQ(platform::WriteFailureText(EDQUOT), platform::Gbk("磁盘空间不足"));
    EXPECT_EQ(platform::WriteFailureText(EFBIG), platform::Gbk("文件太大，超过了系统允许的大小"));
    for (int local : {ENOSPC, EDQUOT, EFBIG, EROFS, EACCES, EPERM, EIO}) {
        EXPECT_TRUE(platform::IsLocalStorageFailure(local)) << local;
    }
    EXPECT_FALSE(platform::IsLocalStorageFailure(ENOENT));
}

// A seller who keeps options.ini elsewhere and links to it keeps the link:
// a save replaces the file it points at (relative or absolute link, through
// a chain of two), with the file's own mode.
TEST(WholeFileTest, ALinkedSettingsFileStaysALink) {
    TestDir dir;
    namespace fs = std::filesystem;
    fs::create_directories(dir.Native() / "kept");
    const fs::path real = dir.Native() / "kept" / "options.ini";
    struct Case {
        const char* name;
        fs::path linkTarget;  // what options.ini links to
        bool chain;           // through a second link
    };
    const Case cases[] = {
        {"relative link", "kept/options.ini", false},
        {"absolute link", real, false},
        {"chain of links", "middle.ini", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Write(real, "[PR_INFO]\r\nprice=70\r\n");
        fs::permissions(real, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
        const fs::path link = dir.Native() / "options.ini";
        fs::remove(link);
        fs::remove(dir.Native() / "middle.ini");
        if (c.chain) fs::create_symlink("kept/options.ini", dir.Native() / "middle.ini");
        fs::create_symlink(c.linkTarget, link);
        app::Settings s;
        s.failModeIndex = 2;
        s.price = "80";
        app::AppState state;
        ASSERT_EQ(app::SaveSettings(link, s, state), app::SaveOutcome::Saved);
        EXPECT_TRUE(fs::is_symlink(fs::symlink_status(link)));
        EXPECT_EQ(fs::read_symlink(link), c.linkTarget);
        EXPECT_NE(Read(real).find("price=80"), std::string::npos);
        EXPECT_EQ(fs::status(real).permissions() & fs::perms::all,
                  fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
        // No temporary left in either folder.
        EXPECT_EQ(std::distance(fs::directory_iterator(dir.Native() / "kept"), fs::directory_iterator()), 1);
    }
}

// One "保存配置" is one write of options.ini: a save that fails writes none
// of its keys, never the first half.
TEST(WholeFileTest, ASettingsSaveIsOneWrite) {
    TestDir dir;
    const std::string path = dir.File("options.ini");
    Write(dir.Native() / "options.ini", "[PR_INFO]\r\nprice=70\r\n");
    app::Settings s;
    s.failModeIndex = 2;
    s.price = "80";
    s.find[2] = std::string(20000, 'y');  // the last keys do not fit
    app::AppState state;
    EXPECT_FALSE(WriteUnderSizeLimit(4096, [&] {
        return app::SaveSettings(path, s, state) == app::SaveOutcome::Saved;
    }));
    EXPECT_EQ(Read(dir.Native() / "options.ini"), "[PR_INFO]\r\nprice=70\r\n");
}

}  // namespace
