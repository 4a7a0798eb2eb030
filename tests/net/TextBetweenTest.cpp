/*
 * Case tables for TextBetween, which returns the text after a left marker up to the next right
 * marker, and MergeCookies, which appends name=value pairs from Set-Cookie lines to a cookie
 * string.
 */
#include <gtest/gtest.h>

#include "net/TextBetween.h"

namespace velmora::net {
namespace {

TEST(TextBetween, PicksTheTextBetweenMarkers) {
    struct Case {
        const char* text;
        const char* left;
        const char* right;
        const char* expected;
    };
    // An empty left marker means from the start and an empty right one means to the end. The
    // search is case-sensitive, and the right marker counts only after the left one. If either
    // marker is missing, the result is empty.
    const Case cases[] = {
        {"k=v", "=", ";", ""},  // no ";" after the "="
        {"a;b", "", ";", "a"},
        {"a=b", "=", "", "b"},
        {"x;a=1;b=2;", "=", ";", "1"},
        {";a=1", "=", ";", ""},  // a right marker before the left one does not count
        {"abc", "z", "", ""},
        {"abc", "", "z", ""},
        {"Set-Cookie: a=1; path=/", "Set-Cookie:", ";", " a=1"},
        {"AB=cd;", "b=", ";", ""},  // case-sensitive
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " | " + c.left + " | " + c.right);
        EXPECT_EQ(TextBetween(c.text, c.left, c.right), c.expected);
    }
}

TEST(MergeCookies, AppendsNameValuePairsOfSetCookieLines) {
    struct Case {
        const char* name;
        std::string headers;
        std::string before;
        std::string after;
    };
    // Only the exact "Set-Cookie" spelling counts. The pair before the first ";" is trimmed and
    // appended after "; ". A pair with an empty value or no ";" is skipped, and repeated names are
    // appended again.
    const Case cases[] = {
        {"a cleared cookie adds nothing",
         "HTTP/1.1 200 OK\r\nSet-Cookie: a=1; path=/\r\nSet-Cookie: b=; path=/\r\n\r\n", "", "a=1"},
        {"existing content stays in front", "HTTP/1.1 200 OK\r\nSet-Cookie: c=3; path=/\r\n\r\n",
         "x=9", "x=9; c=3"},
        {"a lower-case header name is ignored",
         "HTTP/1.1 200 OK\r\nset-cookie: a=1; path=/\r\n\r\n", "", ""},
        {"a line without ';' after '=' adds nothing",
         "HTTP/1.1 200 OK\r\nSet-Cookie: a=1\r\nSet-Cookie: d=4;\r\n\r\n", "", "d=4"},
        {"a repeated name is appended twice",
         "HTTP/1.1 200 OK\r\nSet-Cookie: t=1; a\r\nSet-Cookie: t=2; b\r\n\r\n", "", "t=1; t=2"},
        {"no Set-Cookie leaves out unchanged", "HTTP/1.1 200 OK\r\nX: y\r\n\r\n", "keep", "keep"},
        {"blanks around the pair are trimmed",
         "HTTP/1.1 200 OK\r\nSet-Cookie:    sid=abc ; HttpOnly\r\n\r\n", "", "sid=abc"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string out = c.before;
        MergeCookies(c.headers, out);
        EXPECT_EQ(out, c.after);
    }
}

}  // namespace
}  // namespace velmora::net
