/*
 * Tests the picture steps of a copy job: sniffing a picture's type from its leading bytes,
 * building folder names, file names and package notations, rewriting content addresses, and
 * running the description and item picture passes end to end. The PicturesJob fixture makes a
 * package folder inside a temporary folder, turns picture download on and gives each run fresh
 * FixedSettings copied from settings_, a shared gate, log and fake fetcher. Tests then compare the
 * rewritten description or picture list, the files left on disk, the logged lines and the exact
 * list of addresses fetched.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <string>
#include <vector>

#include "Fakes.h"
#include "copyjob/Pictures.h"
#include "platform/Clock.h"
#include "platform/Gbk.h"
#include "platform/Md5.h"

using namespace velmora::copyjob;
using namespace velmora::copyjob::testing;
using velmora::openplatform::PatternMatcher;
using velmora::platform::Gbk;
using velmora::platform::GbkToUtf8;
using velmora::platform::Md5Hex;

namespace {

// The first four bytes are the JPEG start-of-image marker, so the sniff cases below expect "jpg"
// for it.
const std::string kJpeg = std::string("\xFF\xD8\xFF\xE0", 4) + "jpeg body";
// Starts with the "GIF89a" signature, which the sniff cases expect to give "gif".
const std::string kGif = "GIF89a gif body";

// Bytes with no known signature give a hex name ending in ".JPG". It is built from the first five
// bytes, each written as "00" when zero and otherwise without a leading zero. For example, "<!DOC"
// gives 3C 21 44 4F 43, so "3C21444F43.JPG", and 0D 0A gives "DA.JPG". Empty input gives just
// ".JPG".
TEST(Pictures, SniffPictureType) {
    struct S {
        std::string bytes;
        std::string type;
    };
    // Cases that begin with a NUL byte are built with an explicit length, since a plain literal
    // would stop at the first zero.
    const std::vector<S> cases = {
        {kJpeg, "jpg"},
        {kGif, "gif"},
        {"GIF87a", "gif"},
        {"\x89PNG\r\n\x1A\n", "png"},
        {"BM....", "bmp"},
        {"MM\0*", "tiff"},
        {"II*\0", "tiff"},
        {std::string("\0\0\x10\0\0\0", 6), "tga"},
        // A real icon header: 00 00 01 00 01 00 20 20.
        {std::string("\0\0\x01\0\x01\0\x20\x20", 8), "ico"},
        {"FORM", "iff"},
        {"RIFF", "ani"},
        {"", ".JPG"},
        {"<!DOCTYPE html>", "3C21444F43.JPG"},
        // 00 00 02 00 00: zero bytes as "00", others without a leading zero.
        {std::string("\0\0\x02\0\0\0\0\0\0\0\0", 11), "0000200000.JPG"},
        {std::string("\x0D\x0A", 2), "DA.JPG"},
    };
    // Each failure is labelled with the expected type, so the failing case can be told apart.
    for (const S& c : cases) EXPECT_EQ(SniffPictureType(c.bytes), c.type) << c.type;
}

TEST(Pictures, NamesAndNotations) {
    EXPECT_EQ(DescriptionFolderName("A/B %C.D"), "ABCD");
    EXPECT_EQ(DescriptionFolderName("a\\b"), "ab");
    EXPECT_EQ(DescriptionReference("/home/u/pkg", Gbk("连衣裙"), "0123456789abcdef.jpg"),
              "file:///home/u/pkg/" + Gbk("连衣裙") + "/0123456789abcdef.jpg");

    // In format 5 a main entry is "name:1:<index-1>:|;" and a property entry is
    // "name:2:0:<properties>|;". Format 4 lowers the type field by one, so n2 at index 2 gives
    // "n2:0:1:|;".
    EXPECT_EQ(MainPictureEntry("n1", 1, 5) + MainPictureEntry("n2", 2, 5) +
                  PropPictureEntry("n3", "1:2", 5),
              "n1:1:0:|;n2:1:1:|;n3:2:0:1:2|;");
    EXPECT_EQ(MainPictureEntry("n1", 1, 4) + MainPictureEntry("n2", 2, 4) +
                  PropPictureEntry("n3", "1:2", 4),
              "n1:0:0:|;n2:0:1:|;n3:1:0:1:2|;");
}

// Five threads make 200 names each while the clock is pinned. All 1000 must differ, so uniqueness
// cannot come from the time stamp alone.
TEST(Pictures, PictureNamesNeverRepeatWithinAMillisecond) {
    PinnedClock clock;
    std::vector<std::vector<std::string>> perThread(5);
    std::vector<std::thread> threads;
    for (auto& names : perThread) {
        // Each thread appends only to its own vector, so no lock is needed, and the vectors are
        // read only after every join.
        threads.emplace_back([&names] {
            for (int i = 0; i < 200; ++i) names.push_back(PictureFileName("T", "42"));
        });
    }
    for (std::thread& t : threads) t.join();
    std::set<std::string> distinct;
    for (const auto& names : perThread) distinct.insert(names.begin(), names.end());
    EXPECT_EQ(distinct.size(), 1000u);
    for (const std::string& name : distinct) ASSERT_TRUE(IsPictureName(name)) << name;
}

TEST(Pictures, ContentAddress) {
    PatternMatcher m;
    EXPECT_EQ(ContentAddress("img.example/a.jpg?x=1&amp;y=2", m),
              "http://img.example/a.jpg?x=1&y=2");
    // Chinese characters percent-encoded in GBK; "amp;" then stays.
    EXPECT_EQ(ContentAddress(Gbk("img.example/连衣裙.jpg?a&amp;b"), m),
              "http://img.example/%C1%AC%D2%C2%C8%B9.jpg?a&amp;b");
    // Every Chinese character is encoded in each path segment, and the "/" separators stay as they
    // are.
    EXPECT_EQ(ContentAddress(Gbk("h/裙/裙.jpg"), m), "http://h/%C8%B9/%C8%B9.jpg");
}

// Answers picture addresses from a table (empty for unknown ones, or the
// next of a queue of answers) and records what was asked.
class FakeFetcher {
public:
    // Maps an address to a queue of answers. A missing address or an empty queue answers "", which
    // the passes treat as a failed download.
    std::map<std::string, std::vector<std::string>> answers;

    PictureFetcher Fetcher() {
        // The address is recorded before the lookup, so Asked() also lists fetches that failed.
        // Both the record and the queues are used under mutex_.
        return [this](const std::string& address) {
            std::lock_guard lock(mutex_);
            asked_.push_back(address);
            auto it = answers.find(address);
            if (it == answers.end() || it->second.empty()) return std::string();
            std::string bytes = it->second.front();
            // The last answer is never removed, so any later fetch of the same address gets it
            // again.
            if (it->second.size() > 1) it->second.erase(it->second.begin());
            return bytes;
        };
    }
    // Returns a copy taken under the lock, so callers never read asked_ while a fetch appends to
    // it.
    std::vector<std::string> Asked() const {
        std::lock_guard lock(mutex_);
        return asked_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> asked_;
};

class PicturesJob : public ::testing::Test {
protected:
    // The title "T" makes "T" the description folder, which Reference() and DescFile() rely on.
    PicturesJob() {
        packageFolder_ = folder_.Str() + "/pkg";
        std::filesystem::create_directory(packageFolder_);
        settings_.downloadPictures = true;
        record_.title = "T";
        record_.itemId = "42";
    }

    PictureTask Task(FixedSettings& settings) {
        // The 2, 3 and 9 reappear in the log lines as thread 2 and item 3 of 9.
        return PictureTask{settings, fetcher_, gate_, packageFolder_, 2, 3, 9};
    }
    void RunDescription() {
        // settings_ is copied at each run, so a test must change settings_ before calling a Run
        // method.
        FixedSettings settings(settings_);
        PictureTask task = Task(settings);
        CopyDescriptionPictures(record_, task, matcher1_, matcher2_);
    }
    void RunItemPictures(const FakeAnswer& answer) {
        FixedSettings settings(settings_);
        PictureTask task = Task(settings);
        CopyItemPictures(record_, answer, task);
    }
    std::vector<std::string> Messages() const { return log_.Messages(PinnedClock::Stamp()); }
    // A description pass of its own, with its own log and fake fetcher (fail
    // mode and description as given); the description it leaves.
    struct OwnRun {
        LineRecorder log;
        FakeFetcher fake;
    };
    // A separate gate, log and fetcher keep each loop case's lines and fetch counts apart from the
    // fixture's and from the other cases. Only the package folder is shared.
    std::string RunDescriptionIn(OwnRun& run, int failMode, std::string desc) {
        JobGate gate(run.log.Sink());
        PictureFetcher fetcher = run.fake.Fetcher();
        CopySettings s = settings_;
        s.picFailMode = failMode;
        FixedSettings settings(s);
        PictureTask task{settings, fetcher, gate, packageFolder_, 2, 3, 9};
        ItemRecord r = record_;
        r.desc = std::move(desc);
        CopyDescriptionPictures(r, task, matcher1_, matcher2_);
        return r.desc;
    }
    // The folder part is "T" because that is the cleaned form of the fixture's title.
    std::string Reference(const std::string& file) const {
        return DescriptionReference(packageFolder_, "T", file);
    }
    std::filesystem::path DescFile(const std::string& file) const {
        return std::filesystem::path(packageFolder_) / "T" / file;
    }

    // Members are initialised in the order declared here: log_ comes before gate_, which takes its
    // sink, and fake_ comes before fetcher_. Reordering them would hand out objects not yet built.
    PinnedClock clock_;
    TempFolder folder_;
    std::string packageFolder_;
    LineRecorder log_;
    JobGate gate_{log_.Sink()};
    FakeFetcher fake_;
    PictureFetcher fetcher_ = fake_.Fetcher();
    CopySettings settings_;
    ItemRecord record_;
    PatternMatcher matcher1_, matcher2_;
};

const std::string kAddr = "img.example/a.jpg";
// The src value is wrapped in doubled quotes; that form is what the description pass finds and
// replaces.
const std::string kImgDesc = "<p>x</p><IMG src=\"\"http://" + kAddr + "\"\" />";
// The progress line for the only picture of item 3 of 9 on thread 2.
const std::string kD2 = " 线程：2  正在下载第:3/9 个宝贝 描述图片 1/1\r\n";

TEST_F(PicturesJob, DescriptionLeftAloneWhenDownloadIsOff) {
    settings_.downloadPictures = false;
    record_.desc = kImgDesc;
    RunDescription();
    EXPECT_EQ(record_.desc, kImgDesc);
    EXPECT_TRUE(Messages().empty());
    EXPECT_TRUE(fake_.Asked().empty());
}

// The upper-case repeat is found as the same picture, so it gets the same reference and causes no
// second fetch. The file is named from the MD5 of the address without its scheme, plus the sniffed
// type.
TEST_F(PicturesJob, ImgPictureStoredAndReferencedWithOneFetch) {
    fake_.answers["http://" + kAddr] = {kJpeg};
    record_.desc = kImgDesc + " again HTTP://IMG.EXAMPLE/A.JPG";
    RunDescription();
    std::string file = Md5Hex(kAddr, true) + ".jpg";
    EXPECT_EQ(record_.desc,
              "<p>x</p><IMG src=\"\"" + Reference(file) + "\"\" /> again " + Reference(file));
    EXPECT_TRUE(record_.desc.find("file:///") != std::string::npos);
    EXPECT_EQ(ReadFile(DescFile(file)), kJpeg);
    EXPECT_EQ(Messages(), std::vector<std::string>{kD2});
    EXPECT_EQ(fake_.Asked(), std::vector<std::string>{"http://" + kAddr});
}

// Fail mode 1 keeps the remote address, and mode 7 does the same here. Mode 2 removes it and logs
// d3. Mode 3 fetches once more and logs d4, and in this case a background that fails again also
// logs d5. Modes 2 and 3 empty the attribute.
TEST_F(PicturesJob, EmptyDownloadByFailMode) {
    struct M {
        int mode;
        bool background;
        std::string desc;
        std::vector<std::string> lines;
        std::size_t fetches;
    };
    const std::string removedImg = "<p>x</p><IMG src=\"\"\"\" />";
    const std::string bgDesc = "<td background=\"\"http://" + kAddr + "\"\">";
    const std::string d3 = " 线程：2  第:3/9 个宝贝 描述图片 字节集为0 已经删除 1/1\r\n";
    const std::string d4 = " 线程：2  第:3/9 个宝贝 描述图片 字节集为0 正在重新下载 1/1\r\n";
    const std::string d5 =
        " 线程：2  第:3/9 个宝贝 描述图片 字节集为0 重新下载失败===已经删除图片 1/1\r\n";
    const std::vector<M> cases = {
        {1, false, kImgDesc, {kD2}, 1},
        {2, false, removedImg, {kD2, d3}, 1},
        {3, false, removedImg, {kD2, d4}, 2},
        {3, true, "<td background=\"\"\"\">", {kD2, d4, d5}, 2},
        {7, false, kImgDesc, {kD2}, 1},
    };
    for (const M& c : cases) {
        OwnRun run;
        EXPECT_EQ(RunDescriptionIn(run, c.mode, c.background ? bgDesc : kImgDesc), c.desc)
            << "mode " << c.mode;
        EXPECT_EQ(run.log.Messages(PinnedClock::Stamp()), c.lines) << "mode " << c.mode;
        EXPECT_EQ(run.fake.Asked().size(), c.fetches) << "mode " << c.mode;
    }
    // Nothing was stored for the failed picture.
    EXPECT_FALSE(std::filesystem::exists(DescFile(Md5Hex(kAddr, true) + "..JPG")));
}

// One picture repeated all over a description is fetched once (and
// retried once in mode 3), whatever became of it; every place still gets its
// progress line.
TEST_F(PicturesJob, ARepeatedPictureIsFetchedOnce) {
    struct Case {
        int mode;
        bool fails;
        std::size_t fetches;
    };
    const std::string img = "<IMG src=\"\"http://" + kAddr + "\"\" />";
    // Each case gives the mode, whether the picture fails, and the fetches expected for three
    // copies of the same picture.
    for (const Case& c : std::vector<Case>{{1, true, 1}, {2, true, 1}, {3, true, 2}, {1, false, 1}}) {
        SCOPED_TRACE(::testing::Message() << "mode " << c.mode << (c.fails ? ", failing" : ""));
        OwnRun run;
        if (!c.fails) run.fake.answers["http://" + kAddr] = {kJpeg};
        const std::string desc = RunDescriptionIn(run, c.mode, img + img + img);
        EXPECT_EQ(run.fake.Asked().size(), c.fetches);
        const std::vector<std::string> lines = run.log.Messages(PinnedClock::Stamp());
        for (int i = 1; i <= 3; ++i) {
            const std::string progress =
                " 线程：2  正在下载第:3/9 个宝贝 描述图片 " + std::to_string(i) + "/3\r\n";
            // All three places still report their own position out of three, even though only one
            // fetch was made.
            EXPECT_EQ(std::count(lines.begin(), lines.end(), progress), 1) << i;
        }
        if (c.mode == 2) {
            EXPECT_EQ(desc, "<IMG src=\"\"\"\" /><IMG src=\"\"\"\" /><IMG src=\"\"\"\" />");
        }
        if (!c.fails) {
            const std::string file = Md5Hex(kAddr, true) + ".jpg";
            EXPECT_EQ(desc, "<IMG src=\"\"" + Reference(file) + "\"\" /><IMG src=\"\"" +
                                  Reference(file) + "\"\" /><IMG src=\"\"" + Reference(file) +
                                  "\"\" />");
        }
    }
}

// The first answer is empty and the retry gets the JPEG. The stored bytes are the JPEG, and the
// two lines are kD2 and the retry line.
TEST_F(PicturesJob, SecondDownloadSucceedsInModeThree) {
    settings_.picFailMode = 3;
    fake_.answers["http://" + kAddr] = {"", kJpeg};
    record_.desc = kImgDesc;
    RunDescription();
    // The type came from the first, empty download.
    std::string file = Md5Hex(kAddr, true) + "..JPG";
    EXPECT_EQ(record_.desc, "<p>x</p><IMG src=\"\"" + Reference(file) + "\"\" />");
    EXPECT_EQ(ReadFile(DescFile(file)), kJpeg);
    EXPECT_EQ(Messages().size(), 2u);
}

// With the restriction on, the non-taobao picture is skipped and noted in its progress line, and
// its address is left unchanged. The taobao one is fetched with "&amp;" turned into "&". It gets
// no answer, yet its place is still rewritten to the "..JPG" reference.
TEST_F(PicturesJob, PictureSpaceOnly) {
    settings_.taobaoOnly = true;
    const std::string own = "img01.taobaocdn.com/b.jpg?a&amp;b";
    record_.desc = kImgDesc + "<IMG src=\"\"http://" + own + "\"\">";
    RunDescription();
    std::string file = Md5Hex(own, true) + "..JPG";
    EXPECT_EQ(record_.desc,
              kImgDesc + "<IMG src=\"\"" + Reference(file) + "\"\">");  // failed, yet referenced
    EXPECT_FALSE(std::filesystem::exists(DescFile(file))) << "a failed picture leaves no file";
    EXPECT_EQ(Messages(),
              (std::vector<std::string>{
                  " 线程：2  正在下载第:3/9 个宝贝 描述图片 1/2  非淘宝空间图片 已跳过\r\n",
                  " 线程：2  正在下载第:3/9 个宝贝 描述图片 2/2\r\n"}));
    EXPECT_EQ(fake_.Asked(), std::vector<std::string>{"http://img01.taobaocdn.com/b.jpg?a&b"});
}

// Both forms are answered, so the test can tell which fetch supplied the type and which supplied
// the content.
TEST_F(PicturesJob, ChineseAddressFetchedPercentEncoded) {
    const std::string addr = Gbk("img.example/连衣裙.jpg");
    const std::string encoded = "http://img.example/%C1%AC%D2%C2%C8%B9.jpg";
    fake_.answers[encoded] = {kGif};
    fake_.answers["http://" + addr] = {kJpeg};
    record_.title = Gbk("连衣裙 夏.款");
    record_.desc = "<IMG src=\"\"http://" + addr + "\"\">";
    RunDescription();
    // Type from the address as written, content from the encoded one.
    std::string file = Md5Hex(addr, true) + ".jpg";
    EXPECT_EQ(fake_.Asked(), (std::vector<std::string>{"http://" + addr, encoded}));
    // The folder is looked up by its UTF-8 name on disk, while the reference below uses the GBK
    // form of the same cleaned title.
    std::filesystem::path stored = std::filesystem::path(packageFolder_) / "连衣裙夏款" / file;
    EXPECT_EQ(ReadFile(stored), kGif);
    EXPECT_EQ(
        record_.desc,
        "<IMG src=\"\"" + DescriptionReference(packageFolder_, Gbk("连衣裙夏款"), file) + "\"\">");
}

// The IMG pass and the background pass each rewrite their own picture, and each logs one progress
// line.
TEST_F(PicturesJob, BothPassesRun) {
    const std::string bg = "img.example/bg.gif";
    fake_.answers["http://" + kAddr] = {kJpeg};
    fake_.answers["http://" + bg] = {kGif};
    record_.desc = kImgDesc + "<table background=\"\"http://" + bg + "\"\">";
    RunDescription();
    EXPECT_EQ(record_.desc, "<p>x</p><IMG src=\"\"" + Reference(Md5Hex(kAddr, true) + ".jpg") +
                                "\"\" /><table background=\"\"" +
                                Reference(Md5Hex(bg, true) + ".gif") + "\"\">");
    EXPECT_EQ(Messages().size(), 2u);
}

// Once the gate is stopped, neither pass fetches, logs or writes a file, so the package folder
// stays empty.
TEST_F(PicturesJob, StoppedJobFetchesLogsAndWritesNothing) {
    fake_.answers["http://" + kAddr] = {kJpeg};
    record_.desc = kImgDesc;
    gate_.Stop();
    RunDescription();
    FakeAnswer answer;
    answer.AddChild("item_imgs", {{"url", "http://p/1.jpg"}});
    RunItemPictures(answer);
    EXPECT_TRUE(Messages().empty());
    EXPECT_TRUE(fake_.Asked().empty());
    EXPECT_TRUE(std::filesystem::is_empty(packageFolder_));
}

// Two main pictures and one property picture whose properties value is "1:2".
FakeAnswer TwoMainOneProp() {
    FakeAnswer a;
    a.AddChild("item_imgs", {{"url", "http://p/1.jpg"}});
    a.AddChild("item_imgs", {{"url", "http://p/2.jpg"}});
    a.AddChild("prop_imgs", {{"url", "http://p/3.jpg"}, {"properties", "1:2"}});
    return a;
}

// Only pictures 1 and 3 are answered. Each run writes one ".tbi" file per delivered picture and
// still lists all three. Across formats 5 and 4 the six names must all differ, and each run logs
// seven lines.
TEST_F(PicturesJob, ItemPicturesListedAndStored) {
    fake_.answers["http://p/1.jpg"] = {"one"};
    fake_.answers["http://p/3.jpg"] = {"three"};
    std::set<std::string> everyName;
    for (int format : {5, 4}) {
        settings_.packageFormat = format;
        RunItemPictures(TwoMainOneProp());
        // The clock is pinned, so all names are made in the same millisecond;
        // still each picture gets a name (and a file) of its own.
        std::vector<std::string> n = PictureNames(record_.pictures);
        ASSERT_EQ(n.size(), 3u);
        EXPECT_EQ(record_.pictures,
                  format == 5 ? n[0] + ":1:0:|;" + n[1] + ":1:1:|;" + n[2] + ":2:0:1:2|;"
                              : n[0] + ":0:0:|;" + n[1] + ":0:1:|;" + n[2] + ":1:0:1:2|;");
        const std::filesystem::path folder(packageFolder_);
        EXPECT_EQ(ReadFile(folder / (n[0] + ".tbi")), "one");
        // The second did not arrive: listed all the same, but no file.
        EXPECT_FALSE(std::filesystem::exists(folder / (n[1] + ".tbi")));
        EXPECT_EQ(ReadFile(folder / (n[2] + ".tbi")), "three");
        for (const std::string& name : n) {
            EXPECT_TRUE(IsPictureName(name)) << name;
            everyName.insert(name);
        }
    }
    EXPECT_EQ(everyName.size(), 6u);
    EXPECT_EQ(fake_.Asked(),
              (std::vector<std::string>{"http://p/1.jpg", "http://p/2.jpg", "http://p/3.jpg",
                                        "http://p/1.jpg", "http://p/2.jpg", "http://p/3.jpg"}));
    std::vector<std::string> lines = Messages();
    ASSERT_EQ(lines.size(), 14u);
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 7),
              (std::vector<std::string>{
                  "  开始下载 第：3/9  个宝贝   宝贝主图数据！\r\n",
                  "  正在下载 第：1/2  张 宝贝主图数据... \r\n",
                  "  正在下载 第：2/2  张 宝贝主图数据... \r\n",
                  "  下载完毕 第：3/9  个宝贝   宝贝主图数据！\r\n",
                  "  开始下载 第：3/9  个宝贝   销售属性图片数据！\r\n",
                  "  正在下载 第：1/1  张 销售属性图片数据... \r\n",
                  "  下载完毕 第：3/9  个宝贝   销售属性图片数据！\r\n",
              }));
}

// In GBK each Chinese character takes two bytes; in UTF-8 it takes three. So 66 characters give
// 198 UTF-8 bytes and 85 give 255.
TEST(Pictures, LongTitlesGiveFolderNamesThatFit) {
    auto chinese = [](int n) {
        std::string s;
        for (int i = 0; i < n; ++i) s += velmora::platform::Gbk(i % 2 ? "宝" : "贝");
        return s;
    };
    struct Case {
        std::string title;
        std::string cleaned;  // the title without the removed bytes
        bool cut;
    };
    const std::vector<Case> cases = {
        {chinese(66), chinese(66), false},  // 198 bytes in UTF-8: as it is
        {chinese(85), chinese(85), true},   // 255 bytes: past most file systems
        {chinese(300) + "/x.y", chinese(300) + "xy", true},
        {"ab" + chinese(120), "ab" + chinese(120), true},
        {std::string(500, 'a'), std::string(500, 'a'), true},
    };
    for (const Case& c : cases) {
        const std::string name = DescriptionFolderName(c.title);
        const std::string utf8 = GbkToUtf8(name);
        EXPECT_LE(utf8.size(), kMaxFolderNameBytes) << utf8;
        EXPECT_EQ(DescriptionFolderName(c.title), name) << "stable";
        if (!c.cut) {
            EXPECT_EQ(name, c.cleaned);
            continue;
        }
        // The cut must be no more than one three-byte character shorter than the limit.
        EXPECT_GT(utf8.size(), kMaxFolderNameBytes - 3) << "cut no shorter than needed";
        // The suffix must depend on the whole title, since titles that differ only past the cut
        // must still give different names.
        EXPECT_NE(DescriptionFolderName(c.title + "z"), name) << "titles that differ late";
        // A whole-character prefix of the cleaned title, "_" and 8 hex digits.
        ASSERT_GT(name.size(), 9u);
        EXPECT_EQ(name[name.size() - 9], '_');
        EXPECT_TRUE(c.cleaned.starts_with(name.substr(0, name.size() - 9))) << utf8;
        // These bytes are the UTF-8 replacement character, which would appear if a GBK character
        // had been split.
        EXPECT_EQ(utf8.find("\xEF\xBF\xBD"), std::string::npos) << "no character cut in half";
    }
}

// The package folder does not exist, so every write fails. The description keeps its remote
// address, the picture list stays empty, and each pass logs one save-failure line.
TEST_F(PicturesJob, PicturesThatCannotBeWrittenAreSaidAndNotCounted) {
    fake_.answers["http://" + kAddr] = {kJpeg};
    fake_.answers["http://p/1.jpg"] = {"one"};
    // The package folder is gone: no picture file can be written.
    packageFolder_ = folder_.Str() + "/absent/pkg";
    record_.desc = kImgDesc;
    RunDescription();
    EXPECT_EQ(record_.desc, kImgDesc) << "the remote address stays";
    FakeAnswer answer;
    answer.AddChild("item_imgs", {{"url", "http://p/1.jpg"}});
    RunItemPictures(answer);
    EXPECT_EQ(record_.pictures, "");
    const std::vector<std::string> lines = Messages();
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& l) {
                                return l.find("图片保存失败！") != std::string::npos;
                            }),
              2);
}

// Ninety characters give 270 UTF-8 bytes, so the folder name is cut. The file must still be stored
// under the UTF-8 form of that cut name, and the description must reference its GBK form.
TEST_F(PicturesJob, LongTitleStillStoresItsDescriptionPicture) {
    std::string title;
    for (int i = 0; i < 90; ++i) title += velmora::platform::Gbk("宝");
    record_.title = title;
    fake_.answers["http://" + kAddr] = {kJpeg};
    record_.desc = kImgDesc;
    RunDescription();
    const std::string file = Md5Hex(kAddr, true) + ".jpg";
    const std::string folderName = DescriptionFolderName(title);
    EXPECT_EQ(ReadFile(std::filesystem::path(packageFolder_) /
                       velmora::platform::GbkToUtf8(folderName) / file),
              kJpeg);
    EXPECT_NE(record_.desc.find(DescriptionReference(packageFolder_, folderName, file)),
              std::string::npos);
}

// An answer without pictures clears any old list. It still logs the start and end lines for both
// kinds and fetches nothing.
TEST_F(PicturesJob, EmptyAnswerHasNoPictures) {
    record_.pictures = "stale";
    RunItemPictures(FakeAnswer{});
    EXPECT_EQ(record_.pictures, "");
    EXPECT_EQ(Messages(), (std::vector<std::string>{
                              "  开始下载 第：3/9  个宝贝   宝贝主图数据！\r\n",
                              "  下载完毕 第：3/9  个宝贝   宝贝主图数据！\r\n",
                              "  开始下载 第：3/9  个宝贝   销售属性图片数据！\r\n",
                              "  下载完毕 第：3/9  个宝贝   销售属性图片数据！\r\n",
                          }));
    EXPECT_TRUE(fake_.Asked().empty());
}

}  // namespace
