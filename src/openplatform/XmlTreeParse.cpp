#include "openplatform/XmlTree.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <random>

#include "openplatform/XmlMarkup.h"
#include "platform/Gbk.h"
#include "platform/Text.h"

// Reading a document into the node table: encoding, CDATA sections set
// aside behind a marker, and the tag-by-tag parse.
namespace velmora::openplatform {

using markup::AsText;
using markup::IsAllBlank;
using markup::IsBlankByte;
using markup::JoinEquals;
using markup::kCdataClose;
using markup::kCdataOpen;
using markup::ReadNumber;
using markup::SplitQuoted;
using markup::TextView;
using markup::WithoutQuotes;

namespace {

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

// The text up to its first zero byte, from UTF-8 to code page 936. The C1
// control characters (U+0080 to U+009F) have no GBK form and no use in an
// answer's texts: they are left out rather than shown as "?".
std::string ConvertCodePage(std::string_view utf8) {
    std::string_view text = TextView(utf8);
    std::string withoutC1;
    std::size_t copied = 0;
    for (std::size_t i = 0; i + 1 < text.size(); ++i) {
        const auto next = static_cast<unsigned char>(text[i + 1]);
        if (text[i] != '\xC2' || next < 0x80 || next > 0x9F) continue;
        withoutC1.append(text.substr(copied, i - copied));
        copied = i + 2;
        ++i;
    }
    if (copied == 0) return platform::Utf8ToGbk(text);
    withoutC1.append(text.substr(copied));
    return platform::Utf8ToGbk(withoutC1);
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

bool XmlTree::ConvertEncoding(std::string& bytes, bool force) {
    if (!NeedsConversion(TextView(bytes), force)) return false;
    bytes = ConvertCodePage(bytes);
    return true;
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

namespace {

// Where the next tag starts: the next "<", or with `quoteAware` the next one
// outside double quotes (`insideQuotes` carries the state from piece to piece).
std::size_t NextTagStart(std::string_view bytes, std::size_t pos, bool quoteAware,
                         bool& insideQuotes) {
    if (!quoteAware) return bytes.find('<', pos);
    for (std::size_t i = pos; i < bytes.size(); ++i) {
        if (bytes[i] == '"') {
            insideQuotes = !insideQuotes;
        } else if (bytes[i] == '<' && !insideQuotes) {
            return i;
        }
    }
    return std::string_view::npos;
}

}  // namespace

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
        const std::size_t cut = NextTagStart(bytes, pos, quoteAware, insideQuotes);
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
                // Blanks between child elements are layout, not text.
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

}  // namespace velmora::openplatform
