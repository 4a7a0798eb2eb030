/*
 * Stresses XmlDocument and XmlTree with random, deeply nested, very large, memory-hostile and
 * concurrent inputs. ExpectSoundTree checks the node table a successful load must leave: nodes
 * numbered 1 to count in order, each child numbered below its parent and pointing back to it, the
 * root stored last with parent 0, an empty released list, and non-empty paths that lead back to
 * their node. A failed load must leave an empty tree, and the same document must load again
 * afterwards. Nested builds the deep-nesting inputs.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <thread>
#include <vector>

#include "openplatform/XmlDocument.h"
#include "platform/Gbk.h"

using namespace velmora::openplatform;

namespace {

// What every successful load promises about the node table.
void ExpectSoundTree(const XmlTree& tree, const std::string& input) {
    // The root's number equals the count, so nodes are stored children first and the root comes
    // last.
    const int count = tree.NodeCount();
    ASSERT_EQ(tree.Root(), count) << input;
    ASSERT_TRUE(tree.Released().empty()) << input;
    for (int n = 1; n <= count; ++n) {
        // Nodes() is indexed from 0 while node numbers start at 1, hence n - 1.
        const XmlNode& node = tree.Nodes()[n - 1];
        ASSERT_EQ(node.number, n) << input;
        for (int child : node.children) {
            // A child always completes before its parent, so its number is lower.
            ASSERT_TRUE(child >= 1 && child < n) << input;
            ASSERT_EQ(tree.Nodes()[child - 1].parent, n) << input;
        }
        const std::string path = tree.PathOf(n);
        // Only a non-empty path is required to resolve back to the same number.
        if (!path.empty()) {
            ASSERT_EQ(tree.FindNumber(path), n) << input << " " << path;
        }
    }
    // The last node is the root, which has no parent.
    if (count > 0) {
        ASSERT_EQ(tree.Nodes()[count - 1].parent, 0) << input;
    }
}

// Builds depth opening tags around one x, plus the closing tags when closed is set; 8 bytes per
// level covers the 3 of "<e>" and the 4 of "</e>". For example, depth 2 closed gives
// "<e><e>x</e></e>".
std::string Nested(int depth, bool closed) {
    std::string s;
    s.reserve(static_cast<std::size_t>(depth) * 8);
    for (int i = 0; i < depth; ++i) s += "<e>";
    s += "x";
    if (closed)
        for (int i = 0; i < depth; ++i) s += "</e>";
    return s;
}

}  // namespace

TEST(XmlRobustness, RandomBytesLoadOrFailCleanly) {
    // Random documents drawn mostly from markup bytes, so that many of them
    // load and reach deep into the parser.
    const std::string alphabet = "<<<>>>//\"\"== ab\t\r\n![]CDATA?x@#&;\x81\xD6\xD0\xE4\xB8\xAD";
    // A fixed seed makes every run draw the same rounds, so a failing input can be reproduced.
    std::mt19937 random(20240611);
    std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
    std::uniform_int_distribution<int> length(0, 300);
    std::uniform_int_distribution<int> anyByte(0, 255);
    int loaded = 0;
    for (int round = 0; round < 4000; ++round) {
        std::string input;
        const int n = length(random);
        for (int i = 0; i < n; ++i)
            input += round % 4 == 0 ? static_cast<char>(anyByte(random)) : alphabet[pick(random)];
        XmlDocument doc;
        // The two flags switch on rounds divisible by 3 and by 5, so all four combinations occur.
        const bool ok = doc.Load(input, round % 3 == 0, round % 5 == 0);
        if (!ok) {
            // A failed load must leave no nodes, and lookups must then return empty text.
            ASSERT_EQ(doc.GetTree().NodeCount(), 0) << input;
            ASSERT_EQ(doc.GetText("@1"), "");
            continue;
        }
        ++loaded;
        ExpectSoundTree(doc.GetTree(), input);
        (void)doc.GetText("@1/msg");
        (void)doc.ChildCount("@1/@1");
        // Edits go to a copy, so they exercise editing without changing the document just checked.
        XmlDocument copy = doc;
        (void)copy.AddChild("@1", "n", "<");
        (void)copy.RemoveElement("@1/@1");
        (void)copy.ToText();
    }
    // Guards the generator itself: at least 400 of the 4000 rounds must load, or the parser's
    // deeper paths go untested.
    EXPECT_GT(loaded, 400) << "the generator should produce many loadable documents";
}

TEST(XmlRobustness, HundredThousandNestedElements) {
    constexpr int kDepth = 100000;
    XmlDocument doc;
    // Node numbers follow completion order, so node 1 is the innermost e, which holds the x.
    ASSERT_TRUE(doc.Load(Nested(kDepth, true)));
    XmlTree tree = doc.GetTree();
    ASSERT_EQ(tree.NodeCount(), kDepth);
    // "@#1" addresses node number 1 directly.
    EXPECT_EQ(doc.GetText("@#1"), "x");
    EXPECT_EQ(doc.ChildCount("@1"), 1);
    const std::string path = tree.PathOf(1);
    // The path is "@1" for the root, then "/@1" for each of the 99999 levels below it, giving 2 +
    // 3 * 99999 bytes.
    EXPECT_EQ(path.size(), 2 + 3 * static_cast<std::size_t>(kDepth - 1));
    EXPECT_EQ(tree.FindNumber(path), 1);
    EXPECT_EQ(doc.GetText(path), "x");

    const std::string text = doc.ToText();
    XmlDocument copy;
    // Writing the text out and reloading it must reproduce an identical node table.
    ASSERT_TRUE(copy.Load(text));
    EXPECT_EQ(copy.GetTree().Nodes(), tree.Nodes());
    // Removing the root's only child releases all 99999 nodes below the root and leaves the root
    // empty.
    ASSERT_TRUE(copy.RemoveElement("@1/@1"));
    EXPECT_EQ(copy.GetTree().Released().size(), static_cast<std::size_t>(kDepth - 1));
    EXPECT_EQ(copy.ToText(), "<?xml version=\"1.0\" encoding=\"gb2312\"?><e></e>");
    // Edits on the copy leave the original document untouched.
    EXPECT_EQ(doc.GetText("@#1"), "x");

    // Never closed: nothing completes, so the document is empty.
    ASSERT_TRUE(doc.Load(Nested(kDepth, false)));
    EXPECT_EQ(doc.GetTree().NodeCount(), 0);
    EXPECT_EQ(doc.GetText("@1"), "");
}

TEST(XmlRobustness, FiftyMegabyteDocuments) {
    const std::string megabyte(1 << 20, 'y');
    std::string big = "<?xml version=\"1.0\" encoding=\"utf-8\"?><r>";
    // Fifty children of 1 MiB each, with attribute k numbered from 0.
    for (int i = 0; i < 50; ++i) big += "<d k=\"" + std::to_string(i) + "\">" + megabyte + "</d>";
    big += "</r>";
    XmlDocument doc;
    ASSERT_TRUE(doc.Load(big));
    // "r" picks the root by name, and "@50" picks its fiftieth child, counted from 1, whose k is
    // therefore "49".
    EXPECT_EQ(doc.ChildCount("r"), 50);
    EXPECT_EQ(doc.GetText("r/@50").size(), megabyte.size());
    std::string k;
    EXPECT_TRUE(doc.TryGetAttribute("r/@50", "k", k));
    EXPECT_EQ(k, "49");

    struct Case {
        const char* name;
        std::string input;
        bool loads;
    };
    // A lone "<" before 50 MiB with no ">" fails, 5 MiB made only of "<" loads, and an
    // unterminated CDATA section fails.
    const std::vector<Case> cases = {
        {"no > anywhere", "<" + std::string(50 << 20, 'a'), false},
        {"only less-than signs", std::string(5 << 20, '<'), true},
        {"one unterminated CDATA", "<a><![CDATA[" + std::string(50 << 20, 'c'), false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(doc.Load(c.input), c.loads) << c.name;
        // Success or failure, none of these inputs produces a node.
        EXPECT_EQ(doc.GetTree().NodeCount(), 0) << c.name;
    }
}

TEST(XmlRobustness, HostileShapesFailWithinTheirMemoryBudget) {
    // Shapes that cost a hundred bytes and more of tables per input byte:
    // each load fails (the answer is unusable) instead of growing without
    // bound, and the document is empty and usable again afterwards.
    auto repeat = [](const std::string& piece, std::size_t bytes, const std::string& head = "",
                     const std::string& tail = "") {
        // Starts from head, appends piece until the body reaches at least bytes, then adds tail;
        // the reserve also covers the one piece that may overshoot.
        std::string s = head;
        s.reserve(bytes + head.size() + tail.size() + piece.size());
        while (s.size() < bytes + head.size()) s += piece;
        return s + tail;
    };
    // Bodies of 12 MiB each.
    constexpr std::size_t kSize = 12 << 20;
    struct Case {
        const char* name;
        std::string input;
    };
    const std::vector<Case> cases = {
        {"unclosed elements", repeat("<a>", kSize)},
        {"empty elements", repeat("<a/>", kSize, "<r>", "</r>")},
        {"closed elements", repeat("<a></a>", kSize, "<r>", "</r>")},
        {"attributes of one tag", repeat(" b=c", kSize, "<r", "/>")},
        {"CDATA sections", repeat("<a><![CDATA[]]></a>", kSize, "<r>", "</r>")},
        {"unclosed elements declared as UTF-8",
         repeat("<a>", kSize, "<?xml version=\"1.0\" encoding=\"utf-8\"?>")},
    };
    XmlDocument doc;
    for (const Case& c : cases) {
        // Each shape must fail and leave no nodes, and a small answer loaded right after must read
        // correctly, so the failure leaves nothing behind.
        EXPECT_FALSE(doc.Load(c.input)) << c.name;
        EXPECT_EQ(doc.GetTree().NodeCount(), 0) << c.name;
        ASSERT_TRUE(doc.Load("<r><msg>ok</msg></r>")) << c.name;
        EXPECT_EQ(doc.GetText("@1/msg"), "ok") << c.name;
    }
    // Blanks inside one tag cost nothing of their own.
    EXPECT_TRUE(doc.Load(repeat(" ", kSize, "<r", "/>")));
    EXPECT_EQ(doc.RootName(), "r");
}

TEST(XmlRobustness, ParseHonoursItsMemoryLimit) {
    std::string doc = "<r>";
    for (int i = 0; i < 1000; ++i) doc += "<item><id>" + std::to_string(i) + "</id></item>";
    doc += "</r>";
    XmlTree tree;
    // With a 1 MiB limit the document gives 2001 nodes (the root plus 1000 item and 1000 id
    // elements); with 64 KiB the parse fails and leaves none.
    EXPECT_TRUE(tree.Parse(doc, false, 1 << 20));
    EXPECT_EQ(tree.NodeCount(), 2001);
    EXPECT_FALSE(tree.Parse(doc, false, 64 << 10));
    EXPECT_EQ(tree.NodeCount(), 0);
}

TEST(XmlRobustness, EachThreadLoadsItsOwnDocument) {
    constexpr int kThreads = 4;
    std::vector<int> good(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // Each thread owns its XmlDocument and writes only its own slot of good, so the threads
        // share nothing that needs a lock.
        threads.emplace_back([t, &good] {
            XmlDocument doc;
            for (int i = 0; i < 200; ++i) {
                const std::string id = std::to_string(t) + "-" + std::to_string(i);
                const std::string answer =
                    "<?xml version=\"1.0\" encoding=\"utf-8\" ?><item_get_response><item>"
                    "<title>标题" +
                    id + "</title><desc><![CDATA[<p>" + id +
                    "</p>]]></desc>"
                    "</item></item_get_response><!--top-->";
                // The document declares utf-8, yet the title is expected in GBK, so the expected
                // text is built with Gbk; the CDATA content comes back with its markup intact.
                if (doc.Load(answer) &&
                    doc.GetText("item_get_response/item/title") ==
                        velmora::platform::Gbk("标题") + id &&
                    doc.GetText("item_get_response/item/desc") == "<p>" + id + "</p>")
                    ++good[t];
            }
        });
    }
    // All threads are joined before good is read.
    for (auto& thread : threads) thread.join();
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(good[t], 200) << t;
}
