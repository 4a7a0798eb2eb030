/*
 * Tests DescriptionRewrite, which takes the text and the list of finds, then a series of
 * ReplaceAll calls, then Result. The fixed cases pin down several behaviours: case-blind
 * replacement of every occurrence, and the first step winning over any later step that overlaps
 * it. Replaced text is never matched again. A removal cannot join its neighbours into a new
 * address. GBK two-byte characters decide where a match may begin. The random test compares
 * DescriptionRewrite with OneByOne, a slow reference model.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <utility>
#include <vector>

#include "copyjob/DescriptionRewrite.h"
#include "platform/Gbk.h"
#include "platform/Text.h"

using velmora::copyjob::DescriptionRewrite;
using velmora::platform::Gbk;

namespace {

using Step = std::pair<std::string, std::string>;  // find, with

// What the steps give done one after another on the whole text, each new
// text standing in as a mark no later step can match or join across (a
// removal too), the marks turned into their texts at the end.
std::string OneByOne(std::string text, const std::vector<Step>& steps) {
    using velmora::platform::Replace;
    for (std::size_t i = 0; i < steps.size(); ++i)
        text = Replace(text, steps[i].first, "\x01" + std::to_string(i) + "\x02", true);
    std::string out;
    // Second pass: bytes are copied through, and each marker is expanded to its step's new text,
    // so no new text is ever scanned by a Replace call.
    for (std::size_t pos = 0; pos < text.size();) {
        if (text[pos] != '\x01') {
            out += text[pos++];
            continue;
        }
        const std::size_t close = text.find('\x02', pos);
        // The digits between the marker bytes select the step; "\x01" "3" "\x02" expands to
        // steps[3].second, which may be empty.
        out += steps[std::stoul(text.substr(pos + 1, close - pos - 1))].second;
        pos = close + 1;
    }
    return out;
}

// Hands every find to the constructor up front, then applies the steps in order, as the rewrite is
// meant to be driven.
std::string Rewritten(const std::string& text, const std::vector<Step>& steps) {
    std::vector<std::string> finds;
    for (const auto& step : steps) finds.push_back(step.first);
    DescriptionRewrite rewrite(text, finds);
    for (const auto& [find, with] : steps) rewrite.ReplaceAll(find, with);
    return rewrite.Result();
}

TEST(DescriptionRewrite, ReplacesEachAddressWhereTheDescriptionHasIt) {
    // File-URL prefix for the new texts, so expected strings read as addresses turned into local
    // paths.
    const std::string ref = "file:///pkg/T/";
    struct C {
        const char* name;
        std::string text;
        std::vector<Step> steps;
        std::string expected;
    };
    const std::vector<C> cases = {
        {"two pictures",
         "<img src=\"http://a/1.jpg\"><IMG SRC=\"http://a/2.jpg\">",
         {{"http://a/1.jpg", ref + "1.jpg"}, {"http://a/2.jpg", ref + "2.jpg"}},
         "<img src=\"" + ref + "1.jpg\"><IMG SRC=\"" + ref + "2.jpg\">"},
        {"case-blind, every occurrence",
         "<img src=\"http://a/x.jpg\"> HTTP://A/X.JPG http://a/X.jpg",
         {{"http://a/x.jpg", ref + "x"}},
         "<img src=\"" + ref + "x\"> " + ref + "x " + ref + "x"},
        {"a shorter address replaces the start of a longer one first",
         "<img src=\"http://a/x.jpg_60.jpg\"><img src=\"http://a/x.jpg\">",
         {{"http://a/x.jpg_60.jpg", ref + "long"}, {"http://a/x.jpg", ref + "short"}},
         "<img src=\"" + ref + "long\"><img src=\"" + ref + "short\">"},
        {"the longer address is gone once the shorter one was replaced",
         "<img src=\"http://a/x.jpg\"><img src=\"http://a/x.jpg_60.jpg\">",
         {{"http://a/x.jpg", ref + "short"}, {"http://a/x.jpg_60.jpg", ref + "long"}},
         "<img src=\"" + ref + "short\"><img src=\"" + ref + "short_60.jpg\">"},
        {"the same address twice",
         "<img src=\"http://a/1.jpg\"><img src=\"http://a/1.jpg\">",
         {{"http://a/1.jpg", ref + "1"}, {"http://a/1.jpg", ref + "2"}},
         "<img src=\"" + ref + "1\"><img src=\"" + ref + "1\">"},
        {"removed between quotes",
         "<img src=\"http://a/1.jpg\"><img src=\"http://a/2.jpg\">",
         {{"http://a/1.jpg", ""}, {"http://a/2.jpg", ref + "2.jpg"}},
         "<img src=\"\"><img src=\"" + ref + "2.jpg\">"},
        {"a removal does not join text into a later address",
         "http://a/http://a/1.jpg2.jpg http://a/2.jpg",
         {{"http://a/1.jpg", ""}, {"http://a/2.jpg", ref + "2"}},
         "http://a/2.jpg " + ref + "2"},
        {"Chinese text and addresses",
         Gbk("<p>连衣裙</p><img src=\"http://a/细节.gif\">“夏”<img src=\"http://a/b.png\">"),
         {{Gbk("http://a/细节.gif"), ref + Gbk("细.gif")}, {"http://a/b.png", ref + "b.png"}},
         Gbk("<p>连衣裙</p><img src=\"") + ref + Gbk("细.gif\">“夏”<img src=\"") + ref +
             "b.png\">"},
        {"an address inside a two-byte character is not one",
         // B0 68 is one character; the "http://" after it starts a real address.
         std::string("\xB0") + "http://a/1.jpg http://a/1.jpg",
         {{"http://a/1.jpg", ref + "1"}},
         std::string("\xB0") + "http://a/1.jpg " + ref + "1"},
        {"a new text holding an address is not matched again",
         "<img src=\"http://a/1.jpg\"><img src=\"http://a/2.jpg\">",
         {{"http://a/1.jpg", "file:///http://a/2.jpg"}, {"http://a/2.jpg", ref + "2"}},
         "<img src=\"file:///http://a/2.jpg\"><img src=\"" + ref + "2\">"},
        {"an address holding file: in any case",
         "<img src=\"http://a/FILE:x.jpg\"><img src=\"http://a/1.jpg\">",
         {{"http://a/file:x.jpg", ref + "x"}, {"http://a/1.jpg", ref + "1"}},
         "<img src=\"" + ref + "x\"><img src=\"" + ref + "1\">"},
        {"an address ending in half a character",
         std::string("<img src=\"http://a/\xB0\"><img src=\"http://a/\xB0\xA1\">"),
         {{"http://a/\xB0", ref + "half"}},
         "<img src=\"" + ref + "half\"><img src=\"" + ref + "half\xA1\">"},
        {"a find longer than the ordering key is checked in full",
         "<img src=\"http://a/" + std::string(3000, 'x') + "1\"><img src=\"http://a/" +
             std::string(3000, 'x') + "2\">",
         {{"http://a/" + std::string(3000, 'x') + "2", ref + "2"}},
         "<img src=\"http://a/" + std::string(3000, 'x') + "1\"><img src=\"" + ref + "2\">"},
        {"an address running into a replaced one is gone",
         "<a href=\"http://r/?u=http://a/1.jpg\"><img src=\"http://a/1.jpg\">",
         {{"http://a/1.jpg", ref + "1"}, {"http://r/?u=http://a/1.jpg", ref + "r"}},
         "<a href=\"http://r/?u=" + ref + "1\"><img src=\"" + ref + "1\">"},
    };
    // The case name goes into the failure message, so a mismatch says which case broke.
    for (const C& c : cases) {
        EXPECT_EQ(Rewritten(c.text, c.steps), c.expected) << c.name;
    }
    // A find not given at the start is matched all the same.
    DescriptionRewrite unknown("<img src=\"http://a/1.jpg\">", {"http://a/2.jpg"});
    unknown.ReplaceAll("http://a/1.jpg", ref + "1.jpg");
    EXPECT_EQ(unknown.Result(), "<img src=\"" + ref + "1.jpg\">");
}

// Descriptions made of a few pieces that overlap in every way the steps can
// meet them: addresses that are prefixes of others, upper case, removals,
// two-byte characters next to addresses.
TEST(DescriptionRewrite, RandomDescriptionsMatchStepByStep) {
    const std::vector<std::string> pieces = {
        "http://a/1", "HTTP://A/1", ".jpg", "http://a/", "\"", "h", "ttp://", Gbk("裙"), "\xB0",
        "<img src=\"", "\">", " ", "2", "http://b/2.jpg"};
    const std::vector<std::string> addresses = {"http://a/1", "http://a/1.jpg", "http://a/2",
                                                "http://b/2.jpg", "http://a/"};
    // A fixed seed makes every run repeatable; the run number in the message identifies a failing
    // input.
    std::mt19937 rng(7);
    for (int run = 0; run < 3000; ++run) {
        std::string text;
        // Between 0 and 19 pieces, so empty descriptions are included.
        for (int i = int(rng() % 20); i > 0; --i) text += pieces[rng() % pieces.size()];
        std::vector<Step> steps;
        // Between 0 and 5 steps, with repeats allowed, since finds are drawn with replacement.
        for (int i = int(rng() % 6); i > 0; --i) {
            std::string find = addresses[rng() % addresses.size()];
            // New texts holding addresses and removals are not matched again.
            const int kind = int(rng() % 4);
            std::string with = kind == 0   ? ""
                               : kind == 1 ? "file:///http://a/" + std::to_string(rng() % 9)
                                           : "file:///p/" + std::to_string(rng() % 9);
            steps.emplace_back(find, with);
        }
        // ASSERT stops at the first differing run instead of reporting thousands of failures.
        ASSERT_EQ(Rewritten(text, steps), OneByOne(text, steps)) << "run " << run;
    }
}

}  // namespace
