#include "copyjob/DescriptionRewrite.h"

#include <algorithm>

#include "platform/Gbk.h"
#include "platform/Text.h"

namespace velmora::copyjob {

namespace {

constexpr std::string_view kHttp = "http://";

// ASCII letters of one-byte characters folded to lower case, the way the
// case-blind search compares them; two-byte characters stay as they are.
std::string Fold(std::string_view text) {
    std::string out(text);
    for (std::size_t i = 0; i < out.size();) {
        std::size_t len = platform::GbkCharLength(out, i);
        if (len == 1 && out[i] >= 'A' && out[i] <= 'Z') out[i] = char(out[i] - 'A' + 'a');
        i += len;
    }
    return out;
}

// True unless the text ends in half a character: a match of it could then
// end inside a character of the description, out of step with the walk.
bool EndsOnCharacter(std::string_view text) {
    std::size_t i = 0, last = 0;
    while (i < text.size()) {
        last = i;
        i += platform::GbkCharLength(text, i);
    }
    return text.empty() || i - last == 2 ||
           !platform::IsGbkLeadByte(static_cast<unsigned char>(text[last]));
}

}  // namespace

DescriptionRewrite::DescriptionRewrite(std::string text, const std::vector<std::string>& finds)
    : text_(std::move(text)) {
    for (const std::string& find : finds) {
        std::string folded = Fold(find);
        if (!folded.starts_with(kHttp) || !EndsOnCharacter(find) ||
            folded.find("file:") != std::string::npos) {
            quick_ = false;
            return;
        }
        longest_ = std::max(longest_, folded.size());
        for (unsigned char c : folded) findBytes_[c] = true;
        finds_.insert(std::move(folded));
    }
    folded_ = Fold(text_);
    for (std::size_t i = 0; i < folded_.size(); i += platform::GbkCharLength(folded_, i)) {
        if (folded_.compare(i, kHttp.size(), kHttp) == 0) starts_.push_back(i);
    }
    order_.resize(starts_.size());
    for (std::size_t k = 0; k < order_.size(); ++k) order_[k] = k;
    // Up to the longest find is enough: the starts a find matches are then
    // one run of this order.
    std::sort(order_.begin(), order_.end(), [this](std::size_t a, std::size_t b) {
        std::string_view f = folded_;
        return f.substr(starts_[a], longest_) < f.substr(starts_[b], longest_);
    });
    rankOf_.resize(starts_.size());
    for (std::size_t r = 0; r < order_.size(); ++r) rankOf_[order_[r]] = r;
    live_.resize(order_.size() + 1);
    for (std::size_t r = 0; r < live_.size(); ++r) live_[r] = r;
}

void DescriptionRewrite::ReplaceAll(const std::string& find, const std::string& with) {
    if (find.empty()) return;
    std::string foldedFind;
    if (quick_) {
        foldedFind = Fold(find);
        if (!QuickStepPossible(foldedFind, with)) FallBack();
    }
    if (!quick_) {
        text_ = platform::Replace(text_, find, with, true);
        return;
    }
    std::vector<std::size_t> at = Occurrences(foldedFind);
    if (with.empty()) {
        for (std::size_t q : at) {
            if (!RemovalIsSafe(q, find.size(), at)) {
                FallBack();
                text_ = platform::Replace(text_, find, with, true);
                return;
            }
        }
    }
    withs_.push_back(with);
    for (std::size_t q : at) {
        claims_[q] = Claim{q + find.size(), withs_.size() - 1};
        Kill(q, q + find.size());
    }
}

bool DescriptionRewrite::QuickStepPossible(const std::string& foldedFind,
                                           const std::string& with) const {
    if (!finds_.contains(foldedFind)) return false;
    if (with.empty()) return true;
    // A new text must not let a later find match across its edges: one
    // that starts before it would have to hold "file:", one that starts
    // inside it needs "http://" or the start of it at its end.
    std::string foldedWith = Fold(with);
    if (!foldedWith.starts_with("file:") || !EndsOnCharacter(with) ||
        foldedWith.find(kHttp) != std::string::npos) {
        return false;
    }
    for (std::size_t n = 1; n < kHttp.size(); ++n) {
        if (foldedWith.ends_with(kHttp.substr(0, n))) return false;
    }
    return true;
}

// Where the find matches the current text, left to right without overlap.
std::vector<std::size_t> DescriptionRewrite::Occurrences(const std::string& foldedFind) {
    std::string_view f = folded_;
    const std::size_t len = foldedFind.size();
    auto head = [&](std::size_t k) { return f.substr(starts_[k], len); };
    auto lo = std::lower_bound(order_.begin(), order_.end(), foldedFind,
                               [&](std::size_t k, const std::string& x) { return head(k) < x; });
    auto hi = std::upper_bound(lo, order_.end(), foldedFind,
                               [&](const std::string& x, std::size_t k) { return x < head(k); });
    std::vector<std::size_t> found;
    const std::size_t end = std::size_t(hi - order_.begin());
    for (std::size_t r = NextLive(std::size_t(lo - order_.begin())); r < end; r = NextLive(r + 1)) {
        std::size_t q = starts_[order_[r]];
        // A start overlapping a replaced stretch is not in the current text.
        auto next = claims_.lower_bound(q);
        if (next != claims_.end() && next->first < q + len) continue;
        if (next != claims_.begin() && std::prev(next)->second.end > q) continue;
        found.push_back(q);
    }
    std::sort(found.begin(), found.end());
    std::vector<std::size_t> taken;
    std::size_t free = 0;
    for (std::size_t q : found) {
        if (q < free) continue;
        taken.push_back(q);
        free = q + len;
    }
    return taken;
}

// Removing the match at `at` joins the text on its two sides. A later find
// could only match across the join if it held the character just before
// it; text put in by an earlier step cannot start such a match. `same`
// holds this step's matches (each `len` long), removed along with it.
bool DescriptionRewrite::RemovalIsSafe(std::size_t at, std::size_t len,
                                       const std::vector<std::size_t>& same) const {
    std::size_t left = at;
    while (left > 0) {
        auto claim = claims_.upper_bound(left - 1);
        if (claim != claims_.begin() && std::prev(claim)->second.end > left - 1) {
            const auto& [start, c] = *std::prev(claim);
            if (!withs_[c.with].empty()) return true;
            left = start;
            continue;
        }
        if (left >= len && std::binary_search(same.begin(), same.end(), left - len)) {
            left -= len;
            continue;
        }
        return !findBytes_[static_cast<unsigned char>(folded_[left - 1])];
    }
    return true;
}

std::size_t DescriptionRewrite::NextLive(std::size_t rank) {
    std::size_t root = rank;
    while (live_[root] != root) root = live_[root];
    while (live_[rank] != root) {
        std::size_t next = live_[rank];
        live_[rank] = root;
        rank = next;
    }
    return root;
}

// The "http://" starts inside a replaced stretch never match again.
void DescriptionRewrite::Kill(std::size_t from, std::size_t to) {
    auto k = std::lower_bound(starts_.begin(), starts_.end(), from);
    for (; k != starts_.end() && *k < to; ++k) {
        std::size_t r = rankOf_[std::size_t(k - starts_.begin())];
        live_[r] = r + 1;
    }
}

std::string DescriptionRewrite::Result() const {
    if (!quick_) return text_;
    std::string out;
    out.reserve(text_.size());
    std::size_t pos = 0;
    for (const auto& [start, c] : claims_) {
        out.append(text_, pos, start - pos);
        out += withs_[c.with];
        pos = c.end;
    }
    out.append(text_, pos);
    return out;
}

void DescriptionRewrite::FallBack() {
    if (!quick_) return;
    text_ = Result();
    quick_ = false;
    folded_.clear();
    starts_.clear();
    order_.clear();
    rankOf_.clear();
    live_.clear();
    claims_.clear();
    withs_.clear();
}

}  // namespace velmora::copyjob
