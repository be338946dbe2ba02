#include "http/url.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace viewer {
namespace {

struct UrlCase {
    const char *name;
    std::string_view url;
    std::string host;
    int port;
    std::string objectPath;
};

TEST(UrlSplit, HostPortAndObjectPath) {
    const UrlCase cases[] = {
        {"newest-threads list", "http://Forum.Example-1.com/forum.php?mod=guide&view=new",
         "forum.example-1.com", 80, "/forum.php?mod=guide&view=new"},
        {"scheme in capitals, port, path keeps its case", "HTTP://Forum.Example.com:8080/A/b",
         "forum.example.com", 8080, "/A/b"},
        {"fragment stays in the path", "http://host.example/a#b", "host.example", 80, "/a#b"},
        {"host only", "http://host.example", "host.example", 80, "/"},
        {"host and port only", "http://host.example:8080", "host.example", 8080, "/"},
        {"no scheme", "Host.Example:8080/a", "host.example", 8080, "/a"},
        {"empty port text", "http://host.example:/a", "host.example", 0, "/a"},
        {"port with a fraction", "http://host.example:80.9/a", "host.example", 80, "/a"},
        {"other scheme becomes the host", "https://host.example/a", "https", 0, "//host.example/a"},
        {"user information, password begins with digits", "http://User:9pw@host.example/a", "user",
         9, "/a"},
        {"user information, password without digits", "http://user:pw@host.example/a", "user", 0,
         "/a"},
        {"query without a path", "http://Host.example?x=1", "host.example?x=1", 80, "/"},
        {"slash right after the scheme", "http:///a", "", 80, "///a"},
        {"empty text", "", "", 80, "/"},
        {"scheme only", "http://", "", 80, "//"},
        {"shorter than the scheme is compared whole", "http:/", "http", 0, "/"},
        {"scheme without slashes", "http:", "http", 0, "/"},
        {"full-width port digits", "http://h.example:\xa3\xb8\xa3\xb1/a", "h.example", 81, "/a"},
        {"port past 32 bits keeps the low bits", "http://h.example:4294967377/a", "h.example", 81,
         "/a"},
        {"two-byte host keeps its second bytes", "http://\xb0\x41Z.example/a", "\xb0\x41z.example",
         80, "/a"},
        // The host is looked for where it begins, not inside the scheme's own letters.
        {"host that is a letter of the scheme", "http://t/a", "t", 80, "/a"},
        {"host that spells the scheme", "HTTP://Http/x", "http", 80, "/x"},
        {"host is found again in the path", "http://a.example/a.example/x", "a.example", 80,
         "/a.example/x"},
    };
    for (const UrlCase &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(UrlHost(c.url), c.host);
        EXPECT_EQ(UrlPort(c.url), c.port);
        EXPECT_EQ(UrlObjectPath(c.url), c.objectPath);
    }
}

}  // namespace
}  // namespace viewer
