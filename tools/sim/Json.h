#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

// A small JSON reader for the simulator's catalog files. Numbers are kept as
// their text so that ids and prices pass through unchanged.
namespace velmora::sim {

struct JsonValue {
    enum class Kind { Null, Bool, Number, String, Array, Object };
    Kind kind = Kind::Null;
    bool boolean = false;
    std::string text;  // string contents (UTF-8) or the number as written
    std::vector<JsonValue> items;
    std::vector<std::pair<std::string, JsonValue>> members;  // document order

    bool IsObject() const { return kind == Kind::Object; }
    bool IsArray() const { return kind == Kind::Array; }
    // The member's value, or nullptr when this is no object or has no such member.
    const JsonValue* Find(std::string_view name) const;
    // Strings and numbers give their text, true/false "true"/"false", others "".
    std::string AsText() const;
};

// Parses a whole document; on failure returns false and describes the place in `error`.
bool ParseJson(std::string_view input, JsonValue& out, std::string& error);

}  // namespace velmora::sim
