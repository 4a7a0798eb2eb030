/*
 * Checks LazyPattern against Boost.Regex as a reference, using the item and price patterns of the
 * four listing templates. It first confirms those eight patterns are accepted and a list of other
 * shapes rejected. It then requires FindAll to return the same capture groups as Boost on
 * simulator listing areas of every layout, on hand-made edge shapes, and on random splices of
 * those areas. Boost runs with perl syntax, case-insensitive matching and mod_s (dot also matches
 * newline), so agreement means LazyPattern matches the same way. Texts on which Boost gives up are
 * left out of the comparison.
 */
#include <gtest/gtest.h>

#include <boost/regex.hpp>

#include <random>
#include <string>
#include <vector>

#include "intake/LazyPattern.h"
#include "intake/ListingTemplate.h"
#include "platform/Gbk.h"
#include "sim/Catalog.h"
#include "sim/Pages.h"

using namespace velmora;
using intake::LazyPattern;
using intake::ListingTemplate;

namespace {

using Matches = std::vector<std::vector<std::string>>;

// The reference: what a backtracking engine gives for the same pattern.
// nullopt when it gives up on the text.
std::optional<Matches> BoostMatches(const std::string& pattern, const std::string& text) {
    const boost::regex re(pattern, boost::regex::perl | boost::regex::icase | boost::regex::mod_s);
    Matches out;
    try {
        // Walks Boost's successive matches and keeps groups 1 and up; group 0, the whole match, is
        // not compared.
        for (boost::sregex_iterator it(text.begin(), text.end(), re), end; it != end; ++it) {
            std::vector<std::string> groups;
            for (std::size_t g = 1; g < it->size(); ++g) groups.push_back((*it)[int(g)].str());
            out.push_back(std::move(groups));
        }
    } catch (const std::runtime_error&) {
        return std::nullopt;
    }
    return out;
}

std::vector<std::string> AllPatterns() {
    std::vector<std::string> patterns;
    // Templates 0 to 3, two patterns each, eight in all.
    for (int t = 0; t < 4; ++t) {
        patterns.push_back(intake::ItemPattern(ListingTemplate(t)));
        patterns.push_back(intake::PricePattern(ListingTemplate(t)));
    }
    return patterns;
}

std::vector<std::string> SimulatorAreas() {
    sim::Catalog catalog = sim::GenerateCatalog(7, 5, 1);
    // These hosts only go into the rendered markup; no server is contacted.
    const sim::PageHosts hosts{"127.0.0.1:8080", "localhost:8080", "127.0.0.1:8080",
                               "127.0.0.2:8080"};
    std::vector<std::string> areas;
    for (sim::Layout layout :
         {sim::Layout::Putong, sim::Layout::Wangpu, sim::Layout::Dianpujie, sim::Layout::Xintianmao,
          sim::Layout::PutongCrlf, sim::Layout::XintianmaoIdLast, sim::Layout::None}) {
        // One item area per shop in each layout, including Layout::None.
        for (const sim::SimShop& shop : catalog.shops)
            areas.push_back(
                intake::ItemArea(sim::ListingPage(catalog, shop, "", 1, layout, hosts)));
    }
    return areas;
}

TEST(LazyPatternTest, EveryLayoutPatternIsSupported) {
    for (const std::string& pattern : AllPatterns())
        EXPECT_TRUE(LazyPattern(pattern).Valid()) << pattern;
    const std::vector<std::string> unsupported = {"",      "(.*?)a", "a.*?",    "a(b)", "a.+?b",
                                                  "a\\s*", "\\s*a",  "a\\s* b", "a[bc]"};
    for (const std::string& pattern : unsupported)
        EXPECT_FALSE(LazyPattern(pattern).Valid()) << pattern;
}

TEST(LazyPatternTest, SameMatchesAsBoostRegex) {
    // Simulator pages in every layout, small shapes around the lazy gaps and
    // "\s*", and random cuts and splices of real markup.
    std::vector<std::string> texts = SimulatorAreas();
    const std::vector<std::string> shapes = {
        "",
        "<a class=\"item-name\" href=\"id=1\" target=\"_blank\">a</a>",
        "<A CLASS=\"ITEM-NAME\" HREF=\"x?ID=41\" TARGET=\"_BLANK\">U</A>",
        "<a class=\"item-name\" href=\"id=1\" target=\"_blank\">a<a class=\"item-name\" "
        "href=\"id=2\" "
        "target=\"_blank\">b</a>",
        "<a title=\"t\"  href=\"id=1\" target=\"_blank\"><a title=\"u\"  href=\"id=2\" x",
        "<a target=\"_blank\" href=\"i?id=3&\" class=\"permalink\" style=\"\">\nT\n\n \t</a>",
        "<a target=\"_blank\" href=\"i\" class=\"permalink\" style=\"\">\nT\n x\n</a>\n\n</a>",
        "<a target=\"_blank\" href=\"i\" class=\"permalink\" style=\"\">\n\n\n\n</A>",
        "&yen;</s><strong>1</strong>\n&yen;</s><strong>2</strong> &yen;</s><strong>3</strong>\n",
        "<strong>1 " + platform::Gbk("元") + "</strong><strong>2</strong>",
    };
    texts.insert(texts.end(), shapes.begin(), shapes.end());
    // A fixed seed keeps the spliced texts the same from run to run.
    std::mt19937 random(14);
    const std::vector<std::string> sources = SimulatorAreas();
    for (int round = 0; round < 300; ++round) {
        const std::string& a = sources[random() % sources.size()];
        const std::string& b = sources[random() % sources.size()];
        // Empty sources are skipped because the modulo below would divide by zero.
        if (a.empty() || b.empty()) continue;
        const std::size_t cutA = random() % a.size(), cutB = random() % b.size();
        // The inserted piece is capped at 400 bytes and at what is left of b: with b.size() 100
        // and cutB 90 it is at most 10.
        const std::size_t lenB = std::min<std::size_t>(random() % 400, b.size() - cutB);
        // Inserts the piece of b into a at cutA, so tags are cut mid-way and lazy gaps meet
        // foreign markup.
        texts.push_back(a.substr(0, cutA) + b.substr(cutB, lenB) + a.substr(cutA));
    }
    int compared = 0;
    for (const std::string& pattern : AllPatterns()) {
        const LazyPattern lazy(pattern);
        for (const std::string& text : texts) {
            const std::optional<Matches> expected = BoostMatches(pattern, text);
            if (!expected) continue;
            ++compared;
            ASSERT_EQ(lazy.FindAll(text), *expected) << pattern << "\n" << text.substr(0, 300);
        }
    }
    // Guards against the test passing when Boost gave up on most texts.
    EXPECT_GT(compared, 2000);
}

}  // namespace
