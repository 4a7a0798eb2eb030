#pragma once

#include <string>
#include <string_view>
#include <vector>

// A search pattern of literal pieces joined by lazy gaps, as the listing
// layouts are written: "<a title=\"(.*?)\"  href=\".*?id=(.*?)\" ...". A gap is
// ".*?" (skipped) or "(.*?)" (captured); a piece may hold one "\s*" between
// two literal parts. ASCII letters match either case and gaps cross line
// breaks.
//
// For such patterns a backtracking engine's leftmost, shortest-gap match is
// the chain of earliest occurrences of each piece, and when that chain breaks
// no later start can match either. So the search below finds exactly the
// matches Boost.Regex (perl | icase | mod_s) finds, in time linear in the
// text, where the engine backtracks over the rest of the page for every
// opening piece that never closes.
namespace velmora::intake {

class LazyPattern {
public:
    explicit LazyPattern(std::string_view pattern);

    // False when the pattern uses anything beyond the pieces and gaps above.
    bool Valid() const { return valid_; }

    // Every match from left to right without overlap, each as its captured
    // texts in pattern order.
    std::vector<std::vector<std::string>> FindAll(std::string_view text) const;

private:
    struct Literal {
        std::string bytes;        // ASCII letters in lower case
        std::vector<int> border;  // for a linear search
    };
    struct Piece {
        Literal head;
        bool spaces = false;  // "\s*" and a second literal follow head
        Literal tail;
        bool capturedBefore = false;  // the gap in front is "(.*?)"
    };
    struct Span {
        std::size_t begin;
        std::size_t end;
    };

    static Literal MakeLiteral(std::string bytes);
    // The first occurrence of the literal at or after `from`, or npos.
    static std::size_t Find(const Literal& literal, std::string_view text, std::size_t from);
    // The earliest occurrence of the piece starting at or after `from`.
    static bool FindPiece(const Piece& piece, std::string_view text, std::size_t from, Span& out);

    std::vector<Piece> pieces_;
    bool valid_ = false;
};

}  // namespace velmora::intake
