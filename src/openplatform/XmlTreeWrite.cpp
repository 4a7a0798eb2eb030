/*
 * Writes the node table back out as markup. ToText serialises the whole tree from the root,
 * starting with a gb2312 declaration. WriteNode walks any live subtree with an explicit stack of
 * frames. It writes each element's open tag, attributes and text when the element is entered, and
 * its close tag once all of its children are done.
 */
#include "openplatform/XmlTree.h"

#include <utility>

#include "openplatform/XmlMarkup.h"

// Writing the node table back out as a gb2312 document.
namespace velmora::openplatform {

using markup::kCdataClose;
using markup::kCdataOpen;

namespace {

constexpr std::string_view kDeclaration = "<?xml version=\"1.0\" encoding=\"gb2312\"?>";

}  // namespace

std::string XmlTree::ToText() const {
    std::string out;
    WriteNode(0, out);
    return out;
}

void XmlTree::WriteNode(int number, std::string& out) const {
    int start = number;
    // Number 0 means the whole document: the declaration replaces whatever `out` held and the walk
    // starts at root_. A missing or unnamed root writes nothing at all.
    if (number == 0) {
        const XmlNode* root = Lookup(0);
        if (!root || root->name.empty()) return;
        out = kDeclaration;
        start = root_;
    } else if (!Lookup(number)) {
        return;
    }
    auto open = [&](const XmlNode& node) {
        out += '<';
        out += node.name;
        for (const XmlAttribute& a : node.attributes) {
            out += ' ';
            out += a.name;
            out += "=\"";
            out += a.value;
            out += '"';
        }
        out += '>';
        // Text holding a '<' is wrapped in a CDATA section; any other text is written as it
        // stands.
        if (node.text.find('<') == std::string::npos) {
            out += node.text;
        } else {
            out += kCdataOpen;
            out += node.text;
            out += kCdataClose;
        }
    };
    // (node, next child) frames instead of recursion.
    std::vector<std::pair<int, std::size_t>> stack;
    open(nodes_[start - 1]);
    stack.emplace_back(start, 0);
    while (!stack.empty()) {
        const XmlNode& node = nodes_[stack.back().first - 1];
        // A frame's second member indexes the next child to open. Once it reaches the child count,
        // every child has been closed, so the element's own close tag follows. A child that Lookup
        // rejects is skipped without a frame.
        if (stack.back().second < node.children.size()) {
            int child = node.children[stack.back().second++];
            if (const XmlNode* c = Lookup(child)) {
                open(*c);
                stack.emplace_back(child, 0);
            }
            continue;
        }
        out += "</";
        out += node.name;
        out += '>';
        stack.pop_back();
    }
}

}  // namespace velmora::openplatform
