#include "intake/LazyPattern.h"

#include <algorithm>
#include <cstring>

namespace velmora::intake {
namespace {

char Fold(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// "\s" of the C locale.
bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool AllSpaces(std::string_view s) {
    return std::all_of(s.begin(), s.end(), IsSpace);
}

constexpr std::string_view kCapturedGap = "(.*?)";
constexpr std::string_view kGap = ".*?";
constexpr std::string_view kSpaces = "\\s*";
constexpr std::string_view kSpecial = "\\.()[]{}*+?|^$";

}  // namespace

LazyPattern::Literal LazyPattern::MakeLiteral(std::string bytes) {
    Literal literal;
    for (char& c : bytes) c = Fold(c);
    literal.bytes = std::move(bytes);
    // Knuth–Morris–Pratt border table: no byte of the text is read twice.
    const std::string& p = literal.bytes;
    literal.border.assign(p.size() + 1, 0);
    literal.border[0] = -1;
    int k = -1;
    for (std::size_t i = 0; i < p.size(); ++i) {
        while (k >= 0 && p[static_cast<std::size_t>(k)] != p[i])
            k = literal.border[static_cast<std::size_t>(k)];
        ++k;
        literal.border[i + 1] = k;
    }
    return literal;
}

LazyPattern::LazyPattern(std::string_view pattern) {
    std::string current;
    Piece piece;
    bool inTail = false;
    bool capturedNext = false;
    auto closePiece = [&] {
        if (current.empty() || (inTail && IsSpace(current[0]))) return false;
        if (inTail) {
            piece.tail = MakeLiteral(std::move(current));
        } else {
            piece.head = MakeLiteral(std::move(current));
        }
        current.clear();
        pieces_.push_back(std::move(piece));
        piece = Piece{};
        piece.capturedBefore = capturedNext;
        inTail = false;
        return true;
    };
    std::size_t i = 0;
    while (i < pattern.size()) {
        const std::string_view rest = pattern.substr(i);
        if (rest.starts_with(kCapturedGap) || rest.starts_with(kGap)) {
            const bool captured = rest.starts_with(kCapturedGap);
            capturedNext = captured;
            if (!closePiece()) return;
            i += captured ? kCapturedGap.size() : kGap.size();
        } else if (rest.starts_with(kSpaces)) {
            // "\s*" runs greedily and cannot give back when the next literal
            // starts with a non-blank byte, so the piece stays deterministic.
            if (inTail || current.empty()) return;
            piece.head = MakeLiteral(std::move(current));
            current.clear();
            piece.spaces = true;
            inTail = true;
            i += kSpaces.size();
        } else if (kSpecial.find(pattern[i]) != std::string_view::npos) {
            return;
        } else {
            current += pattern[i++];
        }
    }
    // The pattern must start and end with a piece (closePiece refuses an
    // empty one).
    if (!closePiece()) return;
    valid_ = true;
}

std::size_t LazyPattern::Find(const Literal& literal, std::string_view text, std::size_t from) {
    const std::string& p = literal.bytes;
    if (p.empty()) return from <= text.size() ? from : std::string_view::npos;
    int k = 0;
    for (std::size_t i = from; i < text.size(); ++i) {
        const char c = Fold(text[i]);
        while (k >= 0 && p[static_cast<std::size_t>(k)] != c)
            k = literal.border[static_cast<std::size_t>(k)];
        ++k;
        if (static_cast<std::size_t>(k) == p.size()) return i + 1 - p.size();
    }
    return std::string_view::npos;
}

bool LazyPattern::FindPiece(const Piece& piece, std::string_view text, std::size_t from,
                            Span& out) {
    const bool headAllSpaces = AllSpaces(piece.head.bytes);
    for (std::size_t at = from;;) {
        const std::size_t begin = Find(piece.head, text, at);
        if (begin == std::string_view::npos) return false;
        std::size_t end = begin + piece.head.bytes.size();
        if (!piece.spaces) {
            out = {begin, end};
            return true;
        }
        while (end < text.size() && IsSpace(text[end])) ++end;
        const std::string& tail = piece.tail.bytes;
        if (text.size() - end >= tail.size() &&
            std::equal(tail.begin(), tail.end(), text.begin() + static_cast<std::ptrdiff_t>(end),
                       [](char p, char t) { return p == Fold(t); })) {
            out = {begin, end + tail.size()};
            return true;
        }
        // A head of blanks that starts inside this run of blanks ends the run
        // at the same byte and fails the same way: go on behind it.
        at = headAllSpaces ? std::max(end, begin + 1) : begin + 1;
    }
}

std::vector<std::vector<std::string>> LazyPattern::FindAll(std::string_view text) const {
    std::vector<std::vector<std::string>> matches;
    if (!valid_) return matches;
    Span span{};
    std::size_t position = 0;
    while (FindPiece(pieces_.front(), text, position, span)) {
        std::vector<std::string> captures;
        std::size_t cursor = span.end;
        for (std::size_t i = 1; i < pieces_.size(); ++i) {
            // When a piece is missing here, it is missing behind any later
            // start too: no further match on this text.
            if (!FindPiece(pieces_[i], text, cursor, span)) return matches;
            if (pieces_[i].capturedBefore)
                captures.emplace_back(text.substr(cursor, span.begin - cursor));
            cursor = span.end;
        }
        matches.push_back(std::move(captures));
        position = cursor;
    }
    return matches;
}

}  // namespace velmora::intake
