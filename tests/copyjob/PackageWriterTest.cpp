/*
 * Tests how an item is formatted into the two package layouts and how a job's package is built on
 * disk. FormatRecord output still holds the writer's "|*|" markers, which Unmark turns into quotes
 * before comparing. PackageLine gives the final bytes with those markers replaced. In DraftTest,
 * Begin or Continue opens a draft beside the target, CopyJobState passes worker appends into it,
 * and WritePackage replaces the target through a JobGate that logs the result. InspectLeftovers
 * decides whether the draft and journal left by a killed job can be resumed.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "Fakes.h"
#include "copyjob/PackageWriter.h"
#include "platform/Gbk.h"

using namespace velmora::copyjob;
using namespace velmora::copyjob::testing;
using velmora::platform::Gbk;
using velmora::platform::GbkToUtf8;

namespace {

// The item of an answer that has nothing but a title: every treatment's
// value for an empty text.
ItemRecord TitleOnly() {
    ItemRecord r;
    r.itemId = "123";
    r.title = "T";
    r.freight_payer = "0";
    r.approve_status = "100";
    r.has_warranty = "0";
    r.props = ";";
    r.property_alias = ";";
    r.skus = ";";
    return r;
}

// Splits on every comma with no quote handling, so it is fit only for lines whose fields hold no
// comma. An empty line gives one empty field, and a trailing comma gives a trailing empty field.
std::vector<std::string> SplitFields(const std::string& line) {
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (;;) {
        std::size_t comma = line.find(',', start);
        // On the last field, comma is npos and the huge count makes substr take the rest of the
        // line.
        fields.push_back(line.substr(start, comma - start));
        if (comma == std::string::npos) return fields;
        start = comma + 1;
    }
}

// The search restarts from the front after each replacement. The inserted quote cannot form a new
// marker, so the loop ends.
std::string Unmark(const std::string& text) {
    std::string out = text;
    for (std::size_t p; (p = out.find("|*|")) != std::string::npos;) out.replace(p, 3, "\"");
    return out;
}

TEST(PackageWriter, Layout5RecordOfTitleOnlyItem) {
    std::string line = Unmark(FormatRecord(TitleOnly(), 5, "detail.tmall.com"));
    // 47 columns: empty text fields still show as "", and the item id 123 lands unquoted in column
    // 37. The codes 0, 100 and 0 sit in columns 12, 26 and 17.
    EXPECT_EQ(line,
              "\"T\",,\"\",1,\"\",\"\",1,,0,,,0,,,,0,0,1,0,\"\",\"\",\";\",0,0,\"\",100,,0,\"\","
              "\"\",\";\",\"\",\"\",\"\",\";\",0,123,0,2,,1,0,0,,\"\",,\r\n");
}

TEST(PackageWriter, Layout4RecordOfTitleOnlyItem) {
    std::string line = Unmark(FormatRecord(TitleOnly(), 4, "detail.tmall.com"));
    ASSERT_TRUE(line.ends_with("\r\n"));
    std::vector<std::string> f = SplitFields(line.substr(0, line.size() - 2));
    // Layout 4 has one column fewer than layout 5.
    ASSERT_EQ(f.size(), 46u);
    // Columns 42 to 46, counted from 1.
    EXPECT_EQ(f[41], "\";;\"");
    EXPECT_EQ(f[42], "0");
    EXPECT_EQ(f[43], "\"123\"");
    EXPECT_EQ(f[44], "123");
    // The link is the host argument plus the item id, ending in '&'.
    EXPECT_EQ(f[45], "\"http://detail.tmall.com/item.htm?id=123&\"");
    EXPECT_EQ(line,
              "\"T\",,\"\",0,\"\",\"\",\"1\",,0,,,0,,,,,,0,0,1,0,1,\"\",,\"\",,\";\",,,0,0,\"\","
              "100,,0,\"\",\"\",\";\",\"\",\"\",\"\",\";;\",0,\"123\",123,"
              "\"http://detail.tmall.com/item.htm?id=123&\"\r\n");
}

TEST(PackageWriter, FieldsLandInTheirColumns) {
    ItemRecord r;
    // Each field a text (a number in a number column) of its own, so a
    // swapped pair of columns shows.
    r.itemId = "901";
    r.title = "title";
    r.cid = "11";
    r.seller_cids = "sc";
    r.state = "st";
    r.city = "ci";
    r.price = "12";
    r.num = "13";
    r.features = "fe";
    r.item_size = "is";
    r.item_weight = "14";
    r.valid_thru = "15";
    r.freight_payer = "16";
    r.ems_fee = "17";
    r.express_fee = "18";
    r.post_fee = "19";
    r.list_time = "lt";
    r.props = "pp";
    r.modified = "mo";
    // The marketplace's word stays in 上传状态: it is no number column.
    r.approve_status = "instock";
    r.has_warranty = "21";
    r.skus = "sk";
    r.input_pids = "ip";
    r.input_str = "in";
    r.outer_id = "oi";
    r.property_alias = "pa";
    r.desc = "de";
    r.pictures = "pi";
    // Layout 5 places desc in column 21, props in 22 and pictures in 29. features, item_size and
    // item_weight come last, and item_size is written without quotes.
    std::string line5 = Unmark(FormatRecord(r, 5, "m"));
    EXPECT_EQ(
        line5,
        "\"title\",11,\"sc\",1,\"st\",\"ci\",1,12,0,13,15,16,19,17,18,0,21,1,0,\"lt\",\"de\","
        "\"pp\",0,0,\"mo\",instock,,0,\"pi\",\"\",\"sk\",\"ip\",\"in\",\"oi\",\"pa\",0,901,0,2,,1,0,"
        "0,,\"fe\",is,14\r\n");
    // Layout 4 has no features, size or weight columns. It adds the id twice, quoted and bare, and
    // then the link.
    std::string line4 = Unmark(FormatRecord(r, 4, "m"));
    EXPECT_EQ(
        line4,
        "\"title\",11,\"sc\",0,\"st\",\"ci\",\"1\",12,0,13,15,16,19,17,18,,,0,21,1,0,1,\"lt\",,"
        "\"de\",,\"pp\",,,0,0,\"mo\",instock,,0,\"pi\",\"\",\"sk\",\"ip\",\"in\",\"oi\",\"pa;\",0,"
        "\"901\",901,\"http://m/item.htm?id=901&\"\r\n");
}

// Whatever an item brings, every number column of both layouts holds a
// number or nothing, and no text field holds a control character.
TEST(PackageWriter, HostileFieldsInBothLayouts) {
    // Number columns get an entity, an exponent or a DEL-tainted value. The expectations below
    // want them emptied, while ems_fee's blanks are trimmed to leave 7.5.
    ItemRecord r;
    r.itemId = "901";
    r.title = "t\x1B[2Jitle\x07";
    r.num = "&quot;lead";
    r.price = "1e5";
    r.cid = "12\x7F";
    r.ems_fee = " 7.5 ";
    r.desc = "line\r\nbreak\x08";
    for (int format : {4, 5}) {
        SCOPED_TRACE(format);
        const std::string line = Unmark(FormatRecord(r, format, "m"));
        const std::vector<std::string> f = SplitFields(line.substr(0, line.size() - 2));
        EXPECT_EQ(f[0], "\"t[2Jitle\"");
        EXPECT_EQ(f[1], "");     // cid
        EXPECT_EQ(f[7], "");     // price
        EXPECT_EQ(f[9], "");     // num
        EXPECT_EQ(f[13], "7.5");  // ems_fee
        // Only the description keeps its CR LF, inside its quotes.
        EXPECT_NE(line.find("line\r\nbreak\""), std::string::npos);
        for (char c : line) {
            const auto b = static_cast<unsigned char>(c);
            // Any byte from 0x20 up except DEL passes. Below 0x20, only CR and LF may appear.
            EXPECT_TRUE(b >= 0x20 ? b != 0x7F : c == '\r' || c == '\n') << int(b);
        }
    }
}

TEST(PackageWriter, Headers) {
    std::string h4 = GbkToUtf8(PackageHeader(4));
    // The layout 4 header is one line ending in a space before CR LF. All three are stripped
    // before the names are counted.
    ASSERT_TRUE(h4.ends_with(" \r\n"));
    EXPECT_EQ(SplitFields(h4.substr(0, h4.size() - 3)).size(), 46u);
    EXPECT_TRUE(h4.starts_with("宝贝名称,宝贝类目,"));
    EXPECT_TRUE(h4.ends_with(",代充类型,宝贝编号,数字ID,宝贝链接 \r\n"));
    // GBK bytes, not UTF-8: 宝贝 is B1 A6 B1 B4.
    EXPECT_EQ(PackageHeader(4).substr(0, 4), "\xB1\xA6\xB1\xB4");

    std::string h5 = GbkToUtf8(PackageHeader(5));
    std::vector<std::string> headerLines;
    for (std::size_t start = 0, end; (end = h5.find("\r\n", start)) != std::string::npos;
         start = end + 2) {
        headerLines.push_back(h5.substr(start, end - start));
    }
    ASSERT_EQ(headerLines.size(), 3u);
    // Layout 5 opens with a version line padded by 46 commas to the 47 columns of the two name
    // lines that follow.
    EXPECT_EQ(headerLines[0], "version 1.00" + std::string(46, ','));
    EXPECT_TRUE(headerLines[1].starts_with("title,cid,seller_cids,stuff_status,"));
    EXPECT_TRUE(headerLines[2].ends_with(",尺码库,物流体积,物流重量"));
    for (const std::string& l : headerLines) EXPECT_EQ(SplitFields(l).size(), 47u);
    // Layout 0 gives the layout 5 header.
    EXPECT_EQ(PackageHeader(0), PackageHeader(5));
}

TEST(PackageWriter, ContentReplacesTheRecordsMarkersButNotTheData) {
    ItemRecord r = TitleOnly();
    r.title = "a|*|b";
    std::string content = PackageLine(r, 5, "m");
    // The data's own marker stays visible as "|＊|" instead of becoming a
    // quote that would shift every later column.
    EXPECT_NE(content.find("\"a|" + Gbk("＊") + "|b\","), std::string::npos);
    EXPECT_EQ(content.find("|*|"), std::string::npos);
}

// Every text field of a record holding the same troublesome text: the line
// still reads back with the header's column count, each text column shows
// the text, each number column a number or nothing, each code column
// (freight, warranty, 上传状态) the text without quotes.
TEST(PackageWriter, TroublesomeTextsKeepEveryColumnInPlace) {
    struct Case {
        const char* what;
        std::string text, shown, description, number, code;
    };
    const std::string star = Gbk("＊");
    const std::string wideQuote = Gbk("＂"), wideComma = Gbk("，");
    const std::vector<Case> cases = {
        {"quote marker", "x|*|y", "x|" + star + "|y", "x|" + star + "|y", "", "x|" + star + "|y"},
        {"quotes and commas", "a\"b\",c", "a\"b\",c", "a\"b\",c", "",
         "a" + wideQuote + "b" + wideQuote + wideComma + "c"},
        {"line breaks and tab", "1\r\n2\t3", "1  2 3", "1\r\n2\t3", "", "1  2 3"},
        {"number between line breaks", "\r\n15\r\n", "  15  ", "\r\n15\r\n", "15", "  15  "},
        {"lead byte alone at the end", "t\xB0", "t?", "t?", "", "t?"},
        {"quote marker made of two fields", "|*", "|" + star, "|" + star, "", "|" + star},
        {"a status word", "instock", "instock", "instock", "", "instock"},
    };
    // 1-based columns of the text fields and the number fields per layout;
    // layout 4 writes property_alias with one more ";", checked apart.
    const std::vector<int> text5 = {1, 3, 5, 6, 20, 22, 25, 29, 31, 32, 33, 34, 35, 45};
    const std::vector<int> number5 = {2, 8, 10, 11, 13, 14, 15, 37, 47};
    const std::vector<int> code5 = {12, 17, 26, 46};
    const std::vector<int> text4 = {1, 3, 5, 6, 23, 27, 32, 36, 38, 39, 40, 41, 44};
    const std::vector<int> number4 = {2, 8, 10, 11, 13, 14, 15, 45};
    const std::vector<int> code4 = {12, 19, 33};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ItemRecord r;
        // Every string field receives the same text, so a treatment applied to the wrong column
        // shows up in one of the column lists.
        for (std::string* f :
             {&r.itemId, &r.title, &r.cid, &r.seller_cids, &r.state, &r.city, &r.price, &r.num,
              &r.features, &r.item_size, &r.item_weight, &r.valid_thru, &r.freight_payer,
              &r.ems_fee, &r.express_fee, &r.post_fee, &r.list_time, &r.props, &r.modified,
              &r.approve_status, &r.has_warranty, &r.skus, &r.input_pids, &r.input_str,
              &r.outer_id, &r.property_alias, &r.desc, &r.pictures}) {
            *f = c.text;
        }
        for (int layout : {5, 4}) {
            SCOPED_TRACE(layout);
            // A real CSV reader checks the quoting. Layout 5 yields three header rows plus the
            // record, layout 4 one header row plus the record.
            const std::string content = PackageHeader(layout) + PackageLine(r, layout, "m");
            EXPECT_TRUE(DecodesAsGbk(content));
            std::vector<std::vector<std::string>> rows;
            ASSERT_TRUE(ReadCsv(content, rows));
            const std::size_t columns = layout == 5 ? 47 : 46;
            ASSERT_EQ(rows.size(), layout == 5 ? 4u : 2u);
            for (const auto& row : rows) EXPECT_EQ(row.size(), columns);
            const std::vector<std::string>& f = rows.back();
            // The cells arrive unquoted from ReadCsv, which is why the quotes-and-commas text is
            // expected with its comma intact.
            for (int col : layout == 5 ? text5 : text4) EXPECT_EQ(f[col - 1], c.shown) << col;
            for (int col : layout == 5 ? number5 : number4) EXPECT_EQ(f[col - 1], c.number) << col;
            // Code columns are unquoted, so they take the plain treatment with full-width quote
            // and comma.
            for (int col : layout == 5 ? code5 : code4) EXPECT_EQ(f[col - 1], c.code) << col;
            // The description is column 21 in layout 5 and column 25 in layout 4.
            EXPECT_EQ(f[(layout == 5 ? 21 : 25) - 1], c.description);
        }
    }
}

// A job's package as the workers fill it: a draft beside the target.
class DraftTest : public ::testing::Test {
protected:
    PinnedClock clock_;
    TempFolder folder_;
    LineRecorder log_;
    JobGate gate_{log_.Sink()};
    CopyJobState state_;

    std::string Target(const std::string& name = "p.csv") const {
        return (folder_.Path() / name).string();
    }
    std::vector<std::string> Messages() const { return log_.Messages(PinnedClock::Stamp()); }
    // Sorted names of everything directly in the test folder, used to see which draft and journal
    // files remain.
    std::vector<std::string> LeftOvers() const {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(folder_.Path())) {
            names.push_back(e.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }
    // Splits at CR LF and drops the first headerLines lines. Bytes after the last CR LF are
    // discarded. The min keeps erase in range when there are fewer lines than the header count.
    static std::vector<std::string> Records(const std::string& bytes, std::size_t headerLines) {
        std::vector<std::string> lines;
        for (std::size_t start = 0, end; (end = bytes.find("\r\n", start)) != std::string::npos;
             start = end + 2) {
            lines.push_back(bytes.substr(start, end - start));
        }
        lines.erase(lines.begin(), lines.begin() + std::ptrdiff_t(std::min(headerLines, lines.size())));
        return lines;
    }
};

// Five threads take item numbers from the shared state until one exceeds Total, and append from
// all of them at once. Whole lines are proven by splitting each record into exactly 47 fields and
// finding all 500 ids, field 37, once each.
TEST_F(DraftTest, AppendsKeepOrderAndCountUnderConcurrency) {
    PackageDraft draft(Target());
    std::string reason;
    ASSERT_TRUE(draft.Begin(PackageHeader(5), "key", reason)) << reason;
    state_.Reset(500, &draft);
    std::vector<std::thread> workers;
    for (int w = 0; w < 5; ++w) {
        workers.emplace_back([&] {
            for (int item; (item = state_.TakeNextItem()) <= state_.Total();) {
                ItemRecord r = TitleOnly();
                r.itemId = std::to_string(item);
                r.desc = std::string(200, 'd');
                EXPECT_TRUE(AppendRecord(state_, item, r, 5, "m"));
            }
        });
    }
    for (std::thread& t : workers) t.join();
    ASSERT_TRUE(WritePackage(draft, Target(), gate_));
    std::vector<std::string> ids;
    for (const std::string& line : Records(ReadFile(Target()), 3)) {
        std::vector<std::string> f = SplitFields(line);
        ASSERT_EQ(f.size(), 47u);  // no interleaved halves
        ids.push_back(f[36]);
    }
    EXPECT_EQ(state_.Succeeded(), 500);
    ASSERT_EQ(ids.size(), 500u);
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(std::unique(ids.begin(), ids.end()), ids.end());
    // Sampled at both ends and in the middle, each appended item must be marked as written.
    for (int item : {1, 250, 500}) EXPECT_TRUE(state_.Written(item)) << item;
}

// Appends reach the draft file at DraftPathOf(target) in call order, not item order. The target
// does not exist until WritePackage.
TEST_F(DraftTest, RecordsAreOnTheDiskAsTheyAreAppendedInTheirOrder) {
    PackageDraft draft(Target());
    std::string reason;
    ASSERT_TRUE(draft.Begin(PackageHeader(4), "key", reason));
    state_.Reset(10, &draft);
    ItemRecord seven = TitleOnly(), three = TitleOnly();
    seven.itemId = "7";
    three.itemId = "3";
    ASSERT_TRUE(AppendRecord(state_, 7, seven, 4, "m"));
    ASSERT_TRUE(AppendRecord(state_, 3, three, 4, "m"));
    // Nothing is held back for the end: the draft already has both.
    std::string bytes = ReadFile(DraftPathOf(Target()));
    EXPECT_EQ(bytes, PackageHeader(4) + PackageLine(seven, 4, "m") + PackageLine(three, 4, "m"));
    EXPECT_FALSE(std::filesystem::exists(Target()));
}

TEST_F(DraftTest, WritesHeaderAndRecordsInGbkWithCrLfAndNamesThePath) {
    // The non-ASCII file name checks that the path reaches the file system and the success message
    // unchanged.
    std::string path = folder_.Str() + "/数据包.csv";
    PackageDraft draft(path);
    std::string reason;
    ASSERT_TRUE(draft.Begin(PackageHeader(4), "key", reason));
    state_.Reset(2, &draft);
    ItemRecord r = TitleOnly();
    r.title = Gbk("连衣裙");
    ASSERT_TRUE(AppendRecord(state_, 1, r, 4, "detail.tmall.com"));
    ASSERT_TRUE(WritePackage(draft, path, gate_));
    std::string bytes = ReadFile(folder_.Path() / "数据包.csv");
    EXPECT_EQ(bytes, PackageHeader(4) + PackageLine(r, 4, "detail.tmall.com"));
    EXPECT_NE(bytes.find("\"" + Gbk("连衣裙") + "\""), std::string::npos);
    // On success, the gate logs exactly one line: the success text, the path, and CR LF.
    EXPECT_EQ(Messages(), std::vector<std::string>{" 文件写成功！" + path + "\r\n"});
    EXPECT_EQ(LeftOvers(), std::vector<std::string>{"数据包.csv"});
}

// With no appends, the package is the header alone and still replaces the earlier file. No draft
// or journal remains afterwards.
TEST_F(DraftTest, AllItemsFailedGivesHeaderOnlyAndReplacesEarlierFile) {
    WriteFile(Target(), "earlier package");
    PackageDraft draft(Target());
    std::string reason;
    ASSERT_TRUE(draft.Begin(PackageHeader(5), "key", reason));
    state_.Reset(3, &draft);
    ASSERT_TRUE(WritePackage(draft, Target(), gate_));
    EXPECT_EQ(ReadFile(Target()), PackageHeader(5));
    EXPECT_EQ(LeftOvers(), std::vector<std::string>{"p.csv"});
}

// Each bad target must make WritePackage fail with a single log line: the failure text, the path,
// a space and a non-empty reason. A folder's earlier contents must survive, and no draft may be
// left in the test folder.
TEST_F(DraftTest, FailureIsLoggedWithPathAndReasonAndKeepsEarlierFile) {
    struct Bad {
        std::string name;
        std::filesystem::path target;
    };
    // A folder that is not there, a "folder" that is a file, a target that is
    // a folder (the earlier content there must survive).
    WriteFile(folder_.Path() / "plain", "x");
    std::filesystem::create_directory(folder_.Path() / "dir.csv");
    WriteFile(folder_.Path() / "dir.csv" / "inside", "kept");
    const std::vector<Bad> cases = {
        {"missing folder", folder_.Path() / "missing" / "p.csv"},
        {"file as folder", folder_.Path() / "plain" / "p.csv"},
        {"folder as file", folder_.Path() / "dir.csv"},
    };
    for (const Bad& c : cases) {
        LineRecorder log;
        JobGate gate(log.Sink());
        PackageDraft draft(c.target.string());
        std::string reason;
        // Begin may fail here because the folder is absent. Its result is ignored, since the
        // expected failure is the one WritePackage logs.
        draft.Begin(PackageHeader(5), "key", reason);
        CopyJobState state;
        state.Reset(1, &draft);
        state.AppendLine(1, PackageLine(TitleOnly(), 5, "m"));
        EXPECT_FALSE(WritePackage(draft, c.target.string(), gate)) << c.name;
        std::vector<std::string> lines = log.Messages(PinnedClock::Stamp());
        ASSERT_EQ(lines.size(), 1u) << c.name;
        EXPECT_TRUE(lines[0].starts_with(" 文件写失败！" + c.target.string() + " ")) << lines[0];
        EXPECT_GT(lines[0].size(), (" 文件写失败！" + c.target.string() + " \r\n").size())
            << "a reason follows the path";
        EXPECT_EQ(lines[0].find("文件写成功"), std::string::npos);
    }
    EXPECT_EQ(ReadFile(folder_.Path() / "dir.csv" / "inside"), "kept");
    EXPECT_EQ(LeftOvers(), (std::vector<std::string>{"dir.csv", "plain"}));
}

TEST_F(DraftTest, StoppedJobKeepsEarlierFileAndItsDraftForLater) {
    WriteFile(Target(), "earlier package");
    PackageDraft draft(Target());
    std::string reason;
    ASSERT_TRUE(draft.Begin(PackageHeader(5), "key", reason));
    state_.Reset(1, &draft);
    ASSERT_TRUE(AppendRecord(state_, 1, TitleOnly(), 5, "m"));
    // Once the gate is stopped, WritePackage returns false, logs nothing and leaves the target as
    // it was.
    gate_.Stop();
    EXPECT_FALSE(WritePackage(draft, Target(), gate_));
    // The draft is closed before its files are inspected.
    draft.Close();
    EXPECT_EQ(ReadFile(Target()), "earlier package");
    EXPECT_TRUE(Messages().empty());
    // The draft is the ".part" file and the journal the ".journal" file, both named after the
    // target, and they stay for a later job.
    EXPECT_EQ(LeftOvers(), (std::vector<std::string>{"p.csv", "p.csv.journal", "p.csv.part"}));
    Leftovers left = InspectLeftovers(Target(), PackageHeader(5), "key");
    EXPECT_TRUE(left.resumable);
    EXPECT_EQ(left.doneIds, std::vector<std::string>{"1"});
}

// What a killed job leaves, and whether the next job may take it over.
TEST_F(DraftTest, LeftoversAreTakenOverOnlyWhenWholeAndOfTheSameList) {
    const std::string header = PackageHeader(5);
    const std::string r1 = PackageLine(TitleOnly(), 5, "m");
    // A journal entry is an item number, a space and the draft's length once that record is whole,
    // then '\n'. entry3 ends at two records.
    const std::string entry1 = "1 " + std::to_string(header.size() + r1.size()) + "\n";
    const std::string entry3 =
        "3 " + std::to_string(header.size() + 2 * r1.size()) + "\n";
    struct Case {
        std::string name;
        std::string draft;    // empty: no draft file
        std::string journal;  // empty: no journal file
        bool resumable;
        std::vector<std::string> done;
        std::size_t length;
        bool damaged = false;
    };
    // The journal's first line holds the job key. Another key means another job's list: not
    // resumable, but not damaged.
    const std::string mark = "velmora-journal key\n";
    // The resumable length is the end offset of the last whole entry that lies within the draft. A
    // torn tail record, an entry without its '\n' and an entry past the draft's end are all
    // ignored. Lines that do not move on from the previous entry, or are not entries at all, mark
    // the journal damaged. A draft whose header belongs to another layout, or a draft or journal
    // alone, is not resumable.
    const std::vector<Case> cases = {
        {"two whole records", header + r1 + r1, mark + entry1 + entry3, true, {"1", "3"},
         header.size() + 2 * r1.size()},
        {"record cut off before its entry", header + r1 + r1.substr(0, 9), mark + entry1, true,
         {"1"}, header.size() + r1.size()},
        {"entry cut off by the kill", header + r1 + r1, mark + entry1 + entry3.substr(0, 3), true,
         {"1"}, header.size() + r1.size()},
        {"entry beyond the draft", header + r1, mark + entry1 + entry3, true, {"1"},
         header.size() + r1.size()},
        {"nothing written yet", header, mark, true, {}, header.size()},
        // Entries that do not follow each other: the journal counts as none.
        {"entries out of order", header + r1 + r1, mark + entry3 + entry1, false, {}, 0, true},
        {"an entry repeated", header + r1 + r1, mark + entry1 + entry1, false, {}, 0, true},
        {"a line that is no entry", header + r1 + r1, mark + entry1 + "x y\n" + entry3, false,
         {}, 0, true},
        {"a journal of an older kind", header + r1, "velmora journal\n" + entry1, false, {}, 0,
         true},
        {"another job", header + r1, "velmora-journal other\n" + entry1, false, {}, 0},
        {"another layout", PackageHeader(4) + r1, mark + entry1, false, {}, 0},
        {"draft without journal", header + r1, "", false, {}, 0},
        {"journal without draft", "", mark + entry1, false, {}, 0},
    };
    for (const Case& c : cases) {
        // Both leftover files are cleared before each case, so no case sees another's files.
        RemoveLeftovers(Target());
        if (!c.draft.empty()) WriteFile(DraftPathOf(Target()), c.draft);
        if (!c.journal.empty()) WriteFile(JournalPathOf(Target()), c.journal);
        Leftovers left = InspectLeftovers(Target(), header, "key");
        EXPECT_TRUE(left.present) << c.name;
        EXPECT_EQ(left.resumable, c.resumable) << c.name;
        EXPECT_EQ(left.doneIds, c.done) << c.name;
        EXPECT_EQ(left.damaged, c.damaged) << c.name;
        if (c.resumable) {
            EXPECT_EQ(left.length, c.length) << c.name;
        }
    }
    RemoveLeftovers(Target());
    // With both files removed, nothing counts as present.
    EXPECT_FALSE(InspectLeftovers(Target(), header, "key").present);
}

TEST_F(DraftTest, ContinuedDraftCutsTheTornRecordAndGrowsFromThere) {
    const std::string header = PackageHeader(5);
    ItemRecord a = TitleOnly(), b = TitleOnly();
    a.itemId = "1";
    b.itemId = "2";
    const std::string ra = PackageLine(a, 5, "m"), rb = PackageLine(b, 5, "m");
    // The draft ends in half a record, and the journal's "2 9" has no '\n'. Only entry 1 is whole,
    // so Continue cuts the draft back to header plus ra.
    WriteFile(DraftPathOf(Target()), header + ra + "torn half of a rec");
    WriteFile(JournalPathOf(Target()),
              "velmora-journal key\n1 " + std::to_string(header.size() + ra.size()) + "\n2 9");
    Leftovers left = InspectLeftovers(Target(), header, "key");
    ASSERT_TRUE(left.resumable);
    PackageDraft draft(Target());
    std::string reason;
    ASSERT_TRUE(draft.Continue(left, reason)) << reason;
    state_.Reset(2, &draft);
    // Marking the resumed ids as written lets Succeeded count them: one resumed plus one appended
    // makes 2.
    for (const std::string& id : left.doneIds) state_.MarkWritten(std::stoi(id));
    ASSERT_TRUE(AppendRecord(state_, 2, b, 5, "m"));
    EXPECT_EQ(state_.Succeeded(), 2);
    draft.Close();
    // The journal goes on from its last whole entry.
    Leftovers again = InspectLeftovers(Target(), header, "key");
    EXPECT_EQ(again.doneIds, (std::vector<std::string>{"1", "2"}));
    PackageDraft finish(Target());
    ASSERT_TRUE(finish.Continue(again, reason));
    ASSERT_TRUE(WritePackage(finish, Target(), gate_));
    // The finished package holds exactly the header and the two whole records, and only the target
    // file remains.
    EXPECT_EQ(ReadFile(Target()), header + ra + rb);
    EXPECT_EQ(LeftOvers(), std::vector<std::string>{"p.csv"});
}

}  // namespace
