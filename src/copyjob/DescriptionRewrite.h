#pragma once

#include <array>
#include <cstddef>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::copyjob {

// The picture addresses of a description replaced one after another, each
// step giving exactly what platform::Replace(text, find, with, true) gives
// on the text of the step before, without scanning the whole text per step:
// a description with 20 000 pictures would otherwise be scanned 20 000
// times. The finds are the "http://" addresses of one description pass,
// known before the first step.
//
// The quick way holds while no step can make a new match appear (each new
// text starts "file:" and holds no "http://" part, a removal never joins
// text into another address); a step that could falls back to replacing in
// the whole text, from then on.
class DescriptionRewrite {
public:
    DescriptionRewrite(std::string text, const std::vector<std::string>& finds);

    void ReplaceAll(const std::string& find, const std::string& with);
    // The text after every step so far.
    std::string Result() const;
    // False once it fell back to whole-text replacing (for tests).
    bool Quick() const { return quick_; }

private:
    struct Claim {
        std::size_t end;
        std::size_t with;  // index into withs_
    };

    bool QuickStepPossible(const std::string& foldedFind, const std::string& with) const;
    std::vector<std::size_t> Occurrences(const std::string& foldedFind);
    bool RemovalIsSafe(std::size_t at, std::size_t len, const std::vector<std::size_t>& same) const;
    std::size_t NextLive(std::size_t rank);
    void Kill(std::size_t from, std::size_t to);
    void FallBack();

    std::string text_;  // the original text while quick, else the current one
    bool quick_ = true;
    std::string folded_;                // text_ with ASCII letters folded
    std::vector<std::size_t> starts_;   // positions of "http://", ascending
    std::vector<std::size_t> order_;    // indexes of starts_ by the folded text that follows
    std::vector<std::size_t> rankOf_;   // index of starts_ -> place in order_
    std::vector<std::size_t> live_;     // places in order_: next one not yet claimed
    std::size_t longest_ = 0;           // longest find
    std::set<std::string> finds_;       // folded
    std::array<bool, 256> findBytes_{};  // bytes appearing in a folded find
    std::map<std::size_t, Claim> claims_;  // replaced stretches of the original text
    std::vector<std::string> withs_;
};

}  // namespace velmora::copyjob
