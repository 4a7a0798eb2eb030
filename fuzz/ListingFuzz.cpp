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

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string page(reinterpret_cast<const char*>(data), size);
    static const velmora::intake::ListingExtractor extractor;
    (void)extractor.Extract(page);
    for (int t = 0; t < 4; ++t) {
        for (const std::string& pattern : {velmora::intake::ItemPattern(ListingTemplate(t)),
                                           velmora::intake::PricePattern(ListingTemplate(t))}) {
            const boost::regex re(pattern,
                                  boost::regex::perl | boost::regex::icase | boost::regex::mod_s);
            std::vector<std::vector<std::string>> expected;
            try {
                for (boost::sregex_iterator it(page.begin(), page.end(), re), end; it != end;
                     ++it) {
                    std::vector<std::string> groups;
                    for (std::size_t g = 1; g < it->size(); ++g)
                        groups.push_back((*it)[int(g)].str());
                    expected.push_back(std::move(groups));
                }
            } catch (const std::runtime_error&) {
                continue;  // the engine gave up; nothing to compare
            }
            if (LazyPattern(pattern).FindAll(page) != expected) __builtin_trap();
        }
    }
    return 0;
}
