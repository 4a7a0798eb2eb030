/*
 * Exposes an XmlTree through path-based reads and edits. Each call resolves its path with
 * FindNumber, whose 1-based node number is below 1 when nothing matches; Nodes() is indexed by
 * that number minus one. Attribute edits copy the node's attribute list, change the copy, and
 * write it back through UpdateNode, so an edit that finds nothing to change writes nothing. The
 * Try methods report whether the path was found through their return value, and the plain getters
 * report the same through an optional pointer.
 */
#include "openplatform/XmlDocument.h"

#include <algorithm>
#include <new>

#include "platform/Files.h"
#include "platform/Gbk.h"

namespace velmora::openplatform {
namespace {

// The first attribute with that name, or end.
std::vector<XmlAttribute>::iterator FirstNamed(std::vector<XmlAttribute>& list,
                                               std::string_view name) {
    // With duplicate names, only the first one is returned.
    return std::find_if(list.begin(), list.end(),
                        [&](const XmlAttribute& a) { return a.name == name; });
}

}  // namespace

bool XmlDocument::CreateRoot(std::string_view name) {
    // Rejects names that start with a blank, "<" or "@"; "@" begins a numbered step in paths such
    // as "@1".
    if (name.empty() || name[0] == ' ' || name[0] == '\t' || name[0] == '\r' || name[0] == '\n' ||
        name[0] == '@' || name[0] == '<')
        return false;
    // Created without a parent.
    int root = tree_.CreateNode();
    return tree_.UpdateNode(root, std::string(name));
}

bool XmlDocument::Load(std::string_view bytes, bool forceConvert, bool quoteAware) {
    // The tables stay within a budget, but the process may still be short of
    // memory; then this answer is unusable, and the program goes on.
    try {
        // Only bad_alloc is caught; on it the tree is replaced by a fresh one, so no half-loaded
        // nodes remain.
        return tree_.Load(bytes, forceConvert, quoteAware);
    } catch (const std::bad_alloc&) {
        tree_ = XmlTree();
        return false;
    }
}

bool XmlDocument::SaveToFile(const std::filesystem::path& fileName) const {
    // An empty path is refused before any text is built.
    if (fileName.empty()) return false;
    return platform::WriteFileBytes(fileName, ToText());
}

void XmlDocument::Clear() {
    tree_.Clear();
}

bool XmlDocument::TryGetRootName(std::string& name) const {
    // The name is filled in even when the check fails, so callers must look at the result.
    name = tree_.NodeName(0);
    return tree_.CheckNode(tree_.Root()) == 0;
}

bool XmlDocument::TryGetChildCount(std::string_view path, int& count) const {
    bool found = false;
    count = ChildCount(path, &found);
    return found;
}

bool XmlDocument::TryGetChildNames(std::string_view path, std::vector<std::string>& names) const {
    names.clear();
    int number = tree_.FindNumber(path);
    if (number < 1) return false;
    // Child names are listed in the tree's own child order.
    for (int child : tree_.Nodes()[number - 1].children) names.push_back(tree_.NodeName(child));
    return true;
}

std::string XmlDocument::GetText(std::string_view path) const {
    int number = tree_.FindNumber(path);
    // A missing path and an element with empty text both give "".
    return number < 1 ? std::string() : tree_.Nodes()[number - 1].text;
}

bool XmlDocument::TryGetAttributeNames(std::string_view path,
                                       std::vector<std::string>& names) const {
    names.clear();
    int number = tree_.FindNumber(path);
    if (number < 1) return false;
    for (const XmlAttribute& a : tree_.Nodes()[number - 1].attributes) names.push_back(a.name);
    return true;
}

bool XmlDocument::TryGetAttribute(std::string_view path, std::string_view name,
                                  std::string& value) const {
    value.clear();
    int number = tree_.FindNumber(path);
    if (number < 1) return false;
    // With repeated names, the first attribute's value is returned.
    for (const XmlAttribute& a : tree_.Nodes()[number - 1].attributes) {
        if (a.name == name) {
            value = a.value;
            return true;
        }
    }
    return false;
}

bool XmlDocument::AddChild(std::string_view path, std::string_view name, std::string_view text) {
    int parent = tree_.FindNumber(path);
    if (parent < 1) return false;
    int child = tree_.CreateNode(parent);
    // The child is made first and named afterwards; if naming fails, false is returned, though
    // CreateNode has already run.
    return child > 0 && tree_.UpdateNode(child, std::string(name), std::string(text));
}

template <typename Edit>
bool XmlDocument::EditAttributes(std::string_view path, Edit edit) {
    int number = tree_.FindNumber(path);
    if (number < 1) return false;
    // Works on a copy, so the stored list changes only through the UpdateNode below.
    std::vector<XmlAttribute> list = tree_.Nodes()[number - 1].attributes;
    // An edit that reports false, such as one that finds no attribute of that name, ends the call
    // without writing anything.
    if (!edit(list)) return false;
    // nullopt leaves the node's name and text as they are.
    return tree_.UpdateNode(number, std::nullopt, std::nullopt, list);
}

template <typename Edit>
bool XmlDocument::EditFirstNamed(std::string_view path, std::string_view name, Edit edit) {
    return EditAttributes(path, [&](std::vector<XmlAttribute>& list) {
        auto it = FirstNamed(list, name);
        if (it == list.end()) return false;
        edit(list, it);
        return true;
    });
}

bool XmlDocument::AddAttribute(std::string_view path, std::string_view name,
                               std::string_view value) {
    return EditAttributes(path, [&](std::vector<XmlAttribute>& list) {
        // Appended even when the name already exists, so duplicates can arise here.
        list.push_back({std::string(name), std::string(value)});
        return true;
    });
}

bool XmlDocument::RemoveElement(std::string_view path) {
    // The root cannot be removed, so naming it reports false: nothing changed.
    int number = tree_.FindNumber(path);
    // Success needs both that RemoveNode succeeds and that the node then no longer checks as
    // present.
    return number > 0 && tree_.RemoveNode(number) >= 0 && tree_.CheckNode(number) == -1;
}

bool XmlDocument::RemoveAttribute(std::string_view path, std::string_view name) {
    // Only the first attribute of that name is removed.
    return EditFirstNamed(path, name, [](std::vector<XmlAttribute>& list, auto it) {
        list.erase(it);
    });
}

bool XmlDocument::SetName(std::string_view path, std::string_view name) {
    int number = tree_.FindNumber(path);
    return number > 0 && tree_.UpdateNode(number, std::string(name));
}

bool XmlDocument::SetText(std::string_view path, std::string_view text) {
    int number = tree_.FindNumber(path);
    // An empty text is written as given, and it clears the element's text.
    return number > 0 && tree_.UpdateNode(number, std::nullopt, std::string(text));
}

bool XmlDocument::RenameAttribute(std::string_view path, std::string_view name,
                                  std::string_view newName) {
    // Renames only the first match; newName is not checked against existing names.
    return EditFirstNamed(path, name,
                          [&](std::vector<XmlAttribute>&, auto it) { it->name = newName; });
}

bool XmlDocument::SetAttribute(std::string_view path, std::string_view name,
                               std::string_view value) {
    return EditFirstNamed(path, name,
                          [&](std::vector<XmlAttribute>&, auto it) { it->value = value; });
}

std::string XmlDocument::RootName(bool* found) const {
    std::string name;
    bool ok = TryGetRootName(name);
    // The pointer is optional; the name is returned either way.
    if (found) *found = ok;
    return name;
}

int XmlDocument::ChildCount(std::string_view path, bool* found) const {
    int number = tree_.FindNumber(path);
    if (found) *found = number > 0;
    return number < 1 ? 0 : static_cast<int>(tree_.Nodes()[number - 1].children.size());
}

int XmlDocument::AttributeCount(std::string_view path, bool* found) const {
    int number = tree_.FindNumber(path);
    if (found) *found = number > 0;
    return number < 1 ? 0 : static_cast<int>(tree_.Nodes()[number - 1].attributes.size());
}

XmlTree XmlDocument::SetTree(const XmlTree& tree) {
    // Returns a copy of the tree as now stored, not a reference to it.
    tree_ = tree;
    return tree_;
}

}  // namespace velmora::openplatform
