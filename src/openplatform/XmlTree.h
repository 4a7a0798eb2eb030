#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The node table behind XmlDocument. Elements are records in one flat table,
// numbered from 1 in the order in which their end tags were read, so children
// always come before their parent and the root has the highest number. Every
// walk over the tree is iterative: a document may nest 100 000 levels deep.
namespace velmora::openplatform {

struct XmlAttribute {
    std::string name;
    std::string value;

    bool operator==(const XmlAttribute&) const = default;
};

struct XmlNode {
    std::string name;
    std::string text;  // the text right after the start tag; "" when blank
    std::vector<XmlAttribute> attributes;
    std::vector<int> children;  // node numbers, document order
    int parent = 0;             // 0 for a top-level element
    int number = 0;

    bool operator==(const XmlNode&) const = default;
};

class XmlTree {
public:
    // Node number 0 stands for the root in every operation that takes one.
    std::string ToText() const;
    void WriteNode(int number, std::string& out) const;

    bool Load(std::string_view bytes, bool forceConvert = false, bool quoteAware = false);
    void Clear();

    // -1: no such node (or released); 0: the root; 1: any other node.
    int CheckNode(int number) const;
    bool GetNode(int number, XmlNode& out) const;
    int RemoveNode(int number);
    int ReleaseSubtree(int number);
    bool UpdateNode(int number, const std::optional<std::string>& name = std::nullopt,
                    const std::optional<std::string>& text = std::nullopt,
                    const std::optional<std::vector<XmlAttribute>>& attributes = std::nullopt,
                    std::optional<int> moveOffset = std::nullopt);
    int CreateNode(std::optional<int> parent = std::nullopt);

    int FindNumber(std::string_view path) const;
    std::string PathOf(int number) const;
    bool FindNode(std::string_view path, XmlNode& out) const;
    // operation: "+" append, "-" remove by name, "%" set values, ">" write the
    // list into attributeText, "<" replace the list.
    static void EditAttributeList(std::vector<XmlAttribute>& list, std::string_view operation,
                                  std::string& attributeText);
    int ResolveStep(int current, std::string_view step) const;
    std::string NodeName(int number) const;

    // Returns the number of sections, or -1 for a section without "]]>".
    int ExtractCdata(std::string& bytes);
    // memoryLimit: the bytes the tables may take (0: a constant times the
    // document's size); past it, or past a million elements, Parse fails.
    bool Parse(std::string_view bytes, bool quoteAware = false, std::size_t memoryLimit = 0);
    static void SplitOutsideQuotes(std::string_view bytes, char separator,
                                   std::vector<std::string>& out);
    static bool ParseEndTag(std::string_view piece, std::string& name);
    // `gt` is the 1-based position of the tag's last ">" in the piece.
    bool ParseStartTag(std::string_view piece, std::size_t gt, XmlNode& out, bool open,
                       std::size_t maxAttributes = SIZE_MAX) const;
    static std::string MakeMarker(std::string_view document, int length = 5);
    std::string RestoreCdata(std::string_view text) const;
    static bool ConvertEncoding(std::string& bytes, bool force);
    int NodeCount() const { return static_cast<int>(nodes_.size()); }

    const std::vector<XmlNode>& Nodes() const { return nodes_; }
    const std::vector<std::string>& CdataSections() const { return cdataSections_; }
    const std::string& CdataMarker() const { return cdataMarker_; }
    int Root() const { return root_; }
    const std::deque<int>& Released() const { return released_; }

    bool operator==(const XmlTree&) const = default;

private:
    // Resolves a path to a node number without copying any node.
    int Resolve(std::string_view path) const;
    const XmlNode* Lookup(int number) const;
    void Release(int number);
    void FreeStorage();

    std::vector<XmlNode> nodes_;
    std::vector<std::string> cdataSections_;
    std::string cdataMarker_;
    int root_ = 0;
    std::deque<int> released_;
    std::vector<char> isReleased_;  // by node number - 1, so CheckNode stays O(1)
};

}  // namespace velmora::openplatform
