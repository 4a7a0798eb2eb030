#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Fakes.h"
#include "copyjob/ItemRecord.h"
#include "copyjob/PackageView.h"
#include "copyjob/PackageWriter.h"
#include "copyjob/Pictures.h"
#include "platform/Gbk.h"

using namespace velmora::copyjob;
using namespace velmora::copyjob::testing;
using velmora::platform::Gbk;

namespace {

// Smallest images that start with their format's signature and end with its end marker: JPEG
// end-of-image, a PNG IEND chunk with its CRC, the GIF trailer. The check is handed only these
// ends.
const std::string kJpeg = std::string("\xFF\xD8\xFF\xE0", 4) + "jfif-body" + "\xFF\xD9";
const std::string kPng =
    std::string("\x89PNG\r\n\x1A\n", 8) + "body" + std::string("\0\0\0\0IEND\xAE\x42\x60\x82", 12);
const std::string kGif = std::string("GIF89a") + "body" + "\x3B";

// Binary mode with truncation, so CR LF and NUL bytes land unchanged and an earlier, longer file
// leaves nothing behind.
void WriteBytes(const std::filesystem::path& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// By these cases, a JPEG may carry padding after its end marker, a BMP is judged by its signature
// alone, and text saved under a picture name is rejected.
TEST(PictureLooksWhole, TellsWholePicturesFromCutAndForeignOnes) {
    struct Case {
        const char* name;
        std::string bytes;
        bool whole;
    } cases[] = {
        {"whole JPEG", kJpeg, true},
        {"JPEG cut before its end marker", kJpeg.substr(0, kJpeg.size() - 2), false},
        {"JPEG with padding after its end", kJpeg + std::string(4, '\0'), true},
        {"whole PNG", kPng, true},
        {"PNG cut inside IEND", kPng.substr(0, kPng.size() - 3), false},
        {"whole GIF", kGif, true},
        {"GIF without its trailer", kGif.substr(0, kGif.size() - 1), false},
        {"BMP (read by its signature)", "BM" + std::string(40, 'x'), true},
        {"a web page saved as a picture", "<!DOCTYPE html><html></html>", false},
    };
    for (const Case& c : cases) {
        const std::string_view bytes = c.bytes;
        // At most 32 bytes are taken from each end. For inputs shorter than 64 bytes, head and
        // tail overlap. The min keeps substr in range for inputs under 32 bytes.
        EXPECT_EQ(
            PictureLooksWhole(bytes.substr(0, 32),
                              bytes.substr(bytes.size() - std::min<std::size_t>(32, bytes.size()))),
            c.whole)
            << c.name;
    }
}

TEST(ParseSkus, ReadsEachSkuWithItsPropertiesNamedByTheAliases) {
    // Trace: the first sku reads price 10.5, quantity 3, outer id A1 and the pairs 1:2 and 3:4,
    // both named by the alias text. The second has quantity 0, an empty outer id and pair 1:5,
    // which has no alias.
    const auto skus = ParseSkus("10.5:3:A1:1:2;3:4;12:0::1:5;;", Gbk("1:2:红;3:4:大号;"));
    ASSERT_EQ(skus.size(), 2u);
    EXPECT_EQ(skus[0].price, "10.5");
    EXPECT_EQ(skus[0].quantity, "3");
    EXPECT_EQ(skus[0].outerId, "A1");
    EXPECT_EQ(skus[0].properties, Gbk("红;大号"));
    EXPECT_EQ(skus[1].price, "12");
    EXPECT_EQ(skus[1].outerId, "");
    EXPECT_EQ(skus[1].properties, "1:5");  // no alias: the ids stay
    // A lone ';' in either text yields no skus.
    EXPECT_TRUE(ParseSkus(";", ";").empty());
}

// Each test gets a fresh temporary folder. The reader is expected to report pictures_, the folder
// named like the package file without ".csv", as its picture folder.
class PackageViewTest : public ::testing::Test {
protected:
    PackageViewTest() {
        pictures_ = folder_.Path() / "pkg";
        std::filesystem::create_directories(pictures_ / "desc");
    }

    // Main pictures are numbered from 1 in the given order. The property picture, if any, is tied
    // to pair 1:2, the one the alias names. The description points at desc/<id>.jpg, which exists
    // only if a test writes it.
    ItemRecord Item(const std::string& id, const std::vector<std::string>& main,
                    const std::string& prop, int format) {
        ItemRecord r;
        r.itemId = id;
        r.title = Gbk("连衣裙 ") + id;
        r.price = "99.50";
        r.num = "20";
        r.skus = "99.50:20::1:2;;";
        r.property_alias = Gbk("1:2:红;");
        r.desc = Gbk("<p>纯棉面料，舒适透气</p><img src=\"file://") +
                 (pictures_ / "desc" / (id + ".jpg")).string() + "\">";
        for (std::size_t i = 0; i < main.size(); ++i) {
            r.pictures += MainPictureEntry(main[i], static_cast<int>(i) + 1, format);
        }
        if (!prop.empty()) r.pictures += PropPictureEntry(prop, "1:2", format);
        return r;
    }

    // Header plus one PackageLine per record, saved as pkg.csv beside pictures_. The host argument
    // only shapes the link column of layout 4.
    std::filesystem::path Write(int format, const std::vector<ItemRecord>& records) {
        std::string csv = PackageHeader(format);
        for (const ItemRecord& r : records) csv += PackageLine(r, format, "detail.tmall.com");
        const auto path = folder_.Path() / "pkg.csv";
        WriteBytes(path, csv);
        return path;
    }

    TempFolder folder_;
    std::filesystem::path pictures_;
};

// Three items: one whole, one without its main picture and with a price
// out of range, one whose main picture was cut short.
TEST_F(PackageViewTest, CountsPicturesAndPutsEachFindingOnItsItem) {
    // Both layouts share one folder, so every picture is rewritten each round and c1.tbi is cut
    // again. b1.tbi and desc/103.jpg are never created.
    for (int format : {4, 5}) {
        for (const char* name : {"a1", "a2", "p1", "c1", "c2"}) {
            WriteBytes(pictures_ / (std::string(name) + ".tbi"), kJpeg);
        }
        WriteBytes(pictures_ / "c1.tbi", kJpeg.substr(0, kJpeg.size() - 2));
        WriteBytes(pictures_ / "desc" / "101.jpg", kJpeg);
        ItemRecord missing = Item("102", {"b1"}, "", format);
        // A price of 0 falls below the lower bound named in the first expected finding.
        missing.price = "0";
        const auto path = Write(format, {Item("101", {"a1", "a2"}, "p1", format), missing,
                                         Item("103", {"c1", "c2"}, "", format)});

        const PackageView view = ReadPackageView(path);
        ASSERT_EQ(view.failure, "") << format;
        ASSERT_EQ(view.items.size(), 3u);
        const ViewItem& whole = view.items[0];
        EXPECT_EQ(whole.id, "101");
        EXPECT_EQ(whole.title, Gbk("连衣裙 101"));
        EXPECT_EQ(whole.price, "99.50");
        EXPECT_EQ(whole.quantity, "20");
        EXPECT_EQ(CountOf(whole.mainPictures).present, 2);
        EXPECT_EQ(CountOf(whole.mainPictures).referenced, 2);
        EXPECT_EQ(CountOf(whole.propertyPictures).present, 1);
        EXPECT_EQ(CountOf(whole.descriptionPictures).present, 1);
        ASSERT_EQ(whole.skus.size(), 1u);
        EXPECT_EQ(whole.skus[0].properties, Gbk("红"));
        EXPECT_TRUE(whole.findings.empty()) << format;

        const ViewItem& gone = view.items[1];
        EXPECT_EQ(CountOf(gone.mainPictures).present, 0);
        EXPECT_EQ(CountOf(gone.mainPictures).referenced, 1);
        EXPECT_EQ(CountOf(gone.descriptionPictures).present, 0);
        std::vector<std::string> rules;
        for (const CheckFinding& f : gone.findings) rules.push_back(f.rule);
        // Findings keep this order: price, main picture, description picture.
        EXPECT_EQ(rules, (std::vector<std::string>{Gbk("价格不在0.01到100000000之间"),
                                                   Gbk("图片文件不存在"), Gbk("描述图片不存在")}));

        const ViewItem& cut = view.items[2];
        // The cut c1 is Unreadable and does not count as present, leaving c2 as the one present
        // picture. Its finding carries the file name and the item's 1-based record number.
        EXPECT_EQ(cut.mainPictures[0].state, PictureState::Unreadable);
        EXPECT_EQ(CountOf(cut.mainPictures).present, 1);
        ASSERT_EQ(cut.findings.size(), 2u);  // its description picture, then the cut one
        EXPECT_EQ(cut.findings[1].rule, Gbk("图片打不开或不完整"));
        EXPECT_EQ(cut.findings[1].value, "c1.tbi");
        EXPECT_EQ(cut.findings[1].record, 3);
        EXPECT_EQ(view.pictureFolder, pictures_);
    }
}

// A package may name anything as a picture: a pipe would block a reader
// that opens it, a device would never end.
TEST_F(PackageViewTest, OnlyPlainFilesArePictures) {
    // mkfifo is POSIX, so this test needs a filesystem that can hold a named pipe.
    ASSERT_EQ(::mkfifo((pictures_ / "fifo.tbi").c_str(), 0600), 0);
    std::filesystem::create_directory(pictures_ / "dir.tbi");
    ItemRecord item = Item("201", {"fifo", "dir"}, "", 5);
    item.desc = Gbk("<p>六个字以上的描述</p><img src=\"file:///dev/zero\">");
    const PackageView view = ReadPackageView(Write(5, {item}));
    ASSERT_EQ(view.items.size(), 1u);
    // A pipe, a directory and /dev/zero must all come out Unreadable, without being read.
    for (const auto* pictures : {&view.items[0].mainPictures, &view.items[0].descriptionPictures}) {
        for (const ViewPicture& p : *pictures)
            EXPECT_EQ(p.state, PictureState::Unreadable) << p.name;
    }
    // Entries that cannot be read are still listed, so both main pictures remain.
    EXPECT_EQ(view.items[0].mainPictures.size(), 2u);
}

TEST_F(PackageViewTest, SaysWhyAFileIsNoPackage) {
    // A missing file and a CSV whose first line is neither the version line nor a header each give
    // their own failure text and no items.
    EXPECT_EQ(ReadPackageView(folder_.Path() / "none.csv").failure, Gbk("文件打不开"));
    WriteBytes(folder_.Path() / "list.csv", "a,b,c\r\n1,2,3\r\n");
    const PackageView view = ReadPackageView(folder_.Path() / "list.csv");
    EXPECT_EQ(view.failure, Gbk("不是数据包：第一行既不是 version 1.00 也不是表头"));
    EXPECT_TRUE(view.items.empty());
}

}  // namespace
