#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "TestDir.h"
#include "app/Endpoints.h"
#include "app/ProgramDir.h"
#include "app/SettingsFile.h"
#include "platform/Gbk.h"
#include "platform/Profile.h"
#include "platform/Files.h"

using namespace velmora::app;

TEST(ProgramDir, OverrideThenEnvironmentThenExecutableDirectory) {
    ::unsetenv("VELMORA_HOME");
    SetProgramDirectoryOverride("");
    // The test executable's folder is writable in the build tree.
    const auto exeDir = std::filesystem::read_symlink("/proc/self/exe").parent_path();
    EXPECT_EQ(ProgramDirectory(), exeDir);

    ::setenv("VELMORA_HOME", "/tmp/velmora-home/", 1);
    EXPECT_EQ(ProgramDirectory(), "/tmp/velmora-home");
    SetProgramDirectoryOverride("/tmp/other/");
    EXPECT_EQ(ProgramDirectory(), "/tmp/other");
    EXPECT_EQ(OptionsFilePath(), "/tmp/other/options/options.ini");
    EXPECT_EQ(SpreadsheetPath(), "/tmp/other/temp.xlsx");
    SetProgramDirectoryOverride("");
    ::unsetenv("VELMORA_HOME");
}

// The program directory keeps the bytes of its folder's name however it is
// set: --home, VELMORA_HOME or the executable's folder.
TEST(ProgramDir, EveryWayKeepsTheFolderName) {
    TestDir dir;
    ::unsetenv("VELMORA_HOME");
    for (const std::string name : {"ö", "한", "😀", "淺表", "a b"}) {
        SCOPED_TRACE(name);
        const std::filesystem::path folder = dir.Native() / ("home" + name);
        std::filesystem::create_directories(folder);
        EXPECT_EQ(ProgramDirectoryFor(folder), folder);
        ::setenv("VELMORA_HOME", (folder.native() + "/").c_str(), 1);
        EXPECT_EQ(ProgramDirectory(), folder);
        ::unsetenv("VELMORA_HOME");
        SetProgramDirectoryOverride(folder.native() + "/");
        EXPECT_EQ(OptionsFilePath(), folder / "options" / "options.ini");
        EXPECT_EQ(SpreadsheetPath(), folder / "temp.xlsx");
        SetProgramDirectoryOverride("");
    }
}

// An installed program (<prefix>/bin beside <prefix>/share/velmora) keeps the
// seller's files in the data home even where it could write beside itself:
// as root, or in a prefix the user owns.
TEST(ProgramDir, InstalledLayoutUsesTheDataHome) {
    TestDir dir;
    const auto& root = dir.Native();
    const auto dataHome = root / "data-home";
    ::setenv("XDG_DATA_HOME", dataHome.c_str(), 1);
    const std::filesystem::path inDataHome = dataHome / "velmora";

    struct Case {
        const char* exeDir;
        const char* sharedDir;  // nullptr: none
        bool installed;
    };
    const Case cases[] = {
        {"usr/bin", "usr/share/velmora", true},
        {"home/seller/.local/bin", "home/seller/.local/share/velmora", true},
        {"usr/bin", nullptr, false},                   // a bin folder of something else
        {"build/src/gui", "build/src/share/velmora", false},  // not a bin folder
        {"velmora", nullptr, false},                   // an unpacked folder
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.exeDir);
        const auto exeDir = root / c.exeDir;
        std::filesystem::create_directories(exeDir);
        if (c.sharedDir) std::filesystem::create_directories(root / c.sharedDir);
        const std::filesystem::path expected = c.installed ? inDataHome : exeDir;
        EXPECT_EQ(ProgramDirectoryFor(exeDir), expected);
        EXPECT_EQ(InstalledDataDirectory(exeDir).empty(), !c.installed);
        std::filesystem::remove_all(root / std::filesystem::path(c.exeDir).begin()->string());
    }
    EXPECT_TRUE(std::filesystem::is_directory(dataHome / "velmora"));
    ::unsetenv("XDG_DATA_HOME");
}

TEST(Endpoints, DefaultsAndServerSection) {
    TestDir dir;
    const std::string ini = dir.File("options.ini");
    const Endpoints defaults = LoadEndpoints(ini);
    EXPECT_EQ(defaults.gateway, "gw.api.taobao.com");
    EXPECT_EQ(defaults.itemHost, "item.taobao.com");
    EXPECT_EQ(defaults.mallHost, "detail.tmall.com");
    EXPECT_EQ(defaults.service, DefaultEndpoints().service);

    ASSERT_TRUE(velmora::platform::WriteFileBytes(
        ini,
        "[server]\r\nservice=http://127.0.0.1:8080/\r\ngateway=127.0.0.1:9000\r\n"
        "item_host=\r\n"));
    const Endpoints read = LoadEndpoints(ini);
    EXPECT_EQ(read.service, "http://127.0.0.1:8080/");
    EXPECT_EQ(read.gateway, "127.0.0.1:9000");
    EXPECT_EQ(read.itemHost, "item.taobao.com");  // empty keeps the default
    EXPECT_EQ(CredentialDocumentAddress(read.service), "http://127.0.0.1:8080/appjiami3.xml");
    EXPECT_EQ(CredentialDocumentAddress("file:///srv/v"), "file:///srv/v/appjiami3.xml");
}

// The settings file is GBK text; the paths it names are the system's bytes.
// ca_file and SAVE/folder read back as the path that was stored, also one GBK
// cannot hold; a file:// service names its folder percent-encoded.
TEST(Endpoints, PathsInTheSettingsFileReadBackAsGiven) {
    TestDir dir;
    const std::string ini = dir.File("options.ini");
    for (const std::string name : {"ö", "한", "😀", "淺表", "a b"}) {
        SCOPED_TRACE(name);
        const std::filesystem::path path = "/srv/" + name + "/ca.pem";
        ASSERT_TRUE(velmora::platform::WriteFileBytes(
            ini, "[SERVER]\r\nca_file=" + velmora::platform::ProfilePathValue(path) +
                     "\r\nservice=" + velmora::platform::Gbk("file:///srv/服务/") + "\r\n"));
        const Endpoints read = LoadEndpoints(ini);
        EXPECT_EQ(read.caFile, path);
        EXPECT_EQ(read.service, "file:///srv/%E6%9C%8D%E5%8A%A1/");
        ASSERT_TRUE(StoreSaveFolder(ini, path.parent_path()));
        EXPECT_EQ(LoadSaveFolder(ini), path.parent_path());
        EXPECT_EQ(LoadEndpoints(ini).caFile, path);  // the other key is kept
    }
    // A service given on the command line or typed: the folder's own bytes.
    EXPECT_EQ(ServiceAddress("file:///srv/jörg 1/"), "file:///srv/j%C3%B6rg%201/");
    EXPECT_EQ(ServiceAddress("FILE:///a"), "FILE:///a");
    EXPECT_EQ(ServiceAddress("http://h/服务"), velmora::platform::Gbk("http://h/服务"));
}
