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

// What the steps give done one after another on the whole text.
std::string OneByOne(std::string text, const std::vector<Step>& steps) {
    for (const auto& [find, with] : steps) text = velmora::platform::Replace(text, find, with, true);
    return text;
}

std::string Rewritten(const std::string& text, const std::vector<Step>& steps, bool* quick) {
    std::vector<std::string> finds;
    for (const auto& step : steps) finds.push_back(step.first);
    DescriptionRewrite rewrite(text, finds);
    for (const auto& [find, with] : steps) rewrite.ReplaceAll(find, with);
    if (quick) *quick = rewrite.Quick();
    return rewrite.Result();
}

TEST(DescriptionRewrite, GivesWhatReplacingStepByStepGives) {
    const std::string ref = "file:///pkg/T/";
    struct C {
        const char* name;
        std::string text;
        std::vector<Step> steps;
        bool quick;
    };
    const std::vector<C> cases = {
        {"two pictures",
         "<img src=\"http://a/1.jpg\"><IMG SRC=\"http://a/2.jpg\">",
         {{"http://a/1.jpg", ref + "1.jpg"}, {"http://a/2.jpg", ref + "2.jpg"}},
         true},
        {"case-blind, every occurrence",
         "<img src=\"http://a/x.jpg\"> HTTP://A/X.JPG http://a/X.jpg",
         {{"http://a/x.jpg", ref + "x.jpg"}},
         true},
        {"a shorter address replaces the start of a longer one first",
         "<img src=\"http://a/x.jpg_60.jpg\"><img src=\"http://a/x.jpg\">",
         {{"http://a/x.jpg_60.jpg", ref + "long.jpg"}, {"http://a/x.jpg", ref + "short.jpg"}},
         true},
        {"the longer address is gone once the shorter one was replaced",
         "<img src=\"http://a/x.jpg\"><img src=\"http://a/x.jpg_60.jpg\">",
         {{"http://a/x.jpg", ref + "short.jpg"}, {"http://a/x.jpg_60.jpg", ref + "long.jpg"}},
         true},
        {"the same address twice",
         "<img src=\"http://a/1.jpg\"><img src=\"http://a/1.jpg\">",
         {{"http://a/1.jpg", ref + "1.jpg"}, {"http://a/1.jpg", ref + "1.jpg"}},
         true},
        {"removed between quotes",
         "<img src=\"http://a/1.jpg\"><img src=\"http://a/2.jpg\">",
         {{"http://a/1.jpg", ""}, {"http://a/2.jpg", ref + "2.jpg"}},
         true},
        {"a removal joining text into a later address",
         "http://a/http://a/1.jpg2.jpg http://a/2.jpg",
         {{"http://a/1.jpg", ""}, {"http://a/2.jpg", ref + "2.jpg"}},
         false},
        {"Chinese text and addresses",
         Gbk("<p>连衣裙</p><img src=\"http://a/细节.gif\">“夏”<img src=\"http://a/b.png\">"),
         {{Gbk("http://a/细节.gif"), ref + Gbk("细.gif")}, {"http://a/b.png", ref + "b.png"}},
         true},
        {"an address inside a two-byte character is not one",
         // B0 68 is one character; the "http://" after it starts a real address.
         std::string("\xB0") + "http://a/1.jpg http://a/1.jpg",
         {{"http://a/1.jpg", ref + "1.jpg"}},
         true},
        {"a new text holding an address falls back",
         "<img src=\"http://a/1.jpg\"><img src=\"http://a/2.jpg\">",
         {{"http://a/1.jpg", "file:///http://a/2.jpg"}, {"http://a/2.jpg", ref + "2.jpg"}},
         false},
    };
    for (const C& c : cases) {
        bool quick = false;
        EXPECT_EQ(Rewritten(c.text, c.steps, &quick), OneByOne(c.text, c.steps)) << c.name;
        EXPECT_EQ(quick, c.quick) << c.name;
    }
    // A find not given at the start falls back too.
    DescriptionRewrite unknown("<img src=\"http://a/1.jpg\">", {"http://a/2.jpg"});
    unknown.ReplaceAll("http://a/1.jpg", ref + "1.jpg");
    EXPECT_FALSE(unknown.Quick());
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
    std::mt19937 rng(7);
    int quickRuns = 0;
    for (int run = 0; run < 3000; ++run) {
        std::string text;
        for (int i = int(rng() % 20); i > 0; --i) text += pieces[rng() % pieces.size()];
        std::vector<Step> steps;
        for (int i = int(rng() % 6); i > 0; --i) {
            std::string find = addresses[rng() % addresses.size()];
            std::string with = rng() % 3 == 0 ? "" : "file:///p/" + std::to_string(rng() % 9);
            steps.emplace_back(find, with);
        }
        bool quick = false;
        ASSERT_EQ(Rewritten(text, steps, &quick), OneByOne(text, steps)) << "run " << run;
        quickRuns += quick;
    }
    // Most runs stay on the quick way; the comparison covers both.
    EXPECT_GT(quickRuns, 1500);
}

}  // namespace
