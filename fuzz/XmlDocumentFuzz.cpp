// Load + the reads the program makes + the editing and writing operations, on
// arbitrary bytes. The first byte picks the load options. Any broken
// invariant of a successful load traps.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "openplatform/XmlDocument.h"

using velmora::openplatform::XmlDocument;
using velmora::openplatform::XmlTree;

namespace {

void Check(bool ok) {
    if (!ok) __builtin_trap();
}

// A loaded tree must have nothing released and have the root as its last node. Nodes are numbered
// 1..count in storage order. Every child has a lower number than its parent and points back to it,
// and the root's parent is 0. With count 0, the root must also be 0.
void CheckTree(const XmlTree& tree) {
    const auto& nodes = tree.Nodes();
    const int count = tree.NodeCount();
    Check(tree.Released().empty());
    Check(tree.Root() == count);
    for (int n = 1; n <= count; ++n) {
        const auto& node = nodes[n - 1];
        Check(node.number == n);
        for (int child : node.children) {
            Check(child >= 1 && child < n);
            Check(nodes[child - 1].parent == n);
        }
    }
    if (count > 0) Check(nodes[count - 1].parent == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    // Bits 0 and 1 of the first byte pick the two load options. The remaining bytes are the
    // document, so a one-byte input loads an empty text.
    const bool forceConvert = data[0] & 1;
    const bool quoteAware = data[0] & 2;
    const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);

    XmlDocument doc;
    const bool loaded = doc.Load(bytes, forceConvert, quoteAware);
    const XmlTree tree = doc.GetTree();
    // A failed load must leave an empty tree, and reads through it must give empty text and no
    // children.
    if (!loaded) {
        Check(tree.NodeCount() == 0 && tree.Root() == 0);
        Check(doc.GetText("@1") == "" && doc.ChildCount("@1") == 0);
        return 0;
    }
    CheckTree(tree);

    // Valid paths are mixed with malformed ones (empty segments, a trailing slash, a bare "@" or
    // "@#", index 0) to exercise the path reader. Their results are ignored; only a crash or trap
    // counts.
    static const char* const kPaths[] = {"@1/msg",
                                         "item_get_response/item/title",
                                         "item_get_response/item/skus",
                                         "@1/@1",
                                         "@1/@2/@1",
                                         "@#1",
                                         "@#0",
                                         "@1//x",
                                         "a/",
                                         "@",
                                         "@#",
                                         "@1/@0"};
    for (const char* path : kPaths) {
        std::string value;
        (void)doc.GetText(path);
        (void)doc.ChildCount(path);
        (void)doc.TryGetAttribute(path, "appkey", value);
    }
    const int skus = doc.ChildCount("item_get_response/item/skus");
    // The bound of 64 limits the work a single input can cause.
    for (int i = 1; i <= skus && i <= 64; ++i)
        (void)doc.GetText("item_get_response/item/skus/@" + std::to_string(i) + "/price");
    // For up to 256 nodes, PathOf and FindNumber must round-trip, and "@#n" must address node n
    // directly and give its stored text.
    for (int n = 1; n <= tree.NodeCount() && n <= 256; ++n) {
        const std::string path = tree.PathOf(n);
        if (!path.empty()) Check(tree.FindNumber(path) == n);
        Check(doc.GetText("@#" + std::to_string(n)) == tree.Nodes()[n - 1].text);
    }

    // The copy must start equal to the original. The check after the edits then proves that
    // editing the copy left the original tree untouched. The reread of the written text only has
    // to finish; its result is not checked.
    XmlDocument copy = doc;
    Check(copy.GetTree() == tree);
    (void)copy.ToText();
    copy.AddChild("@1", "n", "t<x");
    copy.AddAttribute("@1/@1", "k", "v");
    copy.RemoveElement("@1/@1");
    copy.AddChild("@1", "m", "");
    copy.SetName("@1/@1", "z");
    const std::string written = copy.ToText();
    XmlDocument reread;
    (void)reread.Load(written);
    Check(doc.GetTree() == tree);
    return 0;
}
