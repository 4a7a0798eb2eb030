// The linear layout search against Boost.Regex on arbitrary pages: wherever
// the backtracking engine finishes, both must give the same matches, and the
// extractor must never fail on any page.
#include <boost/regex.hpp>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "intake/LazyPattern.h"
#include "intake/ListingTemplate.h"

using velmora::intake::LazyPattern;
using velmora::intake::ListingTemplate;

namespace {

struct Compared {
    std::string pattern;
    boost::regex boost;
};

// Compiled once: building eight Boost.Regex programs for every input cost
// more than the matching.
const std::vector<Compared>& ComparedPatterns() {
    static const std::vector<Compared> patterns = [] {
        std::vector<Compared> list;
        for (int t = 0; t < 4; ++t) {
            for (const std::string& pattern :
                 {velmora::intake::ItemPattern(ListingTemplate(t)),
                  velmora::intake::PricePattern(ListingTemplate(t))}) {
                list.push_back({pattern, boost::regex(pattern, boost::regex::perl |
                                                                   boost::regex::icase |
                                                                   boost::regex::mod_s)});
            }
        }
        return list;
    }();
    return patterns;
}

// Boost's backtracking is what makes hostile pages slow (seconds per MB); the
// comparison keeps to pages small enough for it, the extractor takes every
// page.
constexpr std::size_t kComparedSize = 1024;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string page(reinterpret_cast<const char*>(data), size);
    static const velmora::intake::ListingExtractor extractor;
    (void)extractor.Extract(page);
    if (size > kComparedSize) return 0;
    for (const Compared& compared : ComparedPatterns()) {
        std::vector<std::vector<std::string>> expected;
        try {
            for (boost::sregex_iterator it(page.begin(), page.end(), compared.boost), end;
                 it != end; ++it) {
                std::vector<std::string> groups;
                for (std::size_t g = 1; g < it->size(); ++g)
                    groups.push_back((*it)[int(g)].str());
                expected.push_back(std::move(groups));
            }
        } catch (const std::runtime_error&) {
            continue;  // the engine gave up; nothing to compare
        }
        if (LazyPattern(compared.pattern).FindAll(page) != expected) __builtin_trap();
    }
    return 0;
}
