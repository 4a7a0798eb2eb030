#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::copyjob {

// The picture addresses of a description replaced one after another, each
// step replacing every occurrence of its address (ignoring case, left to
// right without overlap, never starting inside a two-byte character), like
// platform::Replace(text, find, with, true), without scanning the whole
// text per step: a description with 20 000 pictures would otherwise be
// scanned 20 000 times.
//
// The steps work on the description as it came: text put in by an earlier
// step is never matched again, and a removal does not join the text on its
// two sides into a new address. A seller's address is rewritten where it
// was written, never inside a reference to a stored file, and the cost of
// a step depends on the places its address occurs, not on what the
// addresses hold.
class DescriptionRewrite {
public:
    // `finds` are the "http://" addresses the steps will replace; a find
    // not among them is matched too, a find that is no address never.
    DescriptionRewrite(std::string text, const std::vector<std::string>& finds);

    void ReplaceAll(const std::string& find, const std::string& with);
    // The text after every step so far.
    std::string Result() const;

    // The starts are ordered by at most this many bytes of the text that
    // follows them: enough for any real address, and it keeps the ordering
    // cheap on a text that repeats itself. A longer find is checked in full
    // at each start of its range.
    static constexpr std::size_t kKeyBytes = 2048;

private:
    struct Claim {
        std::size_t end;
        std::size_t with;  // index into withs_
    };

    std::vector<std::size_t> Occurrences(const std::string& foldedFind);
    std::size_t NextLive(std::size_t rank);
    void Kill(std::size_t from, std::size_t to);

    std::string text_;                  // the original text
    std::string folded_;                // text_ with ASCII letters folded
    std::vector<std::size_t> starts_;   // positions of "http://", ascending
    std::vector<std::size_t> order_;    // indexes of starts_ by the folded text that follows
    std::vector<std::size_t> rankOf_;   // index of starts_ -> place in order_
    std::vector<std::size_t> live_;     // places in order_: next one not yet claimed
    std::size_t keyBytes_ = 0;          // bytes order_ is sorted by
    std::map<std::size_t, Claim> claims_;  // replaced stretches of the original text
    std::vector<std::string> withs_;
};

}  // namespace velmora::copyjob
