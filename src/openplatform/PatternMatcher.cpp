// Lets GBK text be searched with PCRE2, whose 8-bit functions this width macro selects before the
// header is included. Create converts the pattern to UTF-8 and compiles it into a shared,
// immutable Engine. Execute and Replace convert each subject to UTF-8, let Engine::Scan walk its
// matches, and convert their results back to GBK. Execute keeps only raw offsets in a Matches
// record, and MatchText and SubMatch slice and convert them on request. Both records are held
// through pointers to const, so a new Create or Execute swaps in a fresh record rather than
// altering one that a copy shares.
#define PCRE2_CODE_UNIT_WIDTH 8
#include "openplatform/PatternMatcher.h"

#include <pcre2.h>

#include <vector>

#include "platform/Gbk.h"

namespace velmora::openplatform {
namespace {

// Lets unique_ptr free the per-scan match block on every return path of Scan.
struct MatchDataDeleter {
    void operator()(pcre2_match_data* d) const { pcre2_match_data_free(d); }
};

// The next character boundary after `offset` in valid UTF-8.
std::size_t NextCharacter(std::string_view s, std::size_t offset) {
    // Continuation bytes have the form 10xxxxxx and are skipped, so the next search never starts
    // inside a multi-byte character. At the end of the string this returns size+1, which ends
    // Scan's loop.
    ++offset;
    while (offset < s.size() && (static_cast<unsigned char>(s[offset]) & 0xC0) == 0x80) ++offset;
    return offset;
}

}  // namespace

struct PatternMatcher::Engine {
    std::string pattern;  // GBK, as given to Create
    bool global = true;
    pcre2_code* code = nullptr;
    // Carries kMatchLimit into every pcre2_match call.
    pcre2_match_context* context = nullptr;
    // The capture count reported by PCRE2; each match yields groups+1 offset pairs.
    std::uint32_t groups = 0;

    Engine() = default;
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;
    ~Engine() {
        pcre2_match_context_free(context);
        pcre2_code_free(code);
    }

    enum class End { Complete, Cut };

    // Calls onMatch(ovector) for every match, left to right. After an empty
    // match the search goes on one character further, so it always advances.
    template <typename OnMatch>
    End Scan(std::string_view s, OnMatch&& onMatch) const {
        // Sized from the pattern, so the offset vector has room for every group.
        std::unique_ptr<pcre2_match_data, MatchDataDeleter> data(
            pcre2_match_data_create_from_pattern(code, nullptr));
        // Without match data nothing is searched, and the scan is reported as Cut, so LimitReached
        // turns true.
        if (!data) return End::Cut;
        const auto subject = reinterpret_cast<PCRE2_SPTR>(s.data());
        // The subject comes from GbkToUtf8 and is valid UTF-8; checking it
        // once is enough (checking it on every step would make a global
        // search quadratic).
        std::uint32_t options = 0;
        std::size_t offset = 0;
        while (offset <= s.size()) {
            int rc = pcre2_match(code, subject, s.size(), offset, options, data.get(), context);
            // From the second call on, the subject is not checked again; the first call has
            // already validated all of it.
            options = PCRE2_NO_UTF_CHECK;
            if (rc == PCRE2_ERROR_NOMATCH) return End::Complete;
            // Any other negative result, such as reaching the match limit, ends the scan as Cut,
            // and the matches already reported stay.
            if (rc < 0) return End::Cut;
            const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(data.get());
            // \K inside a lookaround can report a start behind the end.
            if (ov[0] > ov[1]) return End::Cut;
            onMatch(ov);
            // Without global only the first match is reported.
            if (!global) return End::Complete;
            // For "x*" on "ab" this yields empty matches at 0, 1 and 2. After the one at 2,
            // NextCharacter returns 3, which ends the loop.
            offset = ov[1] > ov[0] ? ov[1] : NextCharacter(s, ov[1]);
        }
        return End::Complete;
    }
};

struct PatternMatcher::Matches {
    std::string subject;              // UTF-8
    // Match m's pairs start at pair m*(groups+1); pair 0 is the whole match.
    std::vector<PCRE2_SIZE> offsets;  // (groups + 1) start/end pairs per match
    std::uint32_t groups = 0;
    bool cut = false;

    std::string Part(std::size_t match, std::size_t group) const {
        // With 2 groups, group 1 of the second match (m=1) is pair 1*3+1=4, that is offsets[8] and
        // offsets[9].
        const std::size_t at = (match * (groups + 1) + group) * 2;
        const PCRE2_SIZE start = offsets[at], end = offsets[at + 1];
        // A group that took no part in the match, or a start past the end, yields "".
        if (start == PCRE2_UNSET || end < start) return {};
        return platform::Utf8ToGbk(std::string_view(subject).substr(start, end - start));
    }
};

bool PatternMatcher::Create(std::string_view pattern, bool ignoreCase, bool multiline,
                            bool global) {
    // Cleared first, so a failed compile leaves the object with no engine, which GetPattern,
    // Replace and Execute treat as empty.
    matches_.reset();
    engine_.reset();
    matchCount_ = 0;

    auto engine = std::make_shared<Engine>();
    engine->pattern = std::string(pattern);
    engine->global = global;

    // UTF so that a class like [\u4e00-\u9fa5] holds characters; ALT_BSUX for
    // the "\uXXXX" escape; a line feed alone ends a line, so "." takes every
    // other character, carriage returns included.
    std::uint32_t options = PCRE2_UTF | PCRE2_ALT_BSUX;
    if (ignoreCase) options |= PCRE2_CASELESS;
    if (multiline) options |= PCRE2_MULTILINE;
    pcre2_compile_context* compileContext = pcre2_compile_context_create(nullptr);
    if (!compileContext) return false;
    // With LF as the only newline, "." also matches a carriage return, and in multiline mode ^ and
    // $ break only at a line feed.
    pcre2_set_newline(compileContext, PCRE2_NEWLINE_LF);
    // Only the compiled form is UTF-8; engine->pattern keeps the caller's GBK bytes for
    // GetPattern.
    const std::string utf8 = platform::GbkToUtf8(pattern);
    int error = 0;
    PCRE2_SIZE errorOffset = 0;
    engine->code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(utf8.data()), utf8.size(), options,
                                 &error, &errorOffset, compileContext);
    // Freed on both outcomes, since compiled code does not need the context afterwards.
    pcre2_compile_context_free(compileContext);
    if (!engine->code) return false;
    // Without JIT support pcre2_match interprets the pattern; both honour the
    // match limit.
    pcre2_jit_compile(engine->code, PCRE2_JIT_COMPLETE);
    // The group count sizes every match record and bounds the group numbers Replace and SubMatch
    // accept.
    pcre2_pattern_info(engine->code, PCRE2_INFO_CAPTURECOUNT, &engine->groups);

    engine->context = pcre2_match_context_create(nullptr);
    // engine_ is still empty here, and the partly built engine is freed by its destructor.
    if (!engine->context) return false;
    pcre2_set_match_limit(engine->context, kMatchLimit);

    // The engine is published only once it is complete.
    engine_ = std::move(engine);
    return true;
}

std::string PatternMatcher::GetPattern() const {
    return engine_ ? engine_->pattern : std::string();
}

std::string PatternMatcher::Replace(std::string_view subject, std::string_view replacement) const {
    if (!engine_) return std::string(subject);
    // The subject and the replacement are both converted, so every offset and every copied piece
    // stays UTF-8 until the one conversion at the end.
    const std::string s = platform::GbkToUtf8(subject);
    const std::string with = platform::GbkToUtf8(replacement);
    const std::uint32_t groups = engine_->groups;
    std::string out;
    out.reserve(s.size());
    std::size_t copied = 0;
    engine_->Scan(s, [&](const PCRE2_SIZE* ov) {
        // Copies the text between the previous match and this one, then moves past the match.
        out.append(s, copied, ov[0] - copied);
        copied = ov[1];
        auto group = [&](std::size_t k) {
            // A group that took no part appends nothing.
            if (ov[2 * k] != PCRE2_UNSET) out.append(s, ov[2 * k], ov[2 * k + 1] - ov[2 * k]);
        };
        auto digit = [&](std::size_t i) {
            return i < with.size() && with[i] >= '0' && with[i] <= '9' ? with[i] - '0' : -1;
        };
        for (std::size_t i = 0; i < with.size(); ++i) {
            // A "$" at the very end of the replacement is copied as is.
            if (with[i] != '$' || i + 1 == with.size()) {
                out += with[i];
                continue;
            }
            const char next = with[i + 1];
            if (next == '$') {
                out += '$';
            } else if (next == '&') {
                group(0);
            } else if (next == '`') {
                // "$`" is everything from the subject's start, not just the text since the
                // previous match.
                out.append(s, 0, ov[0]);
            } else if (next == '\'') {
                out.append(s, ov[1]);
            } else if (const int d1 = digit(i + 1); d1 >= 0) {
                // Two digits when they name a group, else one, else literal.
                const int d2 = digit(i + 2);
                // With 3 groups, "$12" becomes group 1 followed by a literal "2"; with 12 or more
                // groups it is group 12. With 7 groups, "$07" is group 7.
                if (d2 >= 0 && d1 * 10 + d2 >= 1 && std::uint32_t(d1 * 10 + d2) <= groups) {
                    group(std::size_t(d1 * 10 + d2));
                    i += 2;
                } else if (d1 >= 1 && std::uint32_t(d1) <= groups) {
                    group(std::size_t(d1));
                    i += 1;
                } else {
                    // "$0" and numbers beyond the groups keep the "$", and the digit is copied on
                    // the next turn.
                    out += '$';
                }
                continue;
            } else {
                // Any other character after "$" is kept the same way: "$" now, the character on
                // the next turn.
                out += '$';
                continue;
            }
            // Skips the second character of a two-character token.
            ++i;
        }
    });
    // Appends the text after the last match, or the whole subject when nothing matched.
    out.append(s, copied);
    return platform::Utf8ToGbk(out);
}

int PatternMatcher::Execute(std::string_view subject) {
    matches_.reset();
    matchCount_ = 0;
    if (!engine_) return 0;
    auto matches = std::make_shared<Matches>();
    matches->subject = platform::GbkToUtf8(subject);
    matches->groups = engine_->groups;
    const std::size_t pairs = engine_->groups + 1;
    matches->cut = engine_->Scan(matches->subject, [&](const PCRE2_SIZE* ov) {
        // Every pair is stored, including the PCRE2_UNSET pairs of groups that took no part.
        matches->offsets.insert(matches->offsets.end(), ov, ov + 2 * pairs);
    }) == Engine::End::Cut;
    // The count follows from the offsets: 12 offsets with 2 groups is 12/6 = 2 matches.
    matchCount_ = static_cast<int>(matches->offsets.size() / (2 * pairs));
    matches_ = std::move(matches);
    return matchCount_;
}

int PatternMatcher::MatchCount() const {
    return matchCount_;
}

std::string PatternMatcher::MatchText(int n) const {
    if (!matches_ || n < 1 || n > matchCount_) return {};
    return matches_->Part(std::size_t(n - 1), 0);
}

std::string PatternMatcher::SubMatch(int n, int k) const {
    // Group 0 is refused here; MatchText gives the whole match.
    if (!matches_ || n < 1 || n > matchCount_ || k < 1 || std::uint32_t(k) > matches_->groups)
        return {};
    return matches_->Part(std::size_t(n - 1), std::size_t(k));
}

int PatternMatcher::SubMatchCount() const {
    // After a search with no match, this is 0 even for a pattern with groups.
    return matchCount_ > 0 && matches_ ? static_cast<int>(matches_->groups) : 0;
}

bool PatternMatcher::LimitReached() const {
    return matches_ && matches_->cut;
}

}  // namespace velmora::openplatform
