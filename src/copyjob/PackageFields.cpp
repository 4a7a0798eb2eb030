#include "copyjob/PackageFields.h"

#include <algorithm>

#include "platform/Gbk.h"
#include "platform/Text.h"

namespace velmora::copyjob {

namespace {

constexpr std::string_view kFullWidthAsterisk = "\xA3\xAA";  // ＊
constexpr std::string_view kFullWidthComma = "\xA3\xAC";     // ，
constexpr std::string_view kFullWidthQuote = "\xA3\xA2";     // ＂

bool IsLineBreakOrTab(char c) {
    return c == '\r' || c == '\n' || c == '\t';
}

// The quote, the comma and the control characters are below 0x40, so they
// never stand for the second byte of a GBK character: a byte-wise look at
// them is exact.
std::string BlanksForLineBreaks(std::string text) {
    for (char& c : text) {
        if (IsLineBreakOrTab(c)) c = ' ';
    }
    return text;
}

// The C0 control characters but tab, CR and LF, and DEL, are left out of
// every field: ESC, BEL or BS from an item would reach the seller's tools
// and screens. Like the quote they are below 0x40 (DEL is 0x7F, which no
// GBK character uses as its second byte), so a byte-wise look is exact.
std::string WithoutControls(std::string_view text) {
    auto isControl = [](char c) {
        const auto b = static_cast<unsigned char>(c);
        return (b < 0x20 && !IsLineBreakOrTab(c)) || b == 0x7F;
    };
    if (std::find_if(text.begin(), text.end(), isControl) == text.end()) return std::string(text);
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (!isControl(c)) out += c;
    }
    return out;
}

bool IsPlainNumber(std::string_view text) {
    if (!text.empty() && text.front() == '-') text.remove_prefix(1);
    bool digits = false, point = false;
    for (char c : text) {
        if (c >= '0' && c <= '9') {
            digits = true;
        } else if (c == '.' && !point) {
            point = true;
        } else {
            return false;
        }
    }
    return digits;
}

}  // namespace

std::string NeutraliseQuoteMarker(std::string_view text) {
    std::string out;
    std::size_t copied = 0;
    // Walks whole characters: a "|" that is the second byte of a Chinese
    // character is no marker, for the writer's replacement as for this one.
    for (std::size_t i = 0; i < text.size(); i += platform::GbkCharLength(text, i)) {
        if (text[i] != '|' || i + 1 >= text.size() || text[i + 1] != '*') continue;
        if (i + 2 < text.size() && text[i + 2] != '|') continue;
        out.append(text.substr(copied, i + 1 - copied)).append(kFullWidthAsterisk);
        copied = i + 2;
    }
    if (copied == 0) return std::string(text);
    out.append(text.substr(copied));
    return out;
}

std::string QuotedField(std::string_view text) {
    std::string t =
        NeutraliseQuoteMarker(BlanksForLineBreaks(WithoutControls(platform::ValidGbk(text))));
    if (t.find('"') == std::string::npos) return t;
    std::string out;
    out.reserve(t.size() + 8);
    for (char c : t) {
        if (c == '"') out += '"';
        out += c;
    }
    return out;
}

std::string DescriptionField(std::string_view text) {
    std::string t = NeutraliseQuoteMarker(WithoutControls(platform::ValidGbk(text)));
    if (t.find('"') == std::string::npos) return t;
    // Every run of quotes must have an even length to read as quotes inside
    // the field; an odd run gets one more.
    std::string out;
    out.reserve(t.size() + 8);
    for (std::size_t i = 0; i < t.size();) {
        if (t[i] != '"') {
            out += t[i++];
            continue;
        }
        std::size_t run = t.find_first_not_of('"', i);
        if (run == std::string::npos) run = t.size();
        std::size_t length = run - i;
        out.append(length + length % 2, '"');
        i = run;
    }
    return out;
}

std::string NumberField(std::string_view text) {
    const std::string_view t = platform::TrimAsciiSpace(text);
    return IsPlainNumber(t) ? std::string(t) : std::string();
}

std::string PlainField(std::string_view text) {
    std::string t =
        NeutraliseQuoteMarker(BlanksForLineBreaks(WithoutControls(platform::ValidGbk(text))));
    if (t.find_first_of("\",") == std::string::npos) return t;
    std::string out;
    for (char c : t) {
        if (c == ',') {
            out += kFullWidthComma;
        } else if (c == '"') {
            out += kFullWidthQuote;
        } else {
            out += c;
        }
    }
    return out;
}

}  // namespace velmora::copyjob
