#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace velmora::openplatform {

// One regular expression and the matches of its last search, with the
// meanings the item worker relies on: Unicode characters (a Chinese character
// is one character, "\u4e00" escapes work), ignore case, multiline and global
// on by default, "." never matching a line feed, matches found left to right
// without overlap, groups counted from 1. Texts go in and come out as GBK.
//
// Copies share the compiled expression and the last matches; Create and
// Execute on one object replace its own references and leave the copies'.
// One object is meant for one thread; separate objects (copies included) may
// be used on separate threads.
class PatternMatcher {
public:
    // Bounds the backtracking PCRE2 does from any one starting position, so a
    // hostile description cannot hold a worker (JIT honours this limit, not
    // the depth or heap limits). A search that hits it ends there with the
    // matches found so far; see LimitReached. Set explicitly rather than
    // taken from however the system's PCRE2 was built.
    static constexpr std::uint32_t kMatchLimit = 10'000'000;

    PatternMatcher() = default;

    // Drops the old expression and matches and compiles `pattern`. False for
    // a pattern that does not compile; the object is then empty.
    bool Create(std::string_view pattern, bool ignoreCase = true, bool multiline = true,
                bool global = true);
    // The pattern as given to Create; "" when empty.
    std::string GetPattern() const;

    // Every match (the first only without global) replaced by `replacement`,
    // in which "$1".."$99", "$&", "$`", "$'" and "$$" stand for a group, the
    // match, the text before it, the text after it and one "$". An empty
    // object gives the subject unchanged.
    std::string Replace(std::string_view subject, std::string_view replacement) const;

    // Searches `subject` and keeps its matches; returns their number (0 on an
    // empty object).
    int Execute(std::string_view subject);
    int MatchCount() const;
    // Match n from 1; "" outside 1..MatchCount().
    std::string MatchText(int n) const;
    // Group k of match n, both from 1; "" for a group that took no part in
    // the match and for numbers outside the matches or groups.
    std::string SubMatch(int n, int k) const;
    // The number of groups of the pattern when the last Execute found a
    // match, otherwise 0.
    int SubMatchCount() const;
    // True when the last Execute ended early, at kMatchLimit or because the
    // engine ran out of match stack, so the subject's rest was not searched.
    bool LimitReached() const;

private:
    struct Engine;
    struct Matches;
    std::shared_ptr<const Engine> engine_;
    std::shared_ptr<const Matches> matches_;
    int matchCount_ = 0;
};

}  // namespace velmora::openplatform
