/*
 * Tests the package checker. CheckPackage reads a package file, works out its form and lists rule
 * findings per record, and ReadPackageIds reads the item IDs out of a package. The fixture writes
 * packages with the real PackageHeader and PackageLine into a temporary folder next to a picture
 * folder, and rewrites them into the tab-separated UTF-16LE form when asked, so that each rule is
 * tried in all three forms. Most tests break one thing in an otherwise clean record and check the
 * finding's record number, item, rule and value. Others cover the summary lines, the findings CSV,
 * the caps on findings, refused files and reading numbers without the locale.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <clocale>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "Fakes.h"
#include "copyjob/ItemRecord.h"
#include "copyjob/PackageCheck.h"
#include "copyjob/PackageWriter.h"
#include "copyjob/Pictures.h"
#include "platform/Gbk.h"
#include "platform/Text.h"

using namespace velmora::copyjob;
using namespace velmora::copyjob::testing;
using velmora::platform::Gbk;
using velmora::platform::GbkToUtf8;

namespace {

// The three forms a seller meets: Velmora's GBK CSV in both layouts and the
// tab-separated UTF-16LE form of the listing tool's exporters.
enum class Form { Layout4, Layout5, Tabbed };

// Gives the form a readable name for SCOPED_TRACE output.
const char* FormName(Form f) {
    return f == Form::Layout4 ? "layout 4" : f == Form::Layout5 ? "layout 5" : "tabbed";
}

// Encodes UTF-8 text as UTF-16LE, starting with the FF FE byte order mark. Only the lead byte sets
// the sequence length: below 0x80 it is 1, below 0xE0 it is 2, below 0xF0 it is 3, and otherwise
// 4. The input is expected to be well-formed UTF-8.
std::string Utf16Le(std::string_view utf8) {
    std::string out = "\xFF\xFE";
    for (std::size_t i = 0; i < utf8.size();) {
        unsigned char c = static_cast<unsigned char>(utf8[i]);
        char32_t code;
        std::size_t length = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        code = length == 1 ? c : length == 2 ? c & 0x1F : length == 3 ? c & 0x0F : c & 0x07;
        // Each continuation byte adds its low 6 bits. For 连 (E8 BF 9E) the length is 3: code
        // starts at 0x8, becomes (0x8 << 6) | 0x3F = 0x23F, and then (0x23F << 6) | 0x1E = 0x8FDE.
        for (std::size_t k = 1; k < length; ++k) code = (code << 6) | (utf8[i + k] & 0x3F);
        i += length;
        // Appends one 16-bit unit, low byte first, as little-endian order requires.
        auto unit = [&](char16_t u) {
            out += static_cast<char>(u & 0xFF);
            out += static_cast<char>(u >> 8);
        };
        // Code points above 0xFFFF become a surrogate pair. For U+1F600, code minus 0x10000 is
        // 0xF600, so the high unit is 0xD800 + 0x3D = 0xD83D and the low unit is 0xDC00 + 0x200 =
        // 0xDE00.
        if (code >= 0x10000) {
            unit(static_cast<char16_t>(0xD800 + ((code - 0x10000) >> 10)));
            unit(static_cast<char16_t>(0xDC00 + ((code - 0x10000) & 0x3FF)));
        } else {
            unit(static_cast<char16_t>(code));
        }
    }
    return out;
}

// A layout-5 package as an exporter writes it: tabs between the fields, one
// more column at the end (so columns are found by name, not by place),
// UTF-16LE with its mark.
std::string Tabbed(const std::string& gbkCsv) {
    std::string out;
    bool quoted = false;
    int line = 1;
    for (std::size_t i = 0; i < gbkCsv.size(); ++i) {
        char c = gbkCsv[i];
        // A quote flips the quoted state, so commas and CRs inside a quoted field are copied as
        // they are. A doubled quote flips the state twice and leaves it unchanged.
        if (c == '"') quoted = !quoted;
        if (!quoted && c == ',') {
            out += '\t';
        } else if (!quoted && c == '\r') {
            out += line == 2 ? "\tsubStockType" : line == 3 ? Gbk("\t拍下减库存") : "\t";
            out += c;
            ++line;
        } else {
            out += c;
        }
    }
    // The tabs are put in while the text is still GBK, and only then is the whole text converted
    // to UTF-8 and on to UTF-16LE.
    return Utf16Le(GbkToUtf8(out));
}

void WriteBytes(const std::filesystem::path& path, std::string_view bytes) {
    // Binary mode with truncation writes exactly these bytes, with no newline translation and
    // nothing left over from the previous content.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string Repeat(std::string_view piece, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += piece;
    return out;
}

// Numbers that stand for text in a number column (see Write).
const std::pair<std::string, std::string> kTextInNumberColumns[] = {
    {"707070707", "abc"}, {"808080808", "\"=HYPERLINK(1)\""}};

// These bytes are written into every picture file. The cases for main pictures overwrite them to
// change the size or the type.
const std::string kJpeg = std::string("\xFF\xD8\xFF\xE0", 4) + "jfif";

class PackageCheckTest : public ::testing::Test {
protected:
    // Each test gets a fresh temporary folder holding pkg.csv and its picture folder pkg, with
    // desc/a.jpg, which the description built by Clean points to.
    PackageCheckTest() {
        path_ = folder_.Path() / "pkg.csv";
        pictures_ = folder_.Path() / "pkg";
        std::filesystem::create_directories(pictures_ / "desc");
        WriteBytes(pictures_ / "desc" / "a.jpg", kJpeg);
        FreshPictures();
    }

    // The main and property picture of the items 5030 to 5033 and of one without ID.
    void FreshPictures() {
        // Picture files are named m or p followed by the item ID. The empty ID gives m.tbi and
        // p.tbi, which records without an ID use.
        for (const char* id : {"5030", "5031", "5032", "5033", ""}) {
            WriteBytes(pictures_ / ("m" + std::string(id) + ".tbi"), kJpeg);
            WriteBytes(pictures_ / ("p" + std::string(id) + ".tbi"), kJpeg);
        }
    }

    // An item that breaks no rule, with one main and one property picture
    // and a description showing one stored picture.
    ItemRecord Clean(const std::string& id, int format) const {
        ItemRecord r;
        r.itemId = id;
        r.title = Gbk("连衣裙 夏季新款");
        r.cid = "50010850";
        r.seller_cids = "1,2";
        r.price = "99.50";
        r.num = "20";
        r.props = "1:2;";
        r.property_alias = "1:2:红;";
        r.desc = Gbk("<p>纯棉面料，舒适透气</p><img src=\"file://") + DescPicture() + "\">";
        // The entry names match the files FreshPictures writes, so both pictures are found. The
        // format decides how each entry is written for layout 4 or layout 5.
        r.pictures =
            MainPictureEntry("m" + id, 1, format) + PropPictureEntry("p" + id, "1:2", format);
        return r;
    }
    std::string DescPicture() const { return (pictures_ / "desc" / "a.jpg").string(); }

    // Writes the package of these records in the form; returns the path.
    std::string Write(Form form, const std::vector<ItemRecord>& records,
                      const std::string& extraOnLast = {}) {
        // The tabbed form is built from a layout-5 package, so it uses format 5.
        const int format = form == Form::Layout4 ? 4 : 5;
        std::string csv = PackageHeader(format);
        for (std::size_t i = 0; i < records.size(); ++i) {
            // The host name passed here is used only when the line is built; the checks that
            // follow never look at it.
            std::string line = PackageLine(records[i], format, "detail.tmall.com");
            // The writer puts only numbers into number columns; packages of
            // other tools may hold anything there, so the text is put in after.
            for (const auto& [marker, text] : kTextInNumberColumns) {
                // Replace turns each marker number into its text. For example, a cid of 707070707
                // becomes abc in the file, which PackageLine alone could never write.
                line = velmora::platform::Replace(line, marker, text);
            }
            if (i + 1 == records.size() && !extraOnLast.empty()) {
                // The extra text goes in before the last two bytes, the CRLF, so the last record
                // gets more columns than the header has.
                line.insert(line.size() - 2, extraOnLast);
            }
            csv += line;
        }
        // The tabbed form is converted from the finished GBK CSV, so all three forms carry the
        // same records.
        WriteBytes(path_, form == Form::Tabbed ? Tabbed(csv) : csv);
        return path_.string();
    }

    TempFolder folder_;
    std::filesystem::path path_;
    std::filesystem::path pictures_;
};

// One rule broken in a clean record. breakIt changes the record or its picture files, and rule and
// value are the expected finding, in UTF-8.
struct RuleCase {
    const char* name;
    std::function<void(ItemRecord&, const std::filesystem::path& pictures)> breakIt;
    const char* rule;
    std::string value;
    std::string valueLayout4 = {};  // when layout 4 shows another value
};

// The values follow from the break. For example, 36 two-byte GBK characters make a 72-byte title
// against the 60-byte limit, and 11 shop categories are one more than the 10 allowed.
std::vector<RuleCase> RuleCases() {
    return {
        {"empty title", [](ItemRecord& r, auto&) { r.title.clear(); }, "标题为空", "空"},
        {"title of 72 bytes", [](ItemRecord& r, auto&) { r.title = Gbk(Repeat("长", 36)); },
         "标题超过60字节", "72字节"},
        {"short description", [](ItemRecord& r, auto&) { r.desc = Gbk("太短"); },
         "描述不足6个字符", "2个字符"},
        {"long description", [](ItemRecord& r, auto&) { r.desc = Repeat("a", 25000); },
         "描述超过24999个字符", "25000个字符"},
        {"price zero", [](ItemRecord& r, auto&) { r.price = "0"; },
         "价格不在0.01到100000000之间", "0"},
        {"price too high", [](ItemRecord& r, auto&) { r.price = "100000000.01"; },
         "价格不在0.01到100000000之间", "100000000.01"},
        {"price without a value", [](ItemRecord& r, auto&) { r.price.clear(); },
         "价格不在0.01到100000000之间", "空"},
        {"price of three decimals", [](ItemRecord& r, auto&) { r.price = "9.999"; },
         "价格超过2位小数", "9.999"},
        {"quantity too high", [](ItemRecord& r, auto&) { r.num = "1000000"; },
         "数量不是0到999999之间的整数", "1000000"},
        {"quantity not whole", [](ItemRecord& r, auto&) { r.num = "2.5"; },
         "数量不是0到999999之间的整数", "2.5"},
        {"outer_id of 513 bytes", [](ItemRecord& r, auto&) { r.outer_id = Repeat("x", 513); },
         "商家编码超过512字节", "513字节"},
        // Layout 4 writes the aliases with one more ";".
        {"aliases of 512 bytes",
         [](ItemRecord& r, auto&) { r.property_alias = Repeat("x", 511) + ";"; },
         "销售属性别名超过511字节", "512字节", "513字节"},
        {"input_str of 4000 bytes", [](ItemRecord& r, auto&) { r.input_str = Repeat("y", 4000); },
         "用户输入名-值对超过3999字节", "4000字节"},
        {"eleven shop categories",
         [](ItemRecord& r, auto&) { r.seller_cids = "1,2,3,4,5,6,7,8,9,10,11"; },
         "店铺类目超过10个", "11个"},
        {"text in a number column", [](ItemRecord& r, auto&) { r.cid = "707070707"; },
         "宝贝类目不是数字", "abc"},
        {"missing .tbi",
         [](ItemRecord&, const std::filesystem::path& p) { std::filesystem::remove(p / "p5032.tbi"); },
         "图片文件不存在", "p5032.tbi"},
        {"main picture over 500 KB",
         [](ItemRecord&, const std::filesystem::path& p) {
             // The file grows to kJpeg plus filler, 524289 bytes in all, which is one more than
             // 524288.
             WriteBytes(p / "m5032.tbi", kJpeg + std::string(524288 - kJpeg.size() + 1, 'j'));
         },
         "主图超过500KB", "524289字节"},
        {"links to the marketplace's pages",
         [](ItemRecord& r, auto&) {
             // Two links, written with different letter case and different quote styles, together
             // give one finding whose value counts 2.
             r.desc += Gbk("<a href=\"http://item.taobao.com/item.htm?id=9\">看</a>"
                           "<A HREF='https://shop9.taobao.com'>店</A>");
         },
         "描述含链接", "2 个"},
        {"main picture of another type",
         [](ItemRecord&, const std::filesystem::path& p) { WriteBytes(p / "m5032.tbi", "BM6\x01"); },
         "主图不是JPG、GIF或PNG", "m5032.tbi bmp"},
    };
}

TEST_F(PackageCheckTest, EachRuleIsFoundInEveryForm) {
    for (Form form : {Form::Layout4, Form::Layout5, Form::Tabbed}) {
        const int format = form == Form::Layout4 ? 4 : 5;
        for (const RuleCase& c : RuleCases()) {
            SCOPED_TRACE(std::string(FormName(form)) + ": " + c.name);
            // Only the broken item's pictures are ever changed.
            WriteBytes(pictures_ / "m5032.tbi", kJpeg);
            WriteBytes(pictures_ / "p5032.tbi", kJpeg);
            // Record 1 is clean and record 2 is broken, so exactly one finding on record 2, item
            // 5032, is expected.
            ItemRecord broken = Clean("5032", format);
            c.breakIt(broken, pictures_);
            CheckReport report = CheckPackage(Write(form, {Clean("5031", format), broken}));
            // If the package cannot be read, the failure text is shown in UTF-8.
            ASSERT_TRUE(report.readable) << GbkToUtf8(report.failure);
            EXPECT_EQ(report.records, 2);
            ASSERT_EQ(report.findings.size(), 1u);
            const CheckFinding& f = report.findings[0];
            EXPECT_EQ(f.record, 2);
            EXPECT_EQ(f.item, "5032");
            EXPECT_EQ(GbkToUtf8(f.rule), c.rule);
            // valueLayout4 is used only in layout 4, and only when a case sets it.
            const std::string& value =
                form == Form::Layout4 && !c.valueLayout4.empty() ? c.valueLayout4 : c.value;
            EXPECT_EQ(GbkToUtf8(f.value), value);
        }
    }
}

// The IDs of earlier packages, as "只复制新宝贝" reads them: a record whose
// columns are shifted names none.
TEST_F(PackageCheckTest, ItemIdsAreReadInEveryForm) {
    for (Form form : {Form::Layout4, Form::Layout5, Form::Tabbed}) {
        SCOPED_TRACE(FormName(form));
        const int format = form == Form::Layout4 ? 4 : 5;
        // The record without an ID gives no ID, and the last record, given an extra column, gives
        // none either, so only 5031 is read.
        ItemRecord noId = Clean("", format);
        const PackageIds ids = ReadPackageIds(
            Write(form, {Clean("5031", format), noId, Clean("5033", format)}, ",\"extra\""));
        ASSERT_TRUE(ids.readable);
        EXPECT_EQ(ids.ids, (std::vector<std::string>{"5031"}));
    }
    // Two plain CSV lines are not a package, so ReadPackageIds reports the file unreadable and
    // gives a reason.
    WriteBytes(path_, "no,package\r\n1,2\r\n");
    const PackageIds none = ReadPackageIds(path_);
    EXPECT_FALSE(none.readable);
    EXPECT_FALSE(none.failure.empty());
}

TEST_F(PackageCheckTest, CleanPackageHasNoFindingsInEveryForm) {
    for (Form form : {Form::Layout4, Form::Layout5, Form::Tabbed}) {
        SCOPED_TRACE(FormName(form));
        const int format = form == Form::Layout4 ? 4 : 5;
        CheckReport report =
            CheckPackage(Write(form, {Clean("5031", format), Clean("5032", format)}));
        ASSERT_TRUE(report.readable) << GbkToUtf8(report.failure);
        // The form is detected from the file's content; the test never passes it in.
        EXPECT_EQ(report.form, form == Form::Layout4   ? PackageForm::Layout4
                               : form == Form::Layout5 ? PackageForm::Layout5
                                                       : PackageForm::Tabbed);
        EXPECT_EQ(report.records, 2);
        // The message is built only when the expectation fails, so findings[0] is read only when
        // it exists.
        EXPECT_TRUE(report.findings.empty()) << GbkToUtf8(FindingLine(report.findings[0]));
        EXPECT_EQ(GbkToUtf8(CheckSummaryLine(report)), "检查宝贝： 2 个，有问题： 0 个，问题： 0 条");
    }
}

TEST_F(PackageCheckTest, MissingDescriptionPictureIsNamed) {
    for (Form form : {Form::Layout4, Form::Layout5, Form::Tabbed}) {
        SCOPED_TRACE(FormName(form));
        const int format = form == Form::Layout4 ? 4 : 5;
        ItemRecord r = Clean("5031", format);
        const std::string gone = (pictures_ / "desc" / "gone.jpg").string();
        // A picture that does not exist is added to the description, so it must give the only
        // finding.
        r.desc += "<img src=\"file://" + gone + "\">";
        // A folder named after a title may hold a quote of the other kind or
        // brackets; such a picture that is there is no finding.
        const std::filesystem::path titled = pictures_ / "Lady's No(1)";
        std::filesystem::create_directories(titled);
        WriteBytes(titled / "a.jpg", kJpeg);
        // The quote and the brackets in the path must not end the src value early, and the
        // attribute after the closing quote must not become part of the path.
        r.desc += "<img src=\"file://" + (titled / "a.jpg").string() + "\" align=\"absmiddle\">";
        CheckReport report = CheckPackage(Write(form, {r}));
        ASSERT_EQ(report.findings.size(), 1u);
        EXPECT_EQ(GbkToUtf8(report.findings[0].rule), "描述图片不存在");
        EXPECT_EQ(report.findings[0].value, gone);
    }
}

TEST_F(PackageCheckTest, ShiftedColumnsAreOneFindingAndNothingElse) {
    for (Form form : {Form::Layout4, Form::Layout5}) {
        SCOPED_TRACE(FormName(form));
        const int format = form == Form::Layout4 ? 4 : 5;
        ItemRecord r = Clean("5031", format);
        r.title.clear();  // not reported: its column cannot be trusted
        // The ",x" suffix gives record 2 one column more than the header: 47 against 46 in layout
        // 4, and 48 against 47 in layout 5.
        CheckReport report = CheckPackage(Write(form, {Clean("5030", format), r}, ",x"));
        ASSERT_EQ(report.findings.size(), 1u);
        EXPECT_EQ(GbkToUtf8(FindingLine(report.findings[0])),
                  format == 4 ? "第2个宝贝：列数与表头不符（47列，表头46列）"
                              : "第2个宝贝：列数与表头不符（48列，表头47列）");
    }
}

TEST_F(PackageCheckTest, FindingsAreCountedPerItemAndLinedUp) {
    ItemRecord a = Clean("5031", 5);
    a.title = Gbk(Repeat("长", 36));
    a.price = "0";
    ItemRecord b = Clean("", 5);  // without an ID the title names it
    b.num = "-1";
    ItemRecord c = Clean("5033", 5);
    c.cid = "808080808";
    // a gives two findings (title and price), the clean 5032 gives none, b gives one and c gives
    // one. That is four findings in three items, in record order.
    CheckReport report = CheckPackage(Write(Form::Layout5, {a, Clean("5032", 5), b, c}));
    ASSERT_EQ(report.findings.size(), 4u);
    EXPECT_EQ(GbkToUtf8(FindingLine(report.findings[0])),
              "第1个宝贝（5031）：标题超过60字节（72字节）");
    // Index 2 is b's finding, because a's two findings come first.
    EXPECT_EQ(GbkToUtf8(FindingLine(report.findings[2])),
              "第3个宝贝（连衣裙 夏季新款）：数量不是0到999999之间的整数（-1）");
    EXPECT_EQ(GbkToUtf8(CheckSummaryLine(report)), "检查宝贝： 4 个，有问题： 3 个，问题： 4 条");
    EXPECT_EQ(GbkToUtf8(UploadCheckLine(report)), "上传检查：3 个宝贝有问题");

    // FindingsCsv starts with the UTF-8 byte order mark and quotes every field.
    const std::string csv = FindingsCsv(report);
    EXPECT_EQ(csv.substr(0, 3), "\xEF\xBB\xBF");
    EXPECT_NE(csv.find("宝贝,问题,值\r\n\"第1个宝贝（5031）\",\"标题超过60字节\",\"72字节\"\r\n"),
              std::string::npos)
        << csv;
    // Data a spreadsheet would run as a formula stays text.
    EXPECT_NE(csv.find("\"宝贝类目不是数字\",\"'=HYPERLINK(1)\"\r\n"), std::string::npos) << csv;
    // -1 also gets a leading apostrophe, because a spreadsheet can read a leading minus as the
    // start of a formula.
    EXPECT_NE(csv.find("\"'-1\""), std::string::npos) << csv;
}

TEST_F(PackageCheckTest, TabbedFormWithoutByteOrderMarkIsReadToo) {
    Write(Form::Tabbed, {Clean("5031", 5)});
    std::ifstream in(path_, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    in.close();
    // The first two bytes, the UTF-16LE mark, are dropped, so the form has to be recognised from
    // the content alone.
    WriteBytes(path_, bytes.substr(2));
    CheckReport report = CheckPackage(path_.string());
    ASSERT_TRUE(report.readable) << GbkToUtf8(report.failure);
    EXPECT_EQ(report.form, PackageForm::Tabbed);
    EXPECT_EQ(report.records, 1);
    EXPECT_TRUE(report.findings.empty());
}

TEST_F(PackageCheckTest, UnreadablePackagesSayWhy) {
    struct Case {
        const char* name;
        std::string bytes;
    };
    const std::vector<Case> cases{
        {"empty file", ""},
        {"not a package", "hello,world\r\n1,2\r\n"},
        {"version line without header", "version 1.00,,,\r\n"},
        {"UTF-16 without version line", Utf16Le("title\tprice\r\n")},
        {"header without a title column", "version 1.00\r\nfoo,bar\r\n1,2\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteBytes(path_, c.bytes);
        CheckReport report = CheckPackage(path_.string());
        EXPECT_FALSE(report.readable);
        EXPECT_FALSE(report.failure.empty());
    }
    // A path that does not exist is also unreadable.
    CheckReport missing = CheckPackage((folder_.Path() / "none.csv").string());
    EXPECT_FALSE(missing.readable);
}

// What no reader can trust is refused before anything of it is read: no
// regular file (it has no end, or blocks), a file beyond the cap (its size
// named), and a package an editor saved as UTF-8 (read as GBK it would give
// a finding in every Chinese field).
TEST_F(PackageCheckTest, FilesThatAreNoGbkPackageAreRefusedAtOnce) {
    const std::filesystem::path fifo = folder_.Path() / "fifo.csv";
    // mkfifo makes a named pipe that nobody writes to, so reading it would block.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::filesystem::path big = folder_.Path() / "big.csv";
    {
        std::ofstream out(big, std::ios::binary);
        out << "version 1.00\r\n";
    }
    std::filesystem::resize_file(big, kMaxPackageBytes + 1);  // sparse: costs no disk
    const std::string good = [&] {
        Write(Form::Layout5, {Clean("5031", 5)});
        std::ifstream in(path_, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }();
    const std::filesystem::path utf8 = folder_.Path() / "utf8.csv";
    // The same package, re-encoded as UTF-8 with and without its mark, must be refused with the
    // encoding message.
    WriteBytes(utf8, GbkToUtf8(good));
    const std::filesystem::path utf8Bom = folder_.Path() / "bom.csv";
    WriteBytes(utf8Bom, "\xEF\xBB\xBF" + GbkToUtf8(good));
    struct Case {
        const char* name;
        std::filesystem::path path;
        std::string failure;
    };
    const std::string notAFile = "不是普通文件（文件夹、设备或管道），没有检查";
    const std::string notGbk = "文件编码不是 GBK（可能是 UTF-8）";
    const Case cases[] = {
        {"a FIFO nobody writes to", fifo, notAFile},
        {"an endless device", "/dev/zero", notAFile},
        {"a folder", folder_.Path(), notAFile},
        {"beyond the cap", big, "文件太大（268435457 字节，最多 268435456 字节），没有检查"},
        {"a UTF-8 copy", utf8, notGbk},
        {"a UTF-8 copy with its mark", utf8Bom, notGbk},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CheckReport report = CheckPackage(c.path);
        EXPECT_FALSE(report.readable);
        EXPECT_EQ(GbkToUtf8(report.failure), c.failure);
    }
    // The GBK original itself is fine.
    WriteBytes(path_, good);
    // CheckPackage takes a path object here, as well as the string form used elsewhere.
    EXPECT_TRUE(CheckPackage(path_).readable);
}

// Findings name an item by its row and a short part of its title, and the
// list stops at 20 of an item and 10,000 in all; the rest are counted.
TEST_F(PackageCheckTest, FindingsAreBoundedPerItemAndInAll) {
    ItemRecord manyPictures = Clean("", 5);
    manyPictures.title = Gbk(Repeat("裙", 40));
    manyPictures.price = "0";
    // Each of the 24 entries names a picture file that does not exist, so each gives one finding.
    for (int i = 0; i < 24; ++i) manyPictures.pictures += "gone" + std::to_string(i) + ":1:0:|;";
    CheckReport one = CheckPackage(Write(Form::Layout5, {manyPictures}));
    ASSERT_TRUE(one.readable);
    // 24 missing pictures, the price, the title of 80 bytes.
    EXPECT_EQ(one.findingCount, 26u);
    // Only kMaxFindingsPerItem findings are listed, and 26 − 20 = 6 are counted but left unlisted.
    ASSERT_EQ(one.findings.size(), std::size_t(kMaxFindingsPerItem));
    EXPECT_EQ(one.ItemsWithFindings(), 1);
    // With no ID, the item is named by its title: 40 characters cut to 30, followed by an
    // ellipsis.
    EXPECT_EQ(GbkToUtf8(one.findings[0].item), Repeat("裙", 30) + "…");
    EXPECT_EQ(GbkToUtf8(UnlistedLine(one)), "…还有 6 条问题未列出");
    EXPECT_EQ(GbkToUtf8(CheckSummaryLine(one)), "检查宝贝： 1 个，有问题： 1 个，问题： 26 条");

    // 10,001 items of one finding each.
    ItemRecord priceless = Clean("5031", 5);
    priceless.price = "0";
    // One line with price 0 is built once and repeated 10001 times, so there is one finding per
    // item.
    const std::string line = PackageLine(priceless, 5, "m");
    std::string csv = PackageHeader(5);
    for (int i = 0; i < 10001; ++i) csv += line;
    WriteBytes(path_, csv);
    CheckReport all = CheckPackage(path_);
    // kMaxListedFindings caps the list, and the count of 10001 leaves 1 finding unlisted.
    ASSERT_EQ(all.findings.size(), kMaxListedFindings);
    EXPECT_EQ(all.findingCount, 10001u);
    EXPECT_EQ(all.ItemsWithFindings(), 10001);
    EXPECT_EQ(GbkToUtf8(UnlistedLine(all)), "…还有 1 条问题未列出");
    // In the CSV, the unlisted line is a row with two empty columns after it.
    EXPECT_NE(FindingsCsv(all).find("\"…还有 1 条问题未列出\",,\r\n"), std::string::npos);
    // A report with nothing left unlisted gives an empty line.
    EXPECT_EQ(UnlistedLine(CheckReport{}), "");
}

// Hostile shapes cost one finding, not one per piece: a line of nothing but
// commas, and a number column of ten thousand digits (beyond every range,
// however it would parse).
TEST_F(PackageCheckTest, HostileLinesGiveOneFindingEach) {
    const std::string header = PackageHeader(5);
    // 200000 commas make 200001 columns against the header's 47, and that is reported as one
    // finding.
    WriteBytes(path_, header + std::string(200000, ',') + "\r\n");
    CheckReport commas = CheckPackage(path_);
    ASSERT_TRUE(commas.readable);
    ASSERT_EQ(commas.findings.size(), 1u);
    EXPECT_EQ(GbkToUtf8(commas.findings[0].value), "200001列，表头47列");

    ItemRecord huge = Clean("5031", 5);
    // Ten thousand 9s give one finding, whose shown value is cut to kShownValueChars characters
    // followed by a GBK ellipsis.
    huge.num = Repeat("9", 10000);
    CheckReport number = CheckPackage(Write(Form::Layout5, {huge}));
    ASSERT_EQ(number.findings.size(), 1u);
    EXPECT_EQ(GbkToUtf8(number.findings[0].rule), "数量不是0到999999之间的整数");
    EXPECT_EQ(number.findings[0].value, Repeat("9", kShownValueChars) + Gbk("…"));
}

// Prices are read the same under a locale whose decimal mark is a comma.
TEST_F(PackageCheckTest, NumbersAreReadWithoutTheLocale) {
    // The previous locale is saved and put back before any assertion, so a failing check cannot
    // leave the comma locale in place for later tests.
    const std::string before = std::setlocale(LC_NUMERIC, nullptr);
    // The test is skipped where the system has no such locale.
    if (!std::setlocale(LC_NUMERIC, "de_DE.UTF-8")) GTEST_SKIP() << "no de_DE.UTF-8 locale";
    ItemRecord half = Clean("5031", 5);
    half.price = "0.50";
    ItemRecord tooCheap = Clean("5032", 5);
    tooCheap.price = "0.001";
    CheckReport report = CheckPackage(Write(Form::Layout5, {half, tooCheap}));
    std::setlocale(LC_NUMERIC, before.c_str());
    ASSERT_EQ(report.findings.size(), 2u);  // 0.001: out of range and 3 decimals
    // 0.50 is in range and has two decimals, so both findings belong to record 2.
    EXPECT_EQ(report.findings[0].record, 2);
    EXPECT_EQ(report.findings[1].record, 2);
}

TEST(CutTitle, CutsAtACharacterBoundary) {
    struct Case {
        const char* name;
        std::string title;
        std::string expected;
    };
    // 30 two-byte GBK characters make exactly 60 bytes, the most a title keeps.
    const std::string chinese30 = Gbk(Repeat("裙", 30));
    // In the shifted case, "a" plus 30 characters makes 61 bytes. Byte 60 is the first half of the
    // 30th character, so that character is dropped and 1 + 58 = 59 bytes remain.
    const std::vector<Case> cases{
        {"60 bytes stay", chinese30, chinese30},
        {"one byte over after 30 characters", chinese30 + "a", chinese30},
        // Byte 60 is the first half of "中": the whole character goes.
        {"two-byte character across the limit", Repeat("a", 59) + Gbk("中"), Repeat("a", 59)},
        {"shifted by one ASCII byte", "a" + chinese30, "a" + Gbk(Repeat("裙", 29))},
        {"ASCII only", Repeat("b", 61), Repeat("b", 60)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string title = c.title;
        // CutTitle returns whether it cut anything, and the test expects that only for titles over
        // kTitleMaxBytes.
        EXPECT_EQ(CutTitle(title), c.title.size() > kTitleMaxBytes);
        EXPECT_EQ(title, c.expected);
        // ValidGbk leaving the title unchanged shows that no half character was left at its end.
        EXPECT_EQ(velmora::platform::ValidGbk(title), title);
    }
}

}  // namespace
