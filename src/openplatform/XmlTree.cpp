/*
 * Keeps the node table consistent while nodes are edited, added and released. isReleased_ holds
 * one flag per entry of nodes_, and a released number keeps its slot, flagged and queued in
 * released_, until CreateNode hands it out again. Lookups go through CheckNode, so released or
 * out-of-range numbers act as absent.
 */
#include "openplatform/XmlTree.h"

#include <algorithm>
#include <utility>

#include "openplatform/XmlMarkup.h"

// The node table itself: clearing it, checking, reading and editing nodes,
// and the attribute-list operations.
namespace velmora::openplatform {

using markup::ParseAttributeText;

void XmlTree::Clear() {
    nodes_.clear();
    cdataSections_.clear();
    cdataMarker_.clear();
    root_ = 0;
    released_.clear();
    isReleased_.clear();
}

int XmlTree::CheckNode(int number) const {
    // Number 0 fails here; the callers that accept 0 for the root map it to root_ before calling.
    if (number <= 0 || number > NodeCount() || isReleased_[number - 1]) return -1;
    return number == root_ ? 0 : 1;
}

const XmlNode* XmlTree::Lookup(int number) const {
    if (number == 0) number = root_;
    return CheckNode(number) < 0 ? nullptr : &nodes_[number - 1];
}

bool XmlTree::GetNode(int number, XmlNode& out) const {
    const XmlNode* node = Lookup(number);
    if (!node) return false;
    out = *node;
    return true;
}

int XmlTree::RemoveNode(int number) {
    int check = CheckNode(number);
    // Gives -1 for an absent node and 0 for the root, which is never removed here; other nodes
    // leave their parent's list before release.
    if (check < 1) return check;
    int parent = nodes_[number - 1].parent;
    if (parent > 0 && parent <= NodeCount()) {
        auto& siblings = nodes_[parent - 1].children;
        auto it = std::find(siblings.begin(), siblings.end(), number);
        if (it != siblings.end()) siblings.erase(it);
    }
    return ReleaseSubtree(number);
}

void XmlTree::Release(int number) {
    released_.push_back(number);
    isReleased_[number - 1] = 1;
}

int XmlTree::ReleaseSubtree(int number) {
    if (number == 0) number = root_;
    if (number <= 0 || number > NodeCount()) return -1;
    // The result counts direct children only, though all descendants are released: a node with
    // three children, one having two of its own, gives 3.
    int count = static_cast<int>(nodes_[number - 1].children.size());
    // Pre-order with an explicit stack: the node, then each child's subtree
    // in order.
    std::vector<int> stack{number};
    while (!stack.empty()) {
        int n = stack.back();
        stack.pop_back();
        // Skipping flagged nodes keeps a number from entering released_ twice.
        if (n <= 0 || n > NodeCount() || isReleased_[n - 1]) continue;
        Release(n);
        const auto& children = nodes_[n - 1].children;
        stack.insert(stack.end(), children.rbegin(), children.rend());
    }
    return count;
}

bool XmlTree::UpdateNode(int number, const std::optional<std::string>& name,
                         const std::optional<std::string>& text,
                         const std::optional<std::vector<XmlAttribute>>& attributes,
                         std::optional<int> moveOffset) {
    if (number == 0) number = root_;
    if (CheckNode(number) < 0) return false;
    XmlNode& node = nodes_[number - 1];
    if (name) node.name = *name;
    if (text) node.text = *text;
    if (attributes) node.attributes = *attributes;
    // A move swaps two entries instead of shifting: siblings [4, 7, 9], node 7 and +1 give [4, 9,
    // 7]; +2 points past the end, nothing moves, yet true is returned. Top-level nodes have parent
    // 0 and never move.
    if (moveOffset && *moveOffset != 0 && CheckNode(node.parent) >= 0) {
        auto& siblings = nodes_[node.parent - 1].children;
        auto it = std::find(siblings.begin(), siblings.end(), number);
        if (it != siblings.end()) {
            long long to = (it - siblings.begin()) + static_cast<long long>(*moveOffset);
            if (to >= 0 && to < static_cast<long long>(siblings.size()))
                std::swap(*it, siblings[static_cast<std::size_t>(to)]);
        }
    }
    return true;
}

int XmlTree::CreateNode(std::optional<int> parent) {
    if (!parent) {
        Clear();
        nodes_.emplace_back();
        nodes_.back().number = 1;
        isReleased_.push_back(0);
        root_ = 1;
        return 1;
    }
    int p = *parent == 0 ? root_ : *parent;
    if (CheckNode(p) < 0) return -1;
    int number;
    // Released numbers are reused oldest first and their stale record reset; otherwise the new
    // last slot is used, numbered above its parent.
    if (!released_.empty()) {
        number = released_.front();
        released_.pop_front();
        isReleased_[number - 1] = 0;
        nodes_[number - 1] = XmlNode{};
    } else {
        nodes_.emplace_back();
        isReleased_.push_back(0);
        number = NodeCount();
    }
    nodes_[number - 1].parent = p;
    nodes_[number - 1].number = number;
    nodes_[p - 1].children.push_back(number);
    return number;
}

void XmlTree::EditAttributeList(std::vector<XmlAttribute>& list, std::string_view operation,
                                std::string& attributeText) {
    if (operation == ">") {
        attributeText.clear();
        // {a,1},{b,2} give ` a="1" b="2"`.
        for (const XmlAttribute& a : list) attributeText += " " + a.name + "=\"" + a.value + "\"";
        return;
    }
    std::vector<XmlAttribute> pairs = ParseAttributeText(attributeText);
    auto named = [&](const std::string& name) -> const XmlAttribute* {
        for (const XmlAttribute& p : pairs)
            if (p.name == name) return &p;
        return nullptr;
    };
    if (operation == "+") {
        list.insert(list.end(), pairs.begin(), pairs.end());
    } else if (operation == "-") {
        std::erase_if(list, [&](const XmlAttribute& a) { return named(a.name) != nullptr; });
    } else if (operation == "%") {
        for (XmlAttribute& a : list)
            if (const XmlAttribute* p = named(a.name)) a.value = p->value;
    } else if (operation == "<") {
        list = std::move(pairs);
    }
}

}  // namespace velmora::openplatform
