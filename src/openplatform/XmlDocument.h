#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "openplatform/XmlTree.h"

// The reader for gateway answers and the credential document: a small XML
// reader with slash-separated path queries over GBK texts. It decodes no
// references and keeps only the text that follows each start tag. A copy is a
// deep copy of the whole tree. One document belongs to one thread.
//
// Paths: the first step is the root's name or "@1"; later steps are a child's
// name (the first child so named) or "@n" (the n-th child, from 1); "@#n" at
// any step is node number n ("@#0" the root).
namespace velmora::openplatform {

class XmlDocument {
public:
    bool CreateRoot(std::string_view name);
    // Answers declared as UTF-8 are converted to GBK; false leaves the
    // document empty.
    bool Load(std::string_view bytes, bool forceConvert = false, bool quoteAware = false);
    bool SaveToFile(const std::filesystem::path& fileName) const;
    void Clear();

    bool TryGetRootName(std::string& name) const;
    bool TryGetChildCount(std::string_view path, int& count) const;
    bool TryGetChildNames(std::string_view path, std::vector<std::string>& names) const;
    std::string GetText(std::string_view path) const;
    bool TryGetAttributeNames(std::string_view path, std::vector<std::string>& names) const;
    bool TryGetAttribute(std::string_view path, std::string_view name, std::string& value) const;

    // Editing operations give false and change nothing when the path names
    // nothing.
    bool AddChild(std::string_view path, std::string_view name, std::string_view text);
    bool AddAttribute(std::string_view path, std::string_view name, std::string_view value);
    bool RemoveElement(std::string_view path);
    bool RemoveAttribute(std::string_view path, std::string_view name);
    bool SetName(std::string_view path, std::string_view name);
    bool SetText(std::string_view path, std::string_view text);
    bool RenameAttribute(std::string_view path, std::string_view name, std::string_view newName);
    bool SetAttribute(std::string_view path, std::string_view name, std::string_view value);

    std::string RootName(bool* found = nullptr) const;
    int ChildCount(std::string_view path, bool* found = nullptr) const;
    int AttributeCount(std::string_view path, bool* found = nullptr) const;

    std::string ToText() const { return tree_.ToText(); }
    std::string ToBytes() const { return tree_.ToText(); }
    XmlTree GetTree() const { return tree_; }
    XmlTree SetTree(const XmlTree& tree);

private:
    template <typename Edit>
    bool EditAttributes(std::string_view path, Edit edit);
    // Edits the first attribute called `name`; false when there is none.
    template <typename Edit>
    bool EditFirstNamed(std::string_view path, std::string_view name, Edit edit);

    XmlTree tree_;
};

}  // namespace velmora::openplatform
