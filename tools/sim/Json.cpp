/*
 * Reads JSON text into JsonValue trees by recursive descent. ParseJson resets the output and hands
 * the input to a Parser, whose Value picks Object, Array, String, Number or Literal from the first
 * non-blank byte. Each of those rules advances one shared byte offset. The first failure message
 * is kept and reported with that offset. Strings come out as UTF-8, numbers keep their written
 * text, and object members stay in document order.
 */
#include "sim/Json.h"

#include <cstdint>

namespace velmora::sim {

// Scans the members in document order, so when names repeat the first one wins; arrays and scalars
// give nullptr.
const JsonValue* JsonValue::Find(std::string_view name) const {
    if (kind != Kind::Object) return nullptr;
    for (const auto& [key, value] : members) {
        if (key == name) return &value;
    }
    return nullptr;
}

// Null, arrays and objects all fall to the default and give an empty string, so callers cannot
// tell them apart from an empty string value.
std::string JsonValue::AsText() const {
    switch (kind) {
        case Kind::String:
        case Kind::Number:
            return text;
        case Kind::Bool:
            return boolean ? "true" : "false";
        default:
            return {};
    }
}

namespace {

// Each rule starts reading at pos_ and leaves it just past what it consumed, or at the byte where
// it failed.
class Parser {
public:
    explicit Parser(std::string_view input) : in_(input) {}

    // A document is one value followed only by blanks, so "1 2" parses the 1 and then fails on the
    // trailing text "at byte 2".
    bool Document(JsonValue& out, std::string& error) {
        bool ok = Value(out, 0);
        if (ok) {
            SkipBlanks();
            if (pos_ != in_.size()) ok = Fail("unexpected text after the document");
        }
        if (!ok) error = error_ + " at byte " + std::to_string(pos_);
        return ok;
    }

private:
    // Value rejects any depth above this; depth grows by one for each enclosing array or object,
    // which bounds the recursion on a long run of '['.
    static constexpr int kMaxDepth = 64;

    // Records only the first message and always returns false, so a rule can write return
    // Fail(...).
    bool Fail(const char* what) {
        if (error_.empty()) error_ = what;
        return false;
    }

    void SkipBlanks() {
        while (pos_ < in_.size() &&
               (in_[pos_] == ' ' || in_[pos_] == '\t' || in_[pos_] == '\n' || in_[pos_] == '\r'))
            ++pos_;
    }

    // Compares the next bytes with the whole word; input that ends early, as in "tru", yields a
    // shorter substring and fails.
    bool Literal(std::string_view word) {
        if (in_.substr(pos_, word.size()) != word) return Fail("unknown literal");
        pos_ += word.size();
        return true;
    }

    // The kind is set before a string, bool or null is read, so a failed read still leaves that
    // kind in out.
    bool Value(JsonValue& out, int depth) {
        if (depth > kMaxDepth) return Fail("nesting too deep");
        SkipBlanks();
        if (pos_ >= in_.size()) return Fail("unexpected end");
        char c = in_[pos_];
        if (c == '{') return Object(out, depth);
        if (c == '[') return Array(out, depth);
        if (c == '"') {
            out.kind = JsonValue::Kind::String;
            return String(out.text);
        }
        if (c == 't' || c == 'f') {
            out.kind = JsonValue::Kind::Bool;
            out.boolean = c == 't';
            return Literal(c == 't' ? "true" : "false");
        }
        if (c == 'n') {
            out.kind = JsonValue::Kind::Null;
            return Literal("null");
        }
        if (c == '-' || (c >= '0' && c <= '9')) return Number(out);
        return Fail("unexpected character");
    }

    // Collects the run of digits, '.', 'e', 'E', '+' and '-' after an optional minus and keeps it
    // as written, so "12.50" stays "12.50"; a run with no digit, such as a lone '-', fails.
    bool Number(JsonValue& out) {
        std::size_t start = pos_;
        if (in_[pos_] == '-') ++pos_;
        bool digits = false;
        while (pos_ < in_.size()) {
            char c = in_[pos_];
            if (c >= '0' && c <= '9') {
                digits = true;
            } else if (c != '.' && c != 'e' && c != 'E' && c != '+' && c != '-') {
                break;
            }
            ++pos_;
        }
        if (!digits) return Fail("bad number");
        out.kind = JsonValue::Kind::Number;
        out.text = std::string(in_.substr(start, pos_ - start));
        return true;
    }

    // Encodes by range in one to four bytes; U+00E9 becomes 0xC3 0xA9, the lead byte holding cp >>
    // 6 and the trailing byte the low six bits.
    static void AppendUtf8(std::string& out, std::uint32_t cp) {
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (cp < 0x800) {
            out += static_cast<char>(0xC0 | (cp >> 6));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += static_cast<char>(0xE0 | (cp >> 12));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (cp >> 18));
            out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }

    // Reads exactly four hex digits of either case, most significant first; with fewer than four
    // bytes left it fails before reading any.
    bool Hex4(std::uint32_t& value) {
        if (pos_ + 4 > in_.size()) return Fail("short \\u escape");
        value = 0;
        for (int i = 0; i < 4; ++i) {
            char c = in_[pos_++];
            value <<= 4;
            if (c >= '0' && c <= '9') {
                value |= static_cast<std::uint32_t>(c - '0');
            } else if (c >= 'a' && c <= 'f') {
                value |= static_cast<std::uint32_t>(c - 'a' + 10);
            } else if (c >= 'A' && c <= 'F') {
                value |= static_cast<std::uint32_t>(c - 'A' + 10);
            } else {
                return Fail("bad \\u escape");
            }
        }
        return true;
    }

    // Called with pos_ on the opening quote; bytes 0x80 and above are copied unchanged, raw bytes
    // below 0x20 are rejected, and a backslash as the last byte ends as an unterminated string.
    bool String(std::string& out) {
        ++pos_;  // opening quote
        out.clear();
        while (pos_ < in_.size()) {
            char c = in_[pos_++];
            if (c == '"') return true;
            if (static_cast<unsigned char>(c) < 0x20) return Fail("control character in string");
            if (c != '\\') {
                out += c;
                continue;
            }
            if (pos_ >= in_.size()) break;
            char e = in_[pos_++];
            switch (e) {
                case '"':
                    out += '"';
                    break;
                case '\\':
                    out += '\\';
                    break;
                case '/':
                    out += '/';
                    break;
                case 'b':
                    out += '\b';
                    break;
                case 'f':
                    out += '\f';
                    break;
                case 'n':
                    out += '\n';
                    break;
                case 'r':
                    out += '\r';
                    break;
                case 't':
                    out += '\t';
                    break;
                case 'u': {
                    std::uint32_t cp = 0;
                    if (!Hex4(cp)) return false;
                    if (cp >= 0xD800 && cp < 0xDC00) {
                        std::uint32_t low = 0;
                        if (in_.substr(pos_, 2) != "\\u") return Fail("lone surrogate");
                        pos_ += 2;
                        if (!Hex4(low) || low < 0xDC00 || low > 0xDFFF)
                            return Fail("bad surrogate pair");
                        cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                    } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
                        return Fail("lone surrogate");
                    }
                    AppendUtf8(out, cp);
                    break;
                }
                default:
                    return Fail("bad escape");
            }
        }
        return Fail("unterminated string");
    }

    // Called with pos_ on '['; a comma requires a following value, so "[1,]" fails on ']' as an
    // unexpected character.
    bool Array(JsonValue& out, int depth) {
        ++pos_;
        out.kind = JsonValue::Kind::Array;
        SkipBlanks();
        if (pos_ < in_.size() && in_[pos_] == ']') {
            ++pos_;
            return true;
        }
        while (true) {
            // The element is added first and then filled in place; on failure the partly built
            // array stays in out.
            out.items.emplace_back();
            if (!Value(out.items.back(), depth + 1)) return false;
            SkipBlanks();
            if (pos_ >= in_.size()) return Fail("unterminated array");
            char c = in_[pos_++];
            if (c == ']') return true;
            if (c != ',') return Fail("expected , or ]");
        }
    }

    // Duplicate names are all kept; a comma must be followed by a quoted name, so a trailing comma
    // fails with "expected a member name".
    bool Object(JsonValue& out, int depth) {
        ++pos_;
        out.kind = JsonValue::Kind::Object;
        SkipBlanks();
        if (pos_ < in_.size() && in_[pos_] == '}') {
            ++pos_;
            return true;
        }
        while (true) {
            SkipBlanks();
            if (pos_ >= in_.size() || in_[pos_] != '"') return Fail("expected a member name");
            std::string name;
            if (!String(name)) return false;
            SkipBlanks();
            if (pos_ >= in_.size() || in_[pos_] != ':') return Fail("expected :");
            ++pos_;
            out.members.emplace_back(std::move(name), JsonValue{});
            if (!Value(out.members.back().second, depth + 1)) return false;
            SkipBlanks();
            if (pos_ >= in_.size()) return Fail("unterminated object");
            char c = in_[pos_++];
            if (c == '}') return true;
            if (c != ',') return Fail("expected , or }");
        }
    }

    std::string_view in_;
    std::size_t pos_ = 0;
    std::string error_;
};

}  // namespace

// Resets out first, so nothing from an earlier parse survives into a new or failed one.
bool ParseJson(std::string_view input, JsonValue& out, std::string& error) {
    out = JsonValue{};
    Parser parser(input);
    return parser.Document(out, error);
}

}  // namespace velmora::sim
