#include <gtest/gtest.h>

#include "net/Url.h"

namespace velmora::net {
namespace {

struct UrlCase {
    const char* address;
    const char* host;
    const char* hostWithPort;
    const char* path;
    int port;
};

TEST(Url, SplitsAddressesIntoHostPathAndPort) {
    const UrlCase cases[] = {
        {"http://SHOP1:8080/search.htm?search=y", "shop1", "shop1:8080", "/search.htm?search=y",
         8080},
        {"ITEMHOST/item.htm?id=1", "itemhost", "itemhost", "/item.htm?id=1", 80},
        {"http://h", "h", "h", "/", 80},
        {"http://h/a?x=1#anchor", "h", "h", "/a?x=1#anchor", 80},
        // A host that also occurs inside "http://" does not mislead the
        // path search.
        {"http://ttp/x", "ttp", "ttp", "/x", 80},
        {"http://p:81", "p", "p:81", "/", 81},
        // The host is found ignoring case even though it was lower-cased.
        {"http://Item.Taobao.COM:81/a/b.htm", "item.taobao.com", "item.taobao.com:81", "/a/b.htm",
         81},
        // https, the scheme in any case, speaks on 443 unless a port is named.
        {"https://h/x", "h", "h", "/x", 443},
        {"HTTPS://H:8443", "h", "h:8443", "/", 8443},
        // An empty port is the scheme's own.
        {"http://h:/x", "h", "h:", "/x", 80},
        {"https://h:/x", "h", "h:", "/x", 443},
        // The scheme is the first word only, after blanks; one in the query
        // is data.
        {"http://h/item.htm?id=1&back=https://other.example/", "h", "h",
         "/item.htm?id=1&back=https://other.example/", 80},
        {"h/item.htm?back=http://other.example/", "h", "h", "/item.htm?back=http://other.example/",
         80},
        {"  https://h/x", "h", "h", "/x", 443},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        EXPECT_EQ(UrlHost(c.address), c.host);
        EXPECT_EQ(UrlHost(c.address, true), c.hostWithPort);
        EXPECT_EQ(UrlPath(c.address), c.path);
        EXPECT_EQ(UrlPort(c.address), c.port);
        EXPECT_EQ(UrlIsSecure(c.address), c.port == 443 || c.port == 8443);
    }
}

}  // namespace
}  // namespace velmora::net
