/*
 * Unit tests for XmlTree's lower layers: node checks and lookups by number, name and path,
 * creating, updating, reordering and removing nodes, editing attribute lists, the helpers that
 * split and parse tag pieces, and the swap of CDATA sections for markers and back. A loaded tree
 * numbers nodes in completion order, so children come before parents and the root is last; number
 * 0 given to the lookups stands for the root.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "openplatform/XmlTree.h"

using namespace velmora::openplatform;

TEST(XmlTree, ChecksAndNamesNodes) {
    XmlTree tree;
    EXPECT_EQ(tree.CheckNode(0), -1);
    EXPECT_EQ(tree.NodeName(0), "");
    EXPECT_EQ(tree.PathOf(0), "");
    ASSERT_TRUE(tree.Load("<a><b/><c><d/></c></a>"));  // b=1 d=2 c=3 a=4
    // CheckNode gives 0 for the root, 1 for any other node, and -1 for 0 or any number outside 1
    // to 4.
    EXPECT_EQ(tree.CheckNode(4), 0);
    EXPECT_EQ(tree.CheckNode(1), 1);
    EXPECT_EQ(tree.CheckNode(0), -1);
    EXPECT_EQ(tree.CheckNode(5), -1);
    EXPECT_EQ(tree.CheckNode(-3), -1);
    EXPECT_EQ(tree.NodeName(0), "a");
    EXPECT_EQ(tree.NodeName(2), "d");
    EXPECT_EQ(tree.NodeName(9), "");
    XmlNode node;
    EXPECT_TRUE(tree.GetNode(0, node));
    EXPECT_EQ(node.number, 4);
    EXPECT_FALSE(tree.GetNode(7, node));
    // Each step is "@k", with k the child's position counted from 1: d is the first child of c,
    // which is the second child of a.
    EXPECT_EQ(tree.PathOf(0), "@1");
    EXPECT_EQ(tree.PathOf(4), "@1");
    EXPECT_EQ(tree.PathOf(2), "@1/@2/@1");
    EXPECT_EQ(tree.PathOf(8), "");
    // Every node's path must resolve back to that node's number.
    for (int n = 1; n <= 4; ++n) EXPECT_EQ(tree.FindNumber(tree.PathOf(n)), n) << n;
    EXPECT_TRUE(tree.FindNode("a/c/d", node));
    EXPECT_EQ(node.number, 2);
    EXPECT_EQ(node.parent, 3);
    EXPECT_FALSE(tree.FindNode("a/x", node));

    // Starting from -1, both the name and "@1" reach the root, as its number 4 and as 0
    // respectively.
    EXPECT_EQ(tree.ResolveStep(-1, "a"), 4);
    EXPECT_EQ(tree.ResolveStep(-1, "@1"), 0);
    EXPECT_EQ(tree.ResolveStep(0, "@2"), 3);
    EXPECT_EQ(tree.ResolveStep(3, "d"), 2);
    // A start number beyond the tree gives -1; "@#0" reaches the root from any node.
    EXPECT_EQ(tree.ResolveStep(9, "d"), -1);
    EXPECT_EQ(tree.ResolveStep(1, "@#0"), 0);
}

TEST(XmlTree, CreatesUpdatesMovesAndRemovesNodes) {
    XmlTree tree;
    // CreateNode(0) needs a root to exist; with no argument, CreateNode makes the root and numbers
    // it 1.
    EXPECT_EQ(tree.CreateNode(0), -1) << "no root yet";
    EXPECT_EQ(tree.CreateNode(), 1);
    EXPECT_EQ(tree.Root(), 1);
    // Creation numbers nodes in call order: x=2 and z=4 go under the root given as 0, y=3 under
    // node 1, which is also the root.
    int x = tree.CreateNode(0);
    int y = tree.CreateNode(1);
    int z = tree.CreateNode(0);
    EXPECT_EQ(x, 2);
    EXPECT_EQ(z, 4);
    // An unknown parent gives -1.
    EXPECT_EQ(tree.CreateNode(42), -1);
    ASSERT_TRUE(tree.UpdateNode(0, std::string("r")));
    // The optional arguments are name, text, attribute list and position; nullopt leaves that part
    // unchanged.
    ASSERT_TRUE(tree.UpdateNode(x, std::string("x"), std::string("tx"),
                                std::vector<XmlAttribute>{{"k", "v"}}));
    ASSERT_TRUE(tree.UpdateNode(y, std::string("y")));
    ASSERT_TRUE(tree.UpdateNode(z, std::string("z")));
    EXPECT_FALSE(tree.UpdateNode(17, std::string("no")));
    EXPECT_EQ(tree.ToText(),
              "<?xml version=\"1.0\" encoding=\"gb2312\"?><r><x k=\"v\">tx</x><y></y><z></z></r>");

    ASSERT_TRUE(tree.UpdateNode(x, std::nullopt, std::nullopt, std::nullopt, 2));
    // Node 1 is the root, so Nodes()[0].children is its child list in stored order.
    EXPECT_EQ(tree.Nodes()[0].children, (std::vector<int>{z, y, x}));
    ASSERT_TRUE(tree.UpdateNode(z, std::nullopt, std::nullopt, std::nullopt, -1)) << "off the list";
    ASSERT_TRUE(tree.UpdateNode(z, std::nullopt, std::nullopt, std::nullopt, 5));
    EXPECT_EQ(tree.Nodes()[0].children, (std::vector<int>{z, y, x}));
    ASSERT_TRUE(tree.UpdateNode(y, std::nullopt, std::nullopt, std::nullopt, -1));
    EXPECT_EQ(tree.Nodes()[0].children, (std::vector<int>{y, z, x}));

    int deep = tree.CreateNode(y);
    // Number 0 gives -1; removing the root returns 0 and keeps it; removing y returns 1, also
    // takes its child deep, and releases both in the order y, deep.
    EXPECT_EQ(tree.RemoveNode(0), -1);
    EXPECT_EQ(tree.RemoveNode(1), 0) << "the root stays";
    EXPECT_EQ(tree.RemoveNode(y), 1);
    EXPECT_EQ(tree.CheckNode(deep), -1);
    EXPECT_EQ(tree.RemoveNode(y), -1) << "already gone";
    EXPECT_EQ(tree.Released(), (std::deque<int>{y, deep}));

    // WriteNode appends to out rather than replacing it.
    std::string out = "previous";
    tree.WriteNode(x, out);
    EXPECT_EQ(out, "previous<x k=\"v\">tx</x>");
}

TEST(XmlTree, EditsAttributeLists) {
    std::vector<XmlAttribute> list{{"a", "1"}, {"b", "2"}, {"a", "3"}};
    std::string text = "c=\"4 5\" d = 6";
    // "+" appends the parsed pairs; quoted values may hold spaces, and blanks around "=" are
    // allowed.
    XmlTree::EditAttributeList(list, "+", text);
    EXPECT_EQ(list, (std::vector<XmlAttribute>{
                        {"a", "1"}, {"b", "2"}, {"a", "3"}, {"c", "4 5"}, {"d", "6"}}));
    text = "a=9 d=8";
    // "%" sets the value of every attribute with a given name, so both a entries become 9.
    XmlTree::EditAttributeList(list, "%", text);
    EXPECT_EQ(list, (std::vector<XmlAttribute>{
                        {"a", "9"}, {"b", "2"}, {"a", "9"}, {"c", "4 5"}, {"d", "8"}}));
    text = "a c";
    // "-" drops every attribute with a listed name, duplicates included.
    XmlTree::EditAttributeList(list, "-", text);
    EXPECT_EQ(list, (std::vector<XmlAttribute>{{"b", "2"}, {"d", "8"}}));
    // ">" writes the list into text, each pair preceded by a space and its value quoted.
    XmlTree::EditAttributeList(list, ">", text);
    EXPECT_EQ(text, " b=\"2\" d=\"8\"");
    text = "e=1";
    // "<" replaces the whole list with the parsed pairs.
    XmlTree::EditAttributeList(list, "<", text);
    EXPECT_EQ(list, (std::vector<XmlAttribute>{{"e", "1"}}));
    XmlTree::EditAttributeList(list, "?", text);
    EXPECT_EQ(list, (std::vector<XmlAttribute>{{"e", "1"}}));
}

TEST(XmlTree, PieceHelpers) {
    std::vector<std::string> parts;
    // The piece splits at each "<" outside double quotes, keeping an empty trailing piece; empty
    // input yields a single empty piece.
    XmlTree::SplitOutsideQuotes("a<b\"<c\"<", '<', parts);
    EXPECT_EQ(parts, (std::vector<std::string>{"a", "b\"<c\"", ""}));
    XmlTree::SplitOutsideQuotes("", '<', parts);
    EXPECT_EQ(parts, (std::vector<std::string>{""}));

    std::string name;
    // Blanks are dropped everywhere, so "/ a b >" yields the name "ab".
    EXPECT_TRUE(XmlTree::ParseEndTag("/ a b >\r\n", name));
    EXPECT_EQ(name, "ab");

    XmlTree tree;
    XmlNode node;
    const std::string piece = "a\tx\t=\t\"1\" y= \"2\"> text ";
    // The offset points just past ">"; only the space byte splits name from attributes, so the
    // tabs keep x=1 inside the name, and what follows ">" becomes the text.
    EXPECT_TRUE(tree.ParseStartTag(piece, piece.find('>') + 1, node, true));
    EXPECT_EQ(node.name, "a\tx=\"1\"") << "only the space byte separates parts";
    EXPECT_EQ(node.attributes, (std::vector<XmlAttribute>{{"y", "2"}}));
    EXPECT_EQ(node.text, " text ");
    const std::string closed = "a x=1/>tail";
    EXPECT_TRUE(tree.ParseStartTag(closed, closed.find('>') + 1, node, false));
    EXPECT_EQ(node.name, "a");
    EXPECT_EQ(node.attributes, (std::vector<XmlAttribute>{{"x", "1"}}));
    EXPECT_EQ(node.text, "");
    const std::string bare = "a x=1 y>";
    // An attribute without a value makes the tag fail.
    EXPECT_FALSE(tree.ParseStartTag(bare, bare.size(), node, true));
}

TEST(XmlTree, TakesCdataOutAndPutsItBack) {
    XmlTree tree;
    std::string bytes = "<a><![CDATA[one<]]></a><b><![CDATA[]]></b><c><![CDATA[x]]]]></c>";
    // Returns the number of sections and puts marker + ",k." in place of section k, counting from
    // 1; "x]]]]>" keeps "x]]", since only the last "]]>" closes the section.
    ASSERT_EQ(tree.ExtractCdata(bytes), 3);
    const std::string& marker = tree.CdataMarker();
    // A marker is "@" followed by five upper-case letters.
    ASSERT_EQ(marker.size(), 6u);
    EXPECT_EQ(marker[0], '@');
    for (std::size_t i = 1; i < marker.size(); ++i) EXPECT_TRUE(std::isupper(marker[i]));
    EXPECT_EQ(bytes, "<a>" + marker + ",1.</a><b>" + marker + ",2.</b><c>" + marker + ",3.</c>");
    EXPECT_EQ(tree.CdataSections(), (std::vector<std::string>{"one<", "", "x]]"}));
    // A marker reference returns just that section's content, without the text around it; an
    // unknown index or a missing dot returns the text unchanged.
    EXPECT_EQ(tree.RestoreCdata("pre" + marker + ",3.post"), "x]]");
    EXPECT_EQ(tree.RestoreCdata(marker + ",4."), marker + ",4.") << "no such section";
    EXPECT_EQ(tree.RestoreCdata(marker + ",1"), marker + ",1") << "no dot";
    EXPECT_EQ(tree.RestoreCdata("plain"), "plain");

    std::string unterminated = "<a><![CDATA[x</a>";
    // An unterminated section gives -1.
    EXPECT_EQ(tree.ExtractCdata(unterminated), -1);

    // MakeMarker must avoid every marker already in the document, including the tree's own; the
    // second argument sets the letter count, so 8 letters give 9 bytes.
    for (int i = 0; i < 20; ++i) {
        std::string document = "@AAAAA @ZZZZZ " + tree.CdataMarker();
        std::string made = XmlTree::MakeMarker(document);
        ASSERT_EQ(made.size(), 6u);
        EXPECT_EQ(document.find(made), std::string::npos);
    }
    EXPECT_EQ(XmlTree::MakeMarker("", 8).size(), 9u);
}

TEST(XmlTree, KeepsTextsUpToTheirFirstZeroByte) {
    XmlTree tree;
    // The explicit length 19 keeps the NUL bytes inside the string; text and attribute values stop
    // at their first NUL.
    const std::string input("<a k=\"v\0w\">x\0y</a>", 19);
    ASSERT_TRUE(tree.Load(input));
    EXPECT_EQ(tree.Nodes()[0].text, "x");
    EXPECT_EQ(tree.Nodes()[0].attributes[0].value, "v");
}
