/*
 * Checks XmlDocument, which loads XML text into an XmlTree of numbered elements, reads and edits
 * it by path strings and writes it back out with a gb2312 declaration. Elements are numbered in
 * the order their end tags appear, and the last top-level element is the root. A path uses names,
 * "@n" for a position among children counting from 1, and "@#n" for an element number. Load can
 * convert a declared or forced UTF-8 answer to GBK and has its own strict and lenient rules, and a
 * failed Load leaves the document empty. Removed element numbers are queued and reused oldest
 * first, and copies of a document or its tree are deep.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <unistd.h>

#include "openplatform/XmlDocument.h"
#include "platform/Gbk.h"

using namespace velmora::openplatform;
using velmora::platform::Gbk;

namespace {

// A path to read and the text it must give.
struct Read {
    std::string path;
    std::string text;
};

// One Load input, whether Load must succeed, and the reads to check afterwards.
struct LoadCase {
    const char* name;
    std::string input;
    bool loads;
    std::vector<Read> reads;
};

// found starts true so each check proves the method itself sets it to false.
void ExpectEmpty(const XmlDocument& doc, const std::string& why) {
    bool found = true;
    EXPECT_EQ(doc.RootName(&found), "") << why;
    EXPECT_FALSE(found) << why;
    EXPECT_EQ(doc.ChildCount("@1", &found), 0) << why;
    EXPECT_FALSE(found) << why;
    EXPECT_EQ(doc.GetText("@1/msg"), "") << why;
    EXPECT_EQ(doc.GetText("@#0"), "") << why;
    EXPECT_EQ(doc.ToText(), "") << why;
}

}  // namespace

// Read with the numbering rule, "<a><b>x</b><b>y</b></a>" has the two b elements as 1 and 2 and a
// as 3. A first segment must name the root, so "b" alone gives "". Text made only of blanks reads
// as empty, but other text is kept untrimmed. Text after a child's end tag fails the load, while
// text after a self-closing child is dropped. Elements left open are dropped, so "<a><b>x</b>" has
// b as its root.
TEST(XmlDocument, LoadsAndReadsByPath) {
    const std::vector<LoadCase> cases = {
        {"two children b under a",
         "<a><b>x</b><b>y</b></a>",
         true,
         {{"a/b", "x"}, {"a/@2", "y"}, {"@1/b", "x"}, {"b", ""}, {"@#2", "y"}, {"@#1", "x"}}},
        {"declaration only", "<?xml version=\"1.0\" encoding=\"gb2312\"?>", true, {{"@1/msg", ""}}},
        {"empty input", "", true, {{"@1", ""}}},
        {"three blanks give the empty text", "<a>   </a>", true, {{"a", ""}}},
        {"text is not trimmed", "<a> x </a>", true, {{"a", " x "}}},
        {"only the leading text is kept", "<t>a<u/>b</t>", true, {{"t", "a"}, {"t/u", ""}}},
        {"references stay as written",
         "<a>&amp;&lt;&le;&#20013;</a>",
         true,
         {{"a", "&amp;&lt;&le;&#20013;"}}},
        {"CDATA content is returned as written",
         "<d><![CDATA[<b>x</b>]]></d>",
         true,
         {{"d", "<b>x</b>"}}},
        {"CDATA with brackets and a > inside", "<d><![CDATA[a]b>c]]></d>", true, {{"d", "a]b>c"}}},
        {"text around CDATA gives way to the section",
         "<d>pre<![CDATA[x<y]]>post</d>",
         true,
         {{"d", "x<y"}}},
        {"self-closing element drops the bytes behind it",
         "<a><u/>zz</a>",
         true,
         {{"a", ""}, {"a/u", ""}}},
        {"trailing comment after the root",
         "<r><msg>m</msg></r><!--top01.ab-->",
         true,
         {{"@1/msg", "m"}}},
        {"a < at the very end", "<r><m>1</m></r><", true, {{"r/m", "1"}}},
        {"several top-level elements: the last is the root",
         "<a>1</a><b>2</b>",
         true,
         {{"b", "2"}, {"a", ""}, {"@#1", "1"}}},
        {"elements left open are dropped", "<a><b>x</b>", true, {{"b", "x"}, {"a", ""}}},
        {"end tag with blanks inside", "<a>x</ a >", true, {{"a", "x"}}},
        {"text behind a child's end tag", "<t>a<u>x</u>b</t>", false, {}},
        {"end tag of an element that is not open", "<a><b></a>", false, {}},
        {"end tag with no element open", "<a></b>", false, {}},
        {"a > in element text", "<a>1 > 0</a>", false, {}},
        {"attribute without =", "<a disabled>x</a>", false, {}},
        {"piece without >", "<a x=\"1\"", false, {}},
        {"end tag ending in />", "<a></a/>", false, {}},
        {"unterminated CDATA", "<a><![CDATA[x</a>", false, {}},
        {"stray text before the first tag", "abc<a/>", false, {}},
    };
    // A new document per case, so a failed Load is checked on a document that never held anything.
    for (const auto& c : cases) {
        XmlDocument doc;
        EXPECT_EQ(doc.Load(c.input), c.loads) << c.name;
        for (const auto& r : c.reads)
            EXPECT_EQ(doc.GetText(r.path), r.text) << c.name << " " << r.path;
        // A failed Load must also leave nothing readable behind.
        if (!c.loads) ExpectEmpty(doc, c.name);
    }
}

// C1 control characters have no GBK form: an answer's texts leave them out
// rather than show them as "?"; a "\xC2" that starts a real character stays.
TEST(XmlDocument, LeavesOutC1ControlsOfAUtf8Answer) {
    XmlDocument doc;
    ASSERT_TRUE(doc.Load("<?xml version=\"1.0\" encoding=\"utf-8\"?><a><t>x\xC2\x85y\xC2\x9F"
                         "\xC2\x80z\xC2\xB0</t></a>"));
    // Only the C1 sequences disappear; the last two-byte sequence is a real character and comes
    // out in its GBK form.
    EXPECT_EQ(doc.GetText("a/t"), "xyz" + Gbk("°"));
}

// Nodes() is indexed from 0, so element n sits at index n - 1, and a parent of 0 marks the root.
TEST(XmlDocument, NumbersElementsInTheOrderTheyEnd) {
    XmlDocument doc;
    ASSERT_TRUE(doc.Load("<a><b>x</b><b>y</b></a>"));
    const XmlTree tree = doc.GetTree();
    ASSERT_EQ(tree.NodeCount(), 3);
    EXPECT_EQ(tree.Root(), 3);
    EXPECT_EQ(tree.Nodes()[2].children, (std::vector<int>{1, 2}));
    EXPECT_EQ(tree.Nodes()[0].parent, 3);
    EXPECT_EQ(tree.Nodes()[2].parent, 0);
    EXPECT_EQ(doc.ChildCount("a"), 2);

    // The self-closing u ends first, so it is element 1 and its parent t is element 2.
    ASSERT_TRUE(doc.Load("<t>a<u/>b</t>"));
    EXPECT_EQ(doc.GetTree().Nodes()[0].name, "u");
    EXPECT_EQ(doc.GetTree().Nodes()[1].name, "t");
}

// Document numbering: c=1, the first b=2, the second b=3, e=4, a=5. A trailing slash is ignored,
// but an empty or leading segment fails. Positions start at 1, and names are case-sensitive. "@#0"
// stands for the root. "@#n" after a resolved path jumps to element n, so "a/b/@#3" gives the
// second b. An over-long number names nothing rather than wrapping round.
TEST(XmlDocument, PathSyntax) {
    XmlDocument doc;
    ASSERT_TRUE(doc.Load("<a><b><c>deep</c></b><b>second</b><e>z</e></a>"));
    const std::vector<Read> reads = {
        {"", ""},
        {"a//b", ""},
        {"a/@0", ""},
        {"a/", ""},
        {"a/b/c", "deep"},
        {"a/b/c/", "deep"},
        {"/a/b", ""},
        {"@1/@3", "z"},
        {"@1/@4", ""},
        {"@2", ""},
        {"@0", ""},
        {"@", ""},
        {"a/@", ""},
        {"a/@x", ""},
        {"a/@1x", ""},
        {"a/@-1", ""},
        {"@#0/e", "z"},
        {"@#", ""},
        {"@#x", ""},
        {"@#9", ""},
        {"@#1", "deep"},
        {"x/@#1", ""},
        {"a/b/@#3", "second"},
        {"A/b", ""},
        {"a/@99999999999999999999", ""},
        {"@1/b/@1", "deep"},
    };
    for (const auto& r : reads) EXPECT_EQ(doc.GetText(r.path), r.text) << r.path;
    bool found = false;
    // ChildCount follows the same path rules and reports through found whether the path resolved.
    EXPECT_EQ(doc.ChildCount("a/", &found), 3);
    EXPECT_TRUE(found);
    EXPECT_EQ(doc.ChildCount("a//b", &found), 0);
    EXPECT_FALSE(found);
}

TEST(XmlDocument, ReadsAttributes) {
    XmlDocument doc;
    // Blanks around "=" are allowed, duplicate names are kept, and the unquoted value a"b is read
    // without its quote, as "ab".
    ASSERT_TRUE(doc.Load("<r><a x = \"1\" y=\"2\"/><b x=\"1 2\" x=\"3\" q=a\"b/></r>"));
    std::string value;
    EXPECT_TRUE(doc.TryGetAttribute("r/a", "x", value));
    EXPECT_EQ(value, "1");
    EXPECT_TRUE(doc.TryGetAttribute("r/a", "y", value));
    EXPECT_EQ(value, "2");
    // With two x attributes, the first one's value is returned.
    EXPECT_TRUE(doc.TryGetAttribute("r/b", "x", value));
    EXPECT_EQ(value, "1 2");
    EXPECT_TRUE(doc.TryGetAttribute("r/b", "q", value));
    EXPECT_EQ(value, "ab");
    EXPECT_FALSE(doc.TryGetAttribute("r/b", "z", value));
    // A missing attribute clears value rather than leaving the last result.
    EXPECT_EQ(value, "");
    EXPECT_FALSE(doc.TryGetAttribute("r/c", "x", value));
    // The stale entry shows the list is replaced, not appended to; duplicates appear in document
    // order.
    std::vector<std::string> names{"stale"};
    EXPECT_TRUE(doc.TryGetAttributeNames("@1/@2", names));
    EXPECT_EQ(names, (std::vector<std::string>{"x", "x", "q"}));
    EXPECT_FALSE(doc.TryGetAttributeNames("r/c", names));
    // A path that names nothing also empties the list.
    EXPECT_TRUE(names.empty());
    // AttributeCount counts duplicate names separately and gives 0 for a missing path.
    EXPECT_EQ(doc.AttributeCount("r/b"), 3);
    EXPECT_EQ(doc.AttributeCount("r/c"), 0);
}

// CR LF line ends and blanks between elements do not count as children, so the second key is
// reached as "@1/@2".
TEST(XmlDocument, ReadsTheCredentialDocumentByPosition) {
    XmlDocument doc;
    ASSERT_TRUE(
        doc.Load("<?xml version=\"1.0\" encoding=\"gb2312\"?>\r\n<list>\r\n"
                 "  <key appkey=\"1001\" appsecret=\"s1\"/>\r\n"
                 "  <key appkey=\"1002\" appsecret=\"s2\"/>\r\n</list>\r\n"));
    ASSERT_EQ(doc.ChildCount("@1"), 2);
    std::string key;
    std::string secret;
    EXPECT_TRUE(doc.TryGetAttribute("@1/@2", "appkey", key));
    EXPECT_TRUE(doc.TryGetAttribute("@1/@2", "appsecret", secret));
    EXPECT_EQ(key + "/" + secret, "1002/s2");
}

// Conversion happens only when the declaration gives a double-quoted encoding equal to utf-8,
// ignoring case and blanks, or when force is set without a recognized declaration. A gb2312
// declaration is never converted, even when forced.
TEST(XmlDocument, ConvertsDeclaredUtf8ToGbk) {
    const std::string body = "<a>中文</a>";
    struct Case {
        const char* name;
        std::string declaration;
        bool force;
        bool converted;
    };
    const std::vector<Case> cases = {
        {"utf-8 in double quotes", "<?xml version=\"1.0\" encoding=\"utf-8\"?>", false, true},
        {"upper case and blanks", "<?xml version=\"1.0\" ENCODING = \" UTF-8 \" ?>", false, true},
        {"gb2312 is never converted", "<?xml version=\"1.0\" encoding=\"gb2312\"?>", true, false},
        {"single quotes", "<?xml version='1.0' encoding='utf-8'?>", false, false},
        {"single quotes, forced", "<?xml version='1.0' encoding='utf-8'?>", true, true},
        {"no declaration", "", false, false},
        {"no declaration, forced", "", true, true},
    };
    for (const auto& c : cases) {
        XmlDocument doc;
        ASSERT_TRUE(doc.Load(c.declaration + body, c.force)) << c.name;
        EXPECT_EQ(doc.GetText("a"), c.converted ? Gbk("中文") : std::string("中文")) << c.name;
    }
    XmlTree tree;
    // ConvertEncoding turns a character with no GBK form into "?", leaves the declaration text as
    // it was and still reports success.
    std::string bytes = "<?xml encoding=\"utf-8\"?><a>\xF0\x9F\x98\x80</a>";
    EXPECT_TRUE(XmlTree::ConvertEncoding(bytes, false));
    EXPECT_EQ(bytes, "<?xml encoding=\"utf-8\"?><a>?</a>");
}

// A UTF-8 answer: entity references stay as written after conversion, and the comment after the
// root is ignored.
TEST(XmlDocument, LoadsARealGatewayAnswer) {
    const std::string answer =
        "<?xml version=\"1.0\" encoding=\"utf-8\" ?><item_get_response><item>"
        "<desc>&lt;p&gt;尺码 &le; 40&lt;/p&gt;</desc><title>夏季 T恤</title>"
        "<skus><sku><price>19.90</price><quantity>5</quantity></sku>"
        "<sku><price>29.90</price><quantity>0</quantity></sku></skus>"
        "<item_imgs><item_img><url>http://img.example/1.jpg</url></item_img></item_imgs>"
        "</item></item_get_response><!--top011081231219.cm3-->";
    XmlDocument doc;
    ASSERT_TRUE(doc.Load(answer));
    // "@1/msg" reads the root's msg child whatever the root is called, so the same path finds the
    // message on an error answer and gives "" on a success answer.
    EXPECT_EQ(doc.GetText("@1/msg"), "");
    EXPECT_EQ(doc.GetText("item_get_response/item/title"), Gbk("夏季 T恤"));
    EXPECT_EQ(doc.GetText("item_get_response/item/desc"), Gbk("&lt;p&gt;尺码 &le; 40&lt;/p&gt;"));
    ASSERT_EQ(doc.ChildCount("item_get_response/item/skus"), 2);
    EXPECT_EQ(doc.GetText("item_get_response/item/skus/@2/price"), "29.90");
    EXPECT_EQ(doc.GetText("item_get_response/item/item_imgs/@1/url"), "http://img.example/1.jpg");

    // A second Load replaces the whole earlier document.
    ASSERT_TRUE(
        doc.Load("<?xml version=\"1.0\" encoding=\"utf-8\" ?><error_response>"
                 "<code>27</code><msg>Invalid session</msg></error_response>"
                 "<!--top011081231219.cm3-->"));
    EXPECT_EQ(doc.GetText("@1/msg"), "Invalid session");
    // The item path from the earlier answer resolves no longer.
    EXPECT_EQ(doc.GetText("item_get_response/item/title"), "");
}

// By default a "<" inside a quoted value cuts the piece and the load fails; the third Load
// argument makes the cut respect quotes.
TEST(XmlDocument, QuoteAwareCutKeepsALessThanInsideQuotes) {
    XmlDocument doc;
    EXPECT_FALSE(doc.Load("<a x=\"1<2\"/>"));
    ASSERT_TRUE(doc.Load("<a x=\"1<2\"/>", false, true));
    std::string value;
    EXPECT_TRUE(doc.TryGetAttribute("a", "x", value));
    EXPECT_EQ(value, "1<2");
}

// Text holding "<" is written as CDATA and plain text is written bare. An empty element is written
// with a start and an end tag, not self-closed.
TEST(XmlDocument, WritesWithTheGb2312Declaration) {
    XmlDocument doc;
    ASSERT_TRUE(doc.CreateRoot("r"));
    ASSERT_TRUE(doc.AddChild("r", "c", "x<y"));
    ASSERT_TRUE(doc.AddChild("r", "d", "plain"));
    ASSERT_TRUE(doc.AddAttribute("r/d", "k", "v"));
    ASSERT_TRUE(doc.AddChild("r/d", "e", ""));
    const std::string expected =
        "<?xml version=\"1.0\" encoding=\"gb2312\"?><r><c><![CDATA[x<y]]></c>"
        "<d k=\"v\">plain<e></e></d></r>";
    EXPECT_EQ(doc.ToText(), expected);
    EXPECT_EQ(doc.ToBytes(), expected);

    // What it writes, it reads back.
    XmlDocument again;
    ASSERT_TRUE(again.Load(doc.ToText()));
    EXPECT_EQ(again.GetText("r/c"), "x<y");
    EXPECT_EQ(again.GetText("r/d"), "plain");
    EXPECT_EQ(again.ToText(), expected);

    // A directory named after the process id keeps test runs happening at the same time apart.
    const auto dir =
        std::filesystem::temp_directory_path() / ("velmora-xml-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::string file = (dir / "out.xml").string();
    {
        // A longer old file checks that SaveToFile truncates instead of overwriting in place.
        std::ofstream old(file);
        old << "a much longer old content that must disappear entirely";
    }
    ASSERT_TRUE(doc.SaveToFile(file));
    std::ifstream in(file, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), expected);
    // A missing parent directory is not created, so saving there fails.
    EXPECT_FALSE(doc.SaveToFile((dir / "missing" / "out.xml").string()));
    std::filesystem::remove_all(dir);

    // A document with no root writes nothing, not even the declaration.
    XmlDocument unnamed;
    EXPECT_EQ(unnamed.ToText(), "");
}

TEST(XmlDocument, CreateRootRefusesBadNames) {
    // Refused names: empty, a leading blank or tab, a leading "@", which paths use for positions,
    // and a "<".
    for (const char* bad : {"", " r", "\tr", "@r", "<r"}) {
        XmlDocument doc;
        ASSERT_TRUE(doc.Load("<old>1</old>"));
        EXPECT_FALSE(doc.CreateRoot(bad)) << bad;
        EXPECT_EQ(doc.GetText("old"), "1") << "a refused name leaves the document alone: " << bad;
    }
    XmlDocument doc;
    ASSERT_TRUE(doc.Load("<old><x/></old>"));
    ASSERT_TRUE(doc.CreateRoot("r"));
    EXPECT_EQ(doc.RootName(), "r");
    EXPECT_EQ(doc.ChildCount("r"), 0);
    // A successful CreateRoot discards the whole old tree, leaving one node.
    EXPECT_EQ(doc.GetTree().NodeCount(), 1);
}

// AddAttribute appends a fourth attribute, a duplicate k. SetAttribute changes the first k to "x",
// and RenameAttribute turns m into n. RemoveAttribute then drops that first k, so k=2, n=3 and k=4
// remain, which is why the names are k, n, k and k reads "2".
TEST(XmlDocument, EditsElementsAndAttributes) {
    XmlDocument doc;
    ASSERT_TRUE(doc.Load("<r><a k=\"1\" k=\"2\" m=\"3\">t</a><b/></r>"));
    EXPECT_TRUE(doc.AddAttribute("r/a", "k", "4"));
    EXPECT_EQ(doc.AttributeCount("r/a"), 4);
    EXPECT_TRUE(doc.SetAttribute("r/a", "k", "x"));
    EXPECT_TRUE(doc.RenameAttribute("r/a", "m", "n"));
    EXPECT_TRUE(doc.RemoveAttribute("r/a", "k"));
    std::vector<std::string> names;
    ASSERT_TRUE(doc.TryGetAttributeNames("r/a", names));
    EXPECT_EQ(names, (std::vector<std::string>{"k", "n", "k"}));
    std::string value;
    EXPECT_TRUE(doc.TryGetAttribute("r/a", "k", value));
    EXPECT_EQ(value, "2");
    EXPECT_FALSE(doc.SetAttribute("r/a", "zz", "1"));
    EXPECT_FALSE(doc.RenameAttribute("r/a", "zz", "y"));
    EXPECT_FALSE(doc.RemoveAttribute("r/a", "zz"));

    // After SetName the old path no longer resolves.
    EXPECT_TRUE(doc.SetName("r/a", "c"));
    EXPECT_TRUE(doc.SetText("r/c", "new"));
    EXPECT_EQ(doc.GetText("r/c"), "new");
    EXPECT_EQ(doc.GetText("r/a"), "");

    std::vector<std::string> children;
    ASSERT_TRUE(doc.TryGetChildNames("r", children));
    EXPECT_EQ(children, (std::vector<std::string>{"c", "b"}));
    EXPECT_FALSE(doc.TryGetChildNames("r/zz", children));
    EXPECT_TRUE(children.empty());

    // A path that names nothing edits nothing.
    const XmlTree before = doc.GetTree();
    EXPECT_FALSE(doc.AddChild("r/zz", "n", "t"));
    EXPECT_FALSE(doc.AddAttribute("r/zz", "n", "v"));
    EXPECT_FALSE(doc.RemoveElement("r/zz"));
    EXPECT_FALSE(doc.RemoveAttribute("r/zz", "k"));
    EXPECT_FALSE(doc.SetName("r/zz", "n"));
    EXPECT_FALSE(doc.SetText("r/zz", "t"));
    EXPECT_FALSE(doc.RenameAttribute("r/zz", "k", "j"));
    EXPECT_FALSE(doc.SetAttribute("r/zz", "k", "v"));
    // The root cannot be removed through RemoveElement.
    EXPECT_FALSE(doc.RemoveElement("r"));
    // Tree equality proves that none of the failed calls changed anything.
    EXPECT_TRUE(doc.GetTree() == before);
}

TEST(XmlDocument, RemovedNumbersAreReusedOldestFirst) {
    XmlDocument doc;
    ASSERT_TRUE(doc.Load("<r><a><a1/><a2/></a><b/></r>"));  // a1=1 a2=2 a=3 b=4 r=5
    // Removing a releases its own number first, then its children's, giving 3, 1, 2.
    ASSERT_TRUE(doc.RemoveElement("r/a"));
    EXPECT_EQ(doc.GetTree().Released(), (std::deque<int>{3, 1, 2}));
    EXPECT_EQ(doc.ChildCount("r"), 1);
    EXPECT_EQ(doc.GetText("@#1"), "");
    std::vector<std::string> children;
    ASSERT_TRUE(doc.TryGetChildNames("r", children));
    EXPECT_EQ(children, (std::vector<std::string>{"b"}));
    EXPECT_FALSE(doc.SetText("@#3", "x")) << "a released number names nothing";

    // New children take released numbers oldest first, so n1 becomes 3 and n2 becomes 1, and both
    // are appended after b.
    ASSERT_TRUE(doc.AddChild("r", "n1", "first"));
    ASSERT_TRUE(doc.AddChild("r", "n2", "second"));
    const XmlTree tree = doc.GetTree();
    EXPECT_EQ(tree.Nodes()[2].name, "n1");
    EXPECT_TRUE(tree.Nodes()[2].children.empty()) << "a reused node starts empty";
    EXPECT_EQ(tree.Nodes()[0].name, "n2");
    EXPECT_EQ(tree.Released(), (std::deque<int>{2}));
    EXPECT_EQ(doc.GetText("@#3"), "first");
    EXPECT_EQ(doc.GetText("r/@3"), "second");
    // NodeCount counts every numbered slot, the released 2 included, not only the live elements.
    EXPECT_EQ(tree.NodeCount(), 5);
}

// Changes to a copy never reach the original, and Clear on the original leaves an assigned copy
// intact.
TEST(XmlDocument, CopiesAreDeep) {
    XmlDocument original;
    ASSERT_TRUE(original.Load("<r a=\"1\"><c>x</c><d><![CDATA[<i/>]]></d></r>"));
    XmlDocument copy = original;
    ASSERT_TRUE(copy.SetText("r/c", "changed"));
    ASSERT_TRUE(copy.SetAttribute("r", "a", "2"));
    ASSERT_TRUE(copy.AddChild("r/c", "new", ""));
    EXPECT_EQ(original.GetText("r/c"), "x");
    EXPECT_EQ(original.ChildCount("r/c"), 0);
    std::string value;
    ASSERT_TRUE(original.TryGetAttribute("r", "a", value));
    EXPECT_EQ(value, "1");

    XmlDocument assigned;
    assigned = original;
    original.Clear();
    EXPECT_EQ(assigned.GetText("r/d"), "<i/>");
    // CDATA content is also kept in the tree's own list of sections.
    EXPECT_EQ(assigned.GetTree().CdataSections(), (std::vector<std::string>{"<i/>"}));

    XmlTree tree = assigned.GetTree();
    // Number 0 addresses the root here, as "@#0" does in paths.
    ASSERT_TRUE(tree.UpdateNode(0, std::string("renamed")));
    EXPECT_EQ(assigned.RootName(), "r") << "GetTree hands out a copy";
    XmlDocument other;
    // SetTree installs a copy of the tree given, and the returned tree carries the rename as well.
    XmlTree returned = other.SetTree(tree);
    EXPECT_EQ(other.RootName(), "renamed");
    ASSERT_TRUE(tree.UpdateNode(0, std::string("again")));
    EXPECT_EQ(other.RootName(), "renamed") << "SetTree keeps its own copy";
    EXPECT_EQ(returned.NodeName(0), "renamed");
}
