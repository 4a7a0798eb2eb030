// Checks PatternMatcher, a PCRE2-based matcher used in a Create, Execute, then read-results cycle:
// Execute returns the match count and keeps the matches for MatchCount, SubMatchCount, MatchText,
// SubMatch and Replace until the next Execute or Create. Most patterns and subjects go through Gbk
// first, so the Chinese cases check that matching steps over whole GBK characters rather than
// single bytes. Create with only a pattern is case-insensitive and global, as the tag tests show.
// Other tests cover the match limit, which ends a search early but keeps the matches already
// found, and copies of a matcher used on separate threads. The define must precede pcre2.h, which
// needs the code unit width to select its 8-bit functions such as pcre2_config.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <gtest/gtest.h>
#include <pcre2.h>

#include <string>
#include <thread>
#include <vector>

#include "openplatform/PatternMatcher.h"
#include "platform/Gbk.h"

using namespace velmora::openplatform;
using velmora::platform::Gbk;
using velmora::platform::GbkToUtf8;

namespace {

// The worker's three patterns, character for character.
const char* const kImgPattern = R"re(<IMG .*?"http://(.*?)".*?>)re";
// The pattern text itself holds two quotes on each side, so only the doubled form matches; the
// single-quote row checks that.
const char* const kBackgroundPattern = R"re(background=""http://(.*?)"")re";
// The tests expect each match to be exactly one character in this range, including both ends, and
// no full-width punctuation.
const char* const kChinesePattern = R"re(([\u4e00-\u9fa5]))re";

// One table row; an empty groups list means the subject must not match at all.
struct Case {
    const char* what;
    const char* subject;              // UTF-8, converted to GBK before the search
    std::vector<const char*> groups;  // group 1 of each match, UTF-8
};

// Runs one pattern over a table the way the worker does: Create, Execute,
// MatchCount, SubMatch(i, 1).
void ExpectGroups(const char* pattern, const std::vector<Case>& cases) {
    // A fresh matcher per row keeps one row's results from leaking into the next.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PatternMatcher m;
        ASSERT_TRUE(m.Create(Gbk(pattern)));
        // Execute's return value and MatchCount must agree.
        EXPECT_EQ(m.Execute(Gbk(c.subject)), int(c.groups.size()));
        // ASSERT rather than EXPECT ends the row on a count mismatch, so the loop below does not
        // add follow-on failures.
        ASSERT_EQ(m.MatchCount(), int(c.groups.size()));
        for (std::size_t i = 0; i < c.groups.size(); ++i)
            EXPECT_EQ(m.SubMatch(int(i) + 1, 1), Gbk(c.groups[i])) << "match " << i + 1;
        // All three patterns have exactly one group, and SubMatchCount reports 0 when nothing
        // matched, so the result is 1 or 0.
        EXPECT_EQ(m.SubMatchCount(), c.groups.empty() ? 0 : 1);
        // A limit hit would cut the match list short, which these small subjects must never cause.
        EXPECT_FALSE(m.LimitReached());
    }
}

}  // namespace

TEST(PatternMatcher, ImgPattern) {
    ExpectGroups(kImgPattern,
                 {
                     {"lower-case tag",
                      R"(<p><img src="http://img01.taobaocdn.com/a/1.jpg" /></p>)",
                      {"img01.taobaocdn.com/a/1.jpg"}},
                     {"upper-case tag and scheme",
                      R"(<IMG SRC="HTTP://IMG.EXAMPLE.COM/X.JPG">)",
                      {"IMG.EXAMPLE.COM/X.JPG"}},
                     {"doubled quotes, as the worker's description has them",
                      R"(<img alt=""x"" src=""http://a.com/1.jpg"" width=""750"">)",
                      {"a.com/1.jpg"}},
                     {"two tags on one line, in document order",
                      R"(<img src="http://a.com/1.jpg"><Img src="http://b.com/2.gif">)",
                      {"a.com/1.jpg", "b.com/2.gif"}},
                     {"tag broken by a line feed is skipped, the next line's tag found",
                      "<img src=\"http://a.com/1.jpg\"\n><img src=\"http://b.com/2.jpg\">",
                      {"b.com/2.jpg"}},
                     {"line feed before the address", "<img\nsrc=\"http://a.com/1.jpg\">", {}},
                     {"a carriage return alone does not break the tag",
                      "<img src=\"http://a.com/1.jpg\"\r>",
                      {"a.com/1.jpg"}},
                     {"the first address of a tag only, matches do not overlap",
                      R"(<img src="http://a.com/1.jpg" data-src="http://a.com/2.jpg">)",
                      {"a.com/1.jpg"}},
                     {"address holding Chinese characters",
                      R"(<img src="http://a.com/连衣裙/图1.jpg">)",
                      {"a.com/连衣裙/图1.jpg"}},
                     {"https is not matched", R"(<img src="https://a.com/1.jpg">)", {}},
                     {"no tag at all", "纯文字描述", {}},
                     {"empty description", "", {}},
                 });
}

// Group 1 stops at the first quote, and the doubled closing quote must follow, so a line feed
// inside the address defeats the match.
TEST(PatternMatcher, BackgroundPattern) {
    ExpectGroups(
        kBackgroundPattern,
        {
            {"doubled quotes", R"(<td background=""http://a.com/bg.jpg"">)", {"a.com/bg.jpg"}},
            {"upper case", R"(<TD BACKGROUND=""HTTP://A.COM/BG.JPG"">)", {"A.COM/BG.JPG"}},
            {"two on one line",
             R"(<td background=""http://a/1.gif""><td background=""http://b/2.gif"">)",
             {"a/1.gif", "b/2.gif"}},
            {"single quotes are not the doubled form",
             R"(<td background="http://a.com/bg.jpg">)",
             {}},
            {"broken by a line feed", "<td background=\"\"http://a.com/\nbg.jpg\"\">", {}},
            {"Chinese characters",
             R"(<td background=""http://a.com/背景.jpg"">)",
             {"a.com/背景.jpg"}},
        });
}

// Each match is a single character, so a subject yields one match per character in the range, in
// order.
TEST(PatternMatcher, ChineseCharacterPattern) {
    ExpectGroups(kChinesePattern,
                 {
                     {"two characters among ASCII", "img.taobao.com/a连b衣.jpg", {"连", "衣"}},
                     {"ends of the range", "一x龥", {"一", "龥"}},
                     {"full-width and CJK symbols are outside the range", "，。〇ａ", {}},
                     {"ASCII only", "img01.taobaocdn.com/imgextra/i1/1.jpg", {}},
                 });
}

// The three flags are passed explicitly: with ignoreCase off, the upper-case tag pattern only
// finds upper-case tags; with global off, the search stops after the first match; with multiline
// on, "^" also matches after each line feed, so "a\nb\nb" gives 2.
TEST(PatternMatcher, Options) {
    struct OptionCase {
        const char* what;
        const char* pattern;
        bool ignoreCase, multiline, global;
        const char* subject;
        int count;
    };
    // The Greek rows show that case folding is not limited to ASCII letters, even though pattern
    // and subject are GBK bytes.
    const std::vector<OptionCase> cases = {
        {"case kept when asked", kImgPattern, false, true, true, R"(<img src="http://a/1.jpg">)",
         0},
        {"case kept still finds the same case", kImgPattern, false, true, true,
         R"(<IMG src="http://a/1.jpg">)", 1},
        {"global off finds the first only", kChinesePattern, true, true, false, "连衣裙", 1},
        {"multiline: ^ after a line feed", "^b", true, true, true, "a\nb\nb", 2},
        {"multiline off: ^ at the start only", "^b", true, false, true, "a\nb\nb", 0},
        {"dot does not take a line feed", "a.b", true, true, true, "a\nb", 0},
        {"dot takes a carriage return", "a.b", true, true, true, "a\rb", 1},
        {"dot takes one Chinese character", "^.$", true, true, true, "中", 1},
        {"ignore case folds Greek too", "σ", true, true, true, "Σ", 1},
        {"case kept for Greek", "σ", false, true, true, "Σ", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PatternMatcher m;
        ASSERT_TRUE(m.Create(Gbk(c.pattern), c.ignoreCase, c.multiline, c.global));
        EXPECT_EQ(m.Execute(Gbk(c.subject)), c.count);
    }
}

// Groups are numbered by their opening parenthesis: 1 is ((a)(b)), 2 is (a), 3 is (b), 4 is (c).
// In "xab abc" the first match starts at offset 1 and ends before the space, so group 4 is unused
// there, while the second match takes "abc".
TEST(PatternMatcher, GroupsCountFromOneByOpeningParenthesis) {
    PatternMatcher m;
    ASSERT_TRUE(m.Create("((a)(b))(c)?"));
    ASSERT_EQ(m.Execute("xab abc"), 2);
    // SubMatchCount counts the pattern's groups, not the groups that took part in a given match.
    EXPECT_EQ(m.SubMatchCount(), 4);
    EXPECT_EQ(m.MatchText(1), "ab");
    EXPECT_EQ(m.SubMatch(1, 1), "ab");
    EXPECT_EQ(m.SubMatch(1, 2), "a");
    EXPECT_EQ(m.SubMatch(1, 3), "b");
    EXPECT_EQ(m.SubMatch(1, 4), "");  // took no part
    EXPECT_EQ(m.MatchText(2), "abc");
    EXPECT_EQ(m.SubMatch(2, 4), "c");
    // Outside the matches or groups.
    EXPECT_EQ(m.MatchText(0), "");
    EXPECT_EQ(m.MatchText(3), "");
    EXPECT_EQ(m.SubMatch(3, 1), "");
    // Group 0 is not the whole match here; whole-match text comes only from MatchText.
    EXPECT_EQ(m.SubMatch(1, 0), "");
    EXPECT_EQ(m.SubMatch(1, 5), "");
}

// After an empty match the search moves on by one whole GBK character. So "x*" over "中x" gives ""
// at 0, "x" at bytes 2 to 3, and "" at the end, and never a match starting between 中's two bytes.
TEST(PatternMatcher, EmptyMatchesStepOneCharacter) {
    PatternMatcher m;
    ASSERT_TRUE(m.Create("x*"));
    // Before 中, after it (never inside its two bytes), "x", then the end.
    ASSERT_EQ(m.Execute(Gbk("中x")), 3);
    EXPECT_EQ(m.MatchText(1), "");
    EXPECT_EQ(m.MatchText(2), "x");
    EXPECT_EQ(m.MatchText(3), "");
    // Replace substitutes empty matches too, so each "" becomes "-" and the "x" becomes "-": "-",
    // 中, "-", "-".
    EXPECT_EQ(m.Replace(Gbk("中x"), "-"), Gbk("-中--"));
}

// Without Create, Execute finds nothing and Replace returns its subject unchanged.
TEST(PatternMatcher, NoMatchesAndEmptyObject) {
    PatternMatcher m;
    EXPECT_EQ(m.GetPattern(), "");
    EXPECT_EQ(m.Execute("abc"), 0);
    EXPECT_EQ(m.MatchText(1), "");
    EXPECT_EQ(m.Replace("abc", "x"), "abc");

    ASSERT_TRUE(m.Create(kImgPattern));
    EXPECT_EQ(m.Execute("no tags here"), 0);
    EXPECT_EQ(m.MatchCount(), 0);
    EXPECT_EQ(m.SubMatchCount(), 0);
    EXPECT_EQ(m.SubMatch(1, 1), "");

    // A pattern that does not compile leaves the object empty.
    EXPECT_FALSE(m.Create("(unclosed"));
    // An empty pattern shows the earlier image pattern was dropped, not kept as a fallback.
    EXPECT_EQ(m.GetPattern(), "");
    EXPECT_EQ(m.Execute("(unclosed"), 0);
}

// A second Create discards both the old pattern and the matches taken with it.
TEST(PatternMatcher, CreateAgainReplacesPatternAndMatches) {
    PatternMatcher m;
    ASSERT_TRUE(m.Create(kImgPattern));
    ASSERT_EQ(m.Execute(R"(<img src="http://a/1.jpg">)"), 1);
    ASSERT_TRUE(m.Create(Gbk(kChinesePattern)));
    EXPECT_EQ(m.GetPattern(), Gbk(kChinesePattern));
    EXPECT_EQ(m.MatchCount(), 0);
    EXPECT_EQ(m.SubMatchCount(), 0);
    EXPECT_EQ(m.SubMatch(1, 1), "");
    // The tag subject has no Chinese character, so the new pattern finds nothing in it.
    EXPECT_EQ(m.Execute(R"(<img src="http://a/1.jpg">)"), 0);
    EXPECT_EQ(m.Execute(Gbk("a裙")), 1);
}

// A copy takes the pattern and the current matches, then goes its own way.
TEST(PatternMatcher, CopySharesPatternAndMatches) {
    PatternMatcher original;
    ASSERT_TRUE(original.Create(kChinesePattern));
    ASSERT_EQ(original.Execute(Gbk("连衣")), 2);
    PatternMatcher copy = original;
    EXPECT_EQ(copy.GetPattern(), kChinesePattern);
    EXPECT_EQ(copy.MatchCount(), 2);
    EXPECT_EQ(copy.SubMatch(2, 1), Gbk("衣"));

    // Each keeps its own references afterwards.
    original.Execute(Gbk("裙"));
    EXPECT_EQ(copy.MatchCount(), 2);
    EXPECT_EQ(copy.SubMatch(1, 1), Gbk("连"));
    // Recompiling the original leaves the copy's pattern in place, and the copy can still search
    // with it.
    original.Create("x");
    EXPECT_EQ(copy.GetPattern(), kChinesePattern);
    EXPECT_EQ(copy.Execute(Gbk("一二三")), 3);
}

// Replacement syntax: $n is a group, $& the whole match, $` the text before it, $' the text after
// it, and $$ one dollar. A group number the pattern lacks, $0 and a trailing lone $ stay literal.
// With one group, "$10" reads as $1 followed by "0". A group that took no part becomes empty. With
// global off, only the first match is replaced.
TEST(PatternMatcher, Replace) {
    struct ReplaceCase {
        const char* pattern;
        bool global;
        const char* subject;
        const char* replacement;
        const char* expected;
    };
    const std::vector<ReplaceCase> cases = {
        {"a(b)", true, "abab", "[$1]", "[b][b]"},
        {"a(b)", false, "abab", "[$1]", "[b]ab"},
        {"B", true, "abc", "<$&$&>", "a<bb>c"},
        {"b", true, "abc", "[$`|$']", "a[a|c]c"},
        {"b", true, "abc", "$$", "a$c"},
        {"(b)", true, "abc", "$2$0$", "a$2$0$c"},  // no such group: literal
        {"(b)", true, "abc", "$10", "ab0c"},       // one group: "$1" then "0"
        {"(a)(b)?", true, "ac", "[$2]", "[]c"},    // group without part: empty
        {"([\\u4e00-\\u9fa5])", true, "a连b裙", "<$1>", "a<连>b<裙>"},
        {"HTTP://a", true, "x http://a y", "file", "x file y"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pattern);
        PatternMatcher m;
        ASSERT_TRUE(m.Create(Gbk(c.pattern), true, true, c.global));
        // The replacement is converted to GBK as well, and the result is turned back to UTF-8 for
        // comparison with the literal.
        EXPECT_EQ(GbkToUtf8(m.Replace(Gbk(c.subject), Gbk(c.replacement))), c.expected);
    }
}

TEST(PatternMatcher, MatchLimitEndsTheSearchWithTheMatchesSoFar) {
    // Nested repetition is exponential in the run of x's; the first two tags
    // match before the search reaches the hostile one.
    PatternMatcher m;
    // For "<xxxy>" group 1 holds the last repetition; here the first x+ takes "xx" and the second
    // takes "x", so one repetition gives "xxx".
    ASSERT_TRUE(m.Create("<(x+x+)+y>"));
    const std::string subject = "<xxy> <xxxy> <" + std::string(40, 'x') + "> <xxy>";
    // The search stops at the run of 40 x's that has no "y". Execute returns the two matches found
    // before it, so the final "<xxy>" is never reached.
    EXPECT_EQ(m.Execute(subject), 2);
    EXPECT_TRUE(m.LimitReached());
    EXPECT_EQ(m.MatchCount(), 2);
    EXPECT_EQ(m.SubMatch(2, 1), "xxx");
    // Replace stops at the same point: only the first two tags change, and the hostile tag and the
    // last "<xxy>" are kept as they are.
    EXPECT_EQ(m.Replace(subject, "ok"), "ok ok <" + std::string(40, 'x') + "> <xxy>");

    // The next search starts clean.
    EXPECT_EQ(m.Execute("<xxy>"), 1);
    EXPECT_FALSE(m.LimitReached());
}

TEST(PatternMatcher, ImgPatternSearchesAHostileLineToTheEnd) {
    // Many tag starts and addresses on one line, the closing ">" only on the
    // next: every start fails after backtracking over the line's rest. The
    // interpreter gives up on this at the match limit; compiled, the search
    // is cheap enough to finish.
    std::uint32_t jit = 0;
    // pcre2_config reports whether the linked library supports JIT; without it the interpreter
    // would hit the match limit and this test's expectations could not hold.
    pcre2_config(PCRE2_CONFIG_JIT, &jit);
    if (!jit) GTEST_SKIP() << "PCRE2 built without JIT";
    std::string subject = R"(<img src="http://a/1.jpg">)";
    // Each piece opens a tag and holds addresses but never a ">", so every start has to scan the
    // rest of the line before failing.
    for (int i = 0; i < 2000; ++i) subject += R"(<IMG "http://x""http://y")";
    // The only ">" behind the pieces sits after a line feed, which the dot does not cross.
    subject += "\n>";
    PatternMatcher m;
    ASSERT_TRUE(m.Create(kImgPattern));
    // Only the first, well-formed tag matches.
    EXPECT_EQ(m.Execute(subject), 1);
    EXPECT_FALSE(m.LimitReached());
    EXPECT_EQ(m.SubMatch(1, 1), "a/1.jpg");
}

// Each thread works on its own copy of one matcher, taken when the lambda is built and marked
// mutable because Execute changes it. The copies search concurrently, and each keeps separate
// results.
TEST(PatternMatcher, SeparateThreadsShareOneEngine) {
    PatternMatcher original;
    ASSERT_TRUE(original.Create(kImgPattern));
    std::string description;
    for (int i = 0; i < 200; ++i)
        description += R"(<img src=""http://a.com/)" + std::to_string(i) + R"(.jpg"">)";
    // -1 marks a thread whose last result was wrong.
    std::vector<int> counts(4, -1);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t, copy = original]() mutable {
            for (int round = 0; round < 20; ++round) copy.Execute(description);
            // Each thread writes only its own slot, and the slots are read only after every join.
            counts[t] = copy.SubMatch(200, 1) == "a.com/199.jpg" ? copy.MatchCount() : -1;
        });
    }
    for (auto& t : threads) t.join();
    for (int c : counts) EXPECT_EQ(c, 200);
}
