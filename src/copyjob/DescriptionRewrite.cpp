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

}  // namespace

DescriptionRewrite::DescriptionRewrite(std::string text, const std::vector<std::string>& finds)
    : text_(std::move(text)) {
    std::size_t longest = 0;
    for (const std::string& find : finds) longest = std::max(longest, find.size());
    keyBytes_ = std::min(longest, kKeyBytes);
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
        return f.substr(starts_[a], keyBytes_) < f.substr(starts_[b], keyBytes_);
    });
    rankOf_.resize(starts_.size());
    for (std::size_t r = 0; r < order_.size(); ++r) rankOf_[order_[r]] = r;
    live_.resize(order_.size() + 1);
    for (std::size_t r = 0; r < live_.size(); ++r) live_[r] = r;
}

void DescriptionRewrite::ReplaceAll(const std::string& find, const std::string& with) {
    if (find.empty()) return;
    std::vector<std::size_t> at = Occurrences(Fold(find));
    if (at.empty()) return;
    withs_.push_back(with);
    for (std::size_t q : at) {
        claims_[q] = Claim{q + find.size(), withs_.size() - 1};
        Kill(q, q + find.size());
    }
}

// Where the find matches the text not yet replaced, left to right without
// overlap.
std::vector<std::size_t> DescriptionRewrite::Occurrences(const std::string& foldedFind) {
    std::vector<std::size_t> found;
    // Every step's find is an address; anything else matches no start.
    if (!foldedFind.starts_with(kHttp)) return found;
    std::string_view f = folded_;
    const std::string_view key = std::string_view(foldedFind).substr(0, keyBytes_);
    const bool whole = key.size() == foldedFind.size();
    auto head = [&](std::size_t k) { return f.substr(starts_[k], key.size()); };
    auto lo = std::lower_bound(order_.begin(), order_.end(), key,
                               [&](std::size_t k, std::string_view x) { return head(k) < x; });
    auto hi = std::upper_bound(lo, order_.end(), key,
                               [&](std::string_view x, std::size_t k) { return x < head(k); });
    const std::size_t end = std::size_t(hi - order_.begin());
    for (std::size_t r = NextLive(std::size_t(lo - order_.begin())); r < end; r = NextLive(r + 1)) {
        std::size_t q = starts_[order_[r]];
        if (whole || f.substr(q, foldedFind.size()) == foldedFind) found.push_back(q);
    }
    std::sort(found.begin(), found.end());
    const std::size_t len = foldedFind.size();
    std::vector<std::size_t> taken;
    std::size_t free = 0;
    for (std::size_t q : found) {
        if (q < free) continue;
        // A match running into (or starting in) a replaced stretch is not
        // in the current text.
        auto next = claims_.lower_bound(q);
        if (next != claims_.end() && next->first < q + len) continue;
        if (next != claims_.begin() && std::prev(next)->second.end > q) continue;
        taken.push_back(q);
        free = q + len;
    }
    return taken;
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

}  // namespace velmora::copyjob
