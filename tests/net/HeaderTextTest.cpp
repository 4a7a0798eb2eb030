/*
 * Table-driven checks of two header-text helpers: TextBetween, which returns what lies between a
 * left and a right marker, and MergeCookies, which adds the cookies of a raw header block to a
 * text the caller already holds. Each case runs under SCOPED_TRACE so that a failure names its
 * input.
 */
#include <gtest/gtest.h>

#include "net/HeaderText.h"

namespace velmora::net {
namespace {

TEST(HeaderText, TextBetweenItsThreeForms) {
    struct Case {
        const char *text, *left, *right, *between;
    };
    // An empty left marker stands for the start of the text and an empty right marker for its end.
    // A marker that is missing, or that differs only in case, gives an empty result.
    const Case cases[] = {
        {"k=v", "=", ";", ""},  // no ";" after the "="
        {"a;b", "", ";", "a"},
        {"a=b", "=", "", "b"},
        {"a=1; b=2;", "=", ";", "1"},
        {"x;a=1", "=", ";", ""},  // the right marker counts only after the left
        {"abc", "z", "", ""},
        {"abc", "", "z", ""},
        {"Set-Cookie: A=1;", "set-cookie:", ";", ""},  // case counts
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " | " + c.left + " | " + c.right);
        EXPECT_EQ(TextBetween(c.text, c.left, c.right), c.between);
    }
}

TEST(HeaderText, CookieMerge) {
    struct Case {
        const char* label;
        std::string headers;
        std::string out;
        std::string merged;
    };
    const Case cases[] = {
        {"one set, one cleared",
         "HTTP/1.1 200 OK\r\nSet-Cookie: a=1; path=/\r\nSet-Cookie: b=; path=/\r\n\r\n", "", "a=1"},
        {"appended to what out holds", "Set-Cookie: c=3; path=/\r\n", "x=9", "x=9; c=3"},
        {"a name twice is appended twice", "Set-Cookie: a=1;\r\nSet-Cookie: a=2;\r\n", "",
         "a=1; a=2"},
        {"a lower-case header name is no cookie", "set-cookie: a=1; path=/\r\n", "", ""},
        {"no \";\" after the \"=\"", "Set-Cookie: a=1\r\n", "x=9", "x=9"},
        {"no cookie at all", "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", "x=9", "x=9"},
        {"blanks around the pair go", "Set-Cookie:   s=5 ;\r\n", "", "s=5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // out starts from the case's own text because MergeCookies appends to what out holds
        // rather than replacing it.
        std::string out = c.out;
        MergeCookies(c.headers, out);
        EXPECT_EQ(out, c.merged);
    }
}

}  // namespace
}  // namespace velmora::net
