#include "openplatform/XmlTree.h"

#include <algorithm>

#include "openplatform/XmlMarkup.h"

// Path queries over the node table: "@1", "@n", "@#n" and element names.
namespace velmora::openplatform {

using markup::ReadNumber;

int XmlTree::Resolve(std::string_view path) const {
    if (path.empty()) return -1;
    if (path.back() == '/') path.remove_suffix(1);
    int current = -1;
    std::size_t pos = 0;
    for (;;) {
        std::size_t slash = path.find('/', pos);
        std::string_view step =
            path.substr(pos, slash == std::string_view::npos ? path.npos : slash - pos);
        int next = ResolveStep(current, step);
        if (next < 0) return -1;
        current = next == 0 ? root_ : next;
        if (slash == std::string_view::npos) break;
        pos = slash + 1;
    }
    return current < 1 ? -1 : current;
}

int XmlTree::FindNumber(std::string_view path) const {
    return Resolve(path);
}

std::string XmlTree::PathOf(int number) const {
    if (number == 0) number = root_;
    if (CheckNode(number) < 0) return "";
    std::vector<std::size_t> positions;
    for (int n = number; n != root_;) {
        int parent = nodes_[n - 1].parent;
        // A node outside the root's tree (an earlier top-level element) has
        // no positional path.
        if (CheckNode(parent) < 0 || positions.size() > nodes_.size()) return "";
        const auto& siblings = nodes_[parent - 1].children;
        auto it = std::find(siblings.begin(), siblings.end(), n);
        if (it == siblings.end()) return "";
        positions.push_back(static_cast<std::size_t>(it - siblings.begin()) + 1);
        n = parent;
    }
    std::string path = "@1";
    for (auto it = positions.rbegin(); it != positions.rend(); ++it)
        path += "/@" + std::to_string(*it);
    return path;
}

bool XmlTree::FindNode(std::string_view path, XmlNode& out) const {
    int number = Resolve(path);
    return number > 0 && GetNode(number, out);
}

int XmlTree::ResolveStep(int current, std::string_view step) const {
    const XmlNode* node = nullptr;
    if (current >= 0) {
        node = Lookup(current);
        if (!node) return -1;
    }
    if (step.empty()) return -1;
    if (step.starts_with("@#")) {
        std::optional<int> n = ReadNumber(step.substr(2));
        if (!n) return -1;
        if (*n == 0) return 0;
        return CheckNode(*n) >= 0 ? *n : -1;
    }
    if (step[0] == '@') {
        std::optional<int> n = ReadNumber(step.substr(1));
        if (!n || *n < 1) return -1;
        if (!node) return *n == 1 ? 0 : -1;
        if (static_cast<std::size_t>(*n) > node->children.size()) return -1;
        return node->children[static_cast<std::size_t>(*n) - 1];
    }
    if (!node) {
        const XmlNode* root = Lookup(0);
        return root && root->name == step ? root_ : -1;
    }
    // Children of a live element are live (removal releases whole subtrees),
    // so the table is indexed directly; length and first byte settle most
    // comparisons before a full compare. The worker runs this for every read.
    for (int child : node->children) {
        const std::string& name = nodes_[static_cast<std::size_t>(child) - 1].name;
        if (name.size() == step.size() && name[0] == step[0] && name == step) return child;
    }
    return -1;
}

std::string XmlTree::NodeName(int number) const {
    const XmlNode* node = Lookup(number);
    return node ? node->name : std::string();
}

}  // namespace velmora::openplatform
