#include "openplatform/XmlTree.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstring>
#include <random>

#include "platform/Gbk.h"
#include "platform/Text.h"

namespace velmora::openplatform {
namespace {

constexpr std::string_view kCdataOpen = "<![CDATA[";
constexpr std::string_view kCdataClose = "]]>";
constexpr std::string_view kDeclaration = "<?xml version=\"1.0\" encoding=\"gb2312\"?>";

bool IsBlankByte(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// True when StripBlanks would leave nothing.
bool IsAllBlank(std::string_view bytes) {
    return std::all_of(bytes.begin(), bytes.end(), IsBlankByte);
}

// True when StripBlanks would leave exactly "/".
bool IsSlashOnly(std::string_view bytes) {
    int slashes = 0;
    for (char c : bytes) {
        if (c == '/') {
            ++slashes;
        } else if (!IsBlankByte(c)) {
            return false;
        }
    }
    return slashes == 1;
}

// Texts end at their first zero byte; raw bytes become text through here.
std::string_view TextView(std::string_view bytes) {
    return bytes.substr(0, std::min(bytes.find('\0'), bytes.size()));
}
std::string AsText(std::string_view bytes) {
    return std::string(TextView(bytes));
}

std::string WithoutQuotes(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (char c : bytes)
        if (c != '"') out += c;
    return out;
}

// A non-empty run of decimal digits that fits an int; nullopt otherwise, so
// that "@", "@x" and "@99999999999" never name an element by accident.
std::optional<int> ReadNumber(std::string_view digits) {
    if (digits.empty()) return std::nullopt;
    long long value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
        if (value > INT_MAX) return std::nullopt;
    }
    return static_cast<int>(value);
}

// Removes the runs of `blank` that stand directly before (or after) an "=".
// One pass equals replacing "<blank>=" (or "=<blank>") by "=" until none is
// left.
std::string DropBlanksBeside(std::string_view s, char blank, bool before) {
    std::string out;
    out.reserve(s.size());
    std::size_t i = 0;
    while (i < s.size()) {
        if (before && s[i] == blank) {
            std::size_t j = i;
            while (j < s.size() && s[j] == blank) ++j;
            if (j == s.size() || s[j] != '=') out.append(s.substr(i, j - i));
            i = j;
            continue;
        }
        out += s[i];
        if (!before && s[i] == '=') {
            ++i;
            while (i < s.size() && s[i] == blank) ++i;
            continue;
        }
        ++i;
    }
    return out;
}

// Joins "name = value" into "name=value": blanks of each kind beside "=" go,
// one kind after the other, quoted values included.
std::string JoinEquals(std::string_view tag) {
    std::string out(tag);
    if (out.find('=') == std::string::npos) return out;
    static constexpr char kBlanks[] = {' ', '\t', '\r', '\n'};
    for (bool before : {true, false}) {
        for (char blank : kBlanks) {
            const char pair[2] = {before ? blank : '=', before ? '=' : blank};
            if (out.find(std::string_view(pair, 2)) != std::string::npos)
                out = DropBlanksBeside(out, blank, before);
        }
    }
    return out;
}

// Cuts at every `separator` outside double quotes; the rest behind the last
// cut is always the last part.
void SplitQuoted(std::string_view bytes, char separator, std::vector<std::string_view>& out) {
    out.clear();
    bool inside = false;
    std::size_t start = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] == '"') {
            inside = !inside;
        } else if (bytes[i] == separator && !inside) {
            out.push_back(bytes.substr(start, i - start));
            start = i + 1;
        }
    }
    out.push_back(bytes.substr(start));
}

// Attribute text for EditAttributeList: name=value pairs separated by blanks,
// read like the attributes of a start tag. A bare word is a name with an
// empty value, so that "-" can take a plain list of names.
std::vector<XmlAttribute> ParseAttributeText(std::string_view text) {
    std::string joined = JoinEquals(text);
    for (char& c : joined)
        if (IsBlankByte(c)) c = ' ';
    std::vector<std::string_view> parts;
    SplitQuoted(joined, ' ', parts);
    std::vector<XmlAttribute> pairs;
    for (std::string_view part : parts) {
        if (part.empty()) continue;
        std::size_t eq = part.find('=');
        if (eq == std::string_view::npos) {
            pairs.push_back({AsText(part), ""});
        } else {
            pairs.push_back(
                {AsText(part.substr(0, eq)), AsText(WithoutQuotes(part.substr(eq + 1)))});
        }
    }
    return pairs;
}

// The text up to its first zero byte, from UTF-8 to code page 936.
std::string ConvertCodePage(std::string_view utf8) {
    return platform::Utf8ToGbk(TextView(utf8));
}

// The declared encoding: from behind the first "encoding" (any case) up to the
// next "?>", without "=" and double quotes, blanks trimmed, lower case.
bool NeedsConversion(std::string_view text, bool force) {
    int p = platform::Find(text, "encoding", 1, true);
    int s = p + 8;
    int e = platform::Find(text, "?>", s);
    std::string value;
    if (e - s > 0) value = platform::Mid(text, s, e - s);
    std::string cleaned;
    for (char c : value)
        if (c != '=' && c != '"') cleaned += c;
    std::size_t first = 0;
    std::size_t last = cleaned.size();
    while (first < last && IsBlankByte(cleaned[first])) ++first;
    while (last > first && IsBlankByte(cleaned[last - 1])) --last;
    std::string declared =
        platform::AsciiLower(std::string_view(cleaned).substr(first, last - first));
    if (declared == "gb2312") return false;
    return declared == "utf-8" || force;
}

std::string MarkerToken(const std::string& marker, int n) {
    return marker + "," + std::to_string(n) + ".";
}

// "@" followed by capitals that cannot occur in the document: one capital
// more than the longest run of capitals behind any "@" in it.
std::string FallbackMarker(std::string_view document) {
    std::size_t longest = 0;
    for (std::size_t at = document.find('@'); at != std::string_view::npos;
         at = document.find('@', at + 1)) {
        std::size_t run = 0;
        while (at + 1 + run < document.size() && document[at + 1 + run] >= 'A' &&
               document[at + 1 + run] <= 'Z')
            ++run;
        longest = std::max(longest, run);
    }
    return "@" + std::string(std::max<std::size_t>(longest + 1, 5), 'A');
}

// What the tables of one load may cost: a fixed constant times the answer,
// with a floor so that small documents with deep nesting still load. A
// hostile answer of millions of unclosed or tiny elements fails here instead
// of growing a worker to gigabytes. No real gateway answer comes near either
// limit: they hold a few hundred elements.
constexpr std::size_t kMemoryFactor = 6;
constexpr std::size_t kMemoryFloor = std::size_t{40} << 20;
constexpr std::size_t kMaxNodes = 1'000'000;
// Heap bookkeeping of one allocation, roughly what glibc's malloc adds.
constexpr std::size_t kAllocationOverhead = 16;

std::size_t StringHeap(const std::string& s) {
    static const std::size_t inlineCapacity = std::string().capacity();
    return s.capacity() > inlineCapacity ? s.capacity() + 1 + kAllocationOverhead : 0;
}

template <typename T>
std::size_t VectorHeap(const std::vector<T>& v) {
    return v.capacity() == 0 ? 0 : v.capacity() * sizeof(T) + kAllocationOverhead;
}

std::size_t NodeHeap(const XmlNode& node) {
    std::size_t bytes = StringHeap(node.name) + StringHeap(node.text) +
                        VectorHeap(node.attributes) + VectorHeap(node.children);
    for (const XmlAttribute& a : node.attributes) bytes += StringHeap(a.name) + StringHeap(a.value);
    return bytes;
}

// Counts the bytes a load holds and refuses what would pass its limit.
class MemoryBudget {
public:
    explicit MemoryBudget(std::size_t limit) : limit_(limit) {}
    bool Take(std::size_t bytes) {
        if (bytes > limit_ - used_) return false;
        used_ += bytes;
        return true;
    }
    void Give(std::size_t bytes) { used_ -= std::min(bytes, used_); }
    std::size_t Left() const { return limit_ - used_; }

private:
    std::size_t limit_;
    std::size_t used_ = 0;
};

// Makes room for one more entry, doubling as std::vector would, but only when
// the new block fits the budget beside the old one (both live while moving).
template <typename T>
bool RoomForOne(std::vector<T>& v, MemoryBudget& budget) {
    if (v.size() < v.capacity()) return true;
    const std::size_t before = VectorHeap(v);
    const std::size_t capacity = std::max<std::size_t>(4, v.capacity() * 2);
    if (!budget.Take(capacity * sizeof(T) + kAllocationOverhead)) return false;
    v.reserve(capacity);
    budget.Give(before);
    return true;
}

}  // namespace

std::string XmlTree::ToText() const {
    std::string out;
    WriteNode(0, out);
    return out;
}

void XmlTree::WriteNode(int number, std::string& out) const {
    int start = number;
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

bool XmlTree::Load(std::string_view bytes, bool forceConvert, bool quoteAware) {
    Clear();
    const std::size_t limit = std::max(kMemoryFactor * bytes.size(), kMemoryFloor);
    // The answer is read through a view; a working copy is made only when
    // the encoding or CDATA step has to change it.
    std::string work;
    std::string_view doc = bytes;
    if (NeedsConversion(TextView(bytes), forceConvert)) {
        work = ConvertCodePage(bytes);
        doc = work;
    }
    if (doc.find(kCdataOpen) != std::string_view::npos) {
        if (doc.data() == bytes.data()) work.assign(bytes);
        if (ExtractCdata(work) < 0) {
            Clear();
            return false;
        }
        doc = work;
    } else {
        cdataMarker_ = MakeMarker(doc);
        if (cdataMarker_.empty()) cdataMarker_ = FallbackMarker(doc);
    }
    // The working copy and the CDATA sections stay alive while the tables
    // are built, so they count against the same limit.
    std::size_t held = StringHeap(work) + VectorHeap(cdataSections_);
    for (const std::string& section : cdataSections_) held += StringHeap(section);
    if (held >= limit || !Parse(doc, quoteAware, limit - held)) {
        FreeStorage();
        return false;
    }
    return true;
}

void XmlTree::FreeStorage() {
    // A failed load may have grown the tables far beyond any real answer;
    // hand that memory back instead of keeping it for the next load.
    *this = XmlTree();
}

void XmlTree::Clear() {
    nodes_.clear();
    cdataSections_.clear();
    cdataMarker_.clear();
    root_ = 0;
    released_.clear();
    isReleased_.clear();
}

int XmlTree::CheckNode(int number) const {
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
    int count = static_cast<int>(nodes_[number - 1].children.size());
    // Pre-order with an explicit stack: the node, then each child's subtree
    // in order.
    std::vector<int> stack{number};
    while (!stack.empty()) {
        int n = stack.back();
        stack.pop_back();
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

void XmlTree::EditAttributeList(std::vector<XmlAttribute>& list, std::string_view operation,
                                std::string& attributeText) {
    if (operation == ">") {
        attributeText.clear();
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

int XmlTree::ExtractCdata(std::string& bytes) {
    std::string marker = MakeMarker(bytes);
    if (marker.empty()) marker = FallbackMarker(bytes);
    cdataSections_.clear();
    cdataMarker_ = marker;
    std::size_t a = bytes.find(kCdataOpen);
    if (a == std::string::npos) return 0;
    // The rewritten document is built in one pass. Each replacement holds no
    // "<", so searching on behind the section's "]]>" finds what a search
    // from just behind its "<" in the rewritten text would find.
    std::size_t sections = 0;
    for (std::size_t at = a; at != std::string::npos; at = bytes.find(kCdataOpen, at + 1))
        ++sections;
    cdataSections_.reserve(sections);
    std::string out;
    out.reserve(bytes.size());
    std::size_t copied = 0;
    int n = 0;
    while (a != std::string::npos) {
        std::size_t z = bytes.find(kCdataClose, a + 1);
        if (z == std::string::npos) {
            // Taking the rest of the document as content would swallow the
            // end tags behind it; the caller fails the load instead.
            cdataSections_.clear();
            return -1;
        }
        ++n;
        cdataSections_.push_back(bytes.substr(a + kCdataOpen.size(), z - a - kCdataOpen.size()));
        out.append(bytes, copied, a - copied);
        out += MarkerToken(marker, n);
        copied = z + kCdataClose.size();
        a = bytes.find(kCdataOpen, copied);
    }
    out.append(bytes, copied);
    bytes = std::move(out);
    return n;
}

bool XmlTree::Parse(std::string_view bytes, bool quoteAware, std::size_t memoryLimit) {
    nodes_.clear();
    released_.clear();
    isReleased_.clear();
    root_ = 0;
    MemoryBudget budget(memoryLimit != 0 ? memoryLimit
                                         : std::max(kMemoryFactor * bytes.size(), kMemoryFloor));
    // What the table kept from an earlier load is held memory too.
    if (!budget.Take(VectorHeap(nodes_))) std::vector<XmlNode>().swap(nodes_);
    std::vector<XmlNode> open;  // open elements; the bottom holder is implicit
    std::vector<int> topLevel;  // the holder's children
    int counter = 0;
    bool insideQuotes = false;
    auto fail = [this] {
        Clear();
        return false;
    };
    // The list the element that ends now joins: its parent's children, or
    // the holder's.
    auto siblings = [&]() -> std::vector<int>& {
        return open.empty() ? topLevel : open.back().children;
    };
    auto adopt = [&](XmlNode&& node) {
        if (!RoomForOne(siblings(), budget) || !RoomForOne(nodes_, budget)) return false;
        node.number = ++counter;
        siblings().push_back(counter);
        nodes_.push_back(std::move(node));
        return true;
    };
    std::size_t pos = 0;
    for (;;) {
        std::size_t cut;
        if (!quoteAware) {
            cut = bytes.find('<', pos);
        } else {
            cut = std::string_view::npos;
            for (std::size_t i = pos; i < bytes.size(); ++i) {
                if (bytes[i] == '"') {
                    insideQuotes = !insideQuotes;
                } else if (bytes[i] == '<' && !insideQuotes) {
                    cut = i;
                    break;
                }
            }
        }
        std::string_view piece =
            bytes.substr(pos, cut == std::string_view::npos ? bytes.npos : cut - pos);
        if (!piece.empty() && piece[0] != '?' && piece[0] != '!' && !IsAllBlank(piece)) {
            const void* last = ::memrchr(piece.data(), '>', piece.size());
            if (!last) return fail();
            const std::size_t gt =
                static_cast<std::size_t>(static_cast<const char*>(last) - piece.data());
            bool slashBefore = gt >= 1 && piece[gt - 1] == '/';
            if (piece[0] == '/') {
                if (slashBefore) return fail();
                std::string name;
                ParseEndTag(piece, name);
                if (open.empty() || name != open.back().name) return fail();
                XmlNode node = std::move(open.back());
                open.pop_back();
                for (int child : node.children) nodes_[child - 1].parent = counter + 1;
                if (IsAllBlank(node.text)) {
                    budget.Give(StringHeap(node.text));
                    std::string().swap(node.text);
                }
                if (!adopt(std::move(node))) return fail();
            } else {
                // Each attribute costs an entry in the list, whose old and
                // new blocks live side by side while it grows; the bound
                // keeps a tag of a million "a=b" pairs from outgrowing the
                // budget before it is counted.
                const std::size_t maxAttributes = budget.Left() / (3 * sizeof(XmlAttribute));
                XmlNode node;
                if (!ParseStartTag(piece, gt + 1, node, !slashBefore, maxAttributes) ||
                    nodes_.size() + open.size() >= kMaxNodes || !budget.Take(NodeHeap(node)))
                    return fail();
                if (slashBefore) {
                    if (!adopt(std::move(node))) return fail();
                } else {
                    if (!RoomForOne(open, budget)) return fail();
                    open.push_back(std::move(node));
                }
            }
        }
        if (cut == std::string_view::npos) break;
        pos = cut + 1;
    }
    // Elements still open are dropped; the last element completed is the root.
    isReleased_.assign(nodes_.size(), 0);
    root_ = counter;
    return true;
}

void XmlTree::SplitOutsideQuotes(std::string_view bytes, char separator,
                                 std::vector<std::string>& out) {
    std::vector<std::string_view> parts;
    SplitQuoted(bytes, separator, parts);
    out.assign(parts.begin(), parts.end());
}

bool XmlTree::ParseEndTag(std::string_view piece, std::string& name) {
    name.clear();
    for (char c : piece)
        if (!IsBlankByte(c) && c != '/' && c != '>') name += c;
    name = AsText(name);
    return true;
}

bool XmlTree::ParseStartTag(std::string_view piece, std::size_t gt, XmlNode& out, bool open,
                            std::size_t maxAttributes) const {
    out = XmlNode{};
    std::string tag = JoinEquals(piece.substr(0, gt - 1));
    // A final "/" closes the element; it is no part of the last word.
    std::string_view words = tag;
    if (!words.empty() && words.back() == '/') words.remove_suffix(1);
    // The words are visited in place: a tag of millions of blanks must not
    // become a list of millions of pieces.
    bool first = true;
    bool nameSkipped = false;
    bool inside = false;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= words.size(); ++i) {
        if (i < words.size()) {
            if (words[i] == '"') inside = !inside;
            if (words[i] != ' ' || inside) continue;
        }
        const std::string_view part = words.substr(start, i - start);
        start = i + 1;
        if (first) {
            out.name = AsText(part);
            first = false;
        }
        if (IsAllBlank(part) || IsSlashOnly(part)) continue;
        if (!nameSkipped) {
            nameSkipped = true;
            continue;
        }
        std::size_t eq = part.find('=');
        if (eq == std::string_view::npos || out.attributes.size() >= maxAttributes) return false;
        // Doubling, but never past the bound: the list stays within what the
        // caller can afford.
        if (out.attributes.size() == out.attributes.capacity())
            out.attributes.reserve(
                std::min(std::max<std::size_t>(4, 2 * out.attributes.capacity()), maxAttributes));
        out.attributes.push_back(
            {AsText(part.substr(0, eq)), AsText(WithoutQuotes(part.substr(eq + 1)))});
    }
    if (open) out.text = RestoreCdata(piece.substr(gt));
    return true;
}

std::string XmlTree::MakeMarker(std::string_view document, int length) {
    // Each thread draws from its own generator: documents belong to worker
    // threads and must not share state.
    thread_local std::mt19937 generator;
    generator.seed(static_cast<std::mt19937::result_type>(
        std::chrono::high_resolution_clock::now().time_since_epoch().count()));
    std::uniform_int_distribution<int> letter(0, 25);
    std::string candidate(static_cast<std::size_t>(std::max(length, 0)) + 1, '@');
    for (int attempt = 0; attempt < 100; ++attempt) {
        for (std::size_t i = 1; i < candidate.size(); ++i)
            candidate[i] = static_cast<char>('A' + letter(generator));
        if (document.find(candidate) == std::string_view::npos) return candidate;
    }
    return "";
}

std::string XmlTree::RestoreCdata(std::string_view text) const {
    if (cdataSections_.empty() || cdataMarker_.empty()) return AsText(text);
    std::size_t a = text.find(cdataMarker_);
    if (a == std::string_view::npos) return AsText(text);
    std::size_t b = text.find('.', a);
    std::size_t digits = a + cdataMarker_.size() + 1;  // behind the marker and its ","
    if (b == std::string_view::npos || b < digits) return AsText(text);
    std::optional<int> n = ReadNumber(text.substr(digits, b - digits));
    if (!n || *n < 1 || static_cast<std::size_t>(*n) > cdataSections_.size()) return AsText(text);
    return AsText(cdataSections_[static_cast<std::size_t>(*n) - 1]);
}

bool XmlTree::ConvertEncoding(std::string& bytes, bool force) {
    if (!NeedsConversion(TextView(bytes), force)) return false;
    bytes = ConvertCodePage(bytes);
    return true;
}

}  // namespace velmora::openplatform
