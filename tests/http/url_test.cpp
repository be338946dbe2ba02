#include "http/url.h"

#include <gtest/gtest.h>

#include <optional>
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

struct SchemeNameCase {
    const char *name;
    std::string_view text;
    std::string_view scheme;
};

TEST(SchemeName, LettersDigitsPlusMinusDotUpToTheColon) {
    const SchemeNameCase cases[] = {
        {"http as written", "HTTP://h.example/", "HTTP"},
        {"without slashes", "mailto:a@b.example", "mailto"},
        {"digits, plus, minus and dot", "svn+ssh.v-2://h.example", "svn+ssh.v-2"},
        {"drive letter reads as a scheme", "c:\\file", "c"},
        {"digit first", "1http://h.example", ""},
        {"leading blank", " http://h.example", ""},
        {"slash before the colon", "a/b:c", ""},
        {"colon first", ":x", ""},
        {"no colon", "h.example", ""},
        {"empty text", "", ""},
    };
    for (const SchemeNameCase &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SchemeName(c.text), c.scheme);
    }
}

struct SchemeCase {
    const char *name;
    std::string_view url;
    std::optional<HttpScheme> scheme;
};

TEST(UrlScheme, OnlyTheWholePrefixCounts) {
    const SchemeCase cases[] = {
        {"http", "http://h.example/", HttpScheme::Http},
        {"https", "https://h.example/", HttpScheme::Https},
        {"capitals", "HTTPS://h.example/", HttpScheme::Https},
        {"mixed case", "hTTp://h.example/", HttpScheme::Http},
        {"prefix only", "https://", HttpScheme::Https},
        {"one slash", "https:/h.example/", std::nullopt},
        {"no slashes", "http:h.example", std::nullopt},
        {"leading blank", " http://h.example/", std::nullopt},
        {"other scheme", "ftp://h.example/", std::nullopt},
        {"http lookalike", "httpx://h.example/", std::nullopt},
        {"no scheme", "h.example/a", std::nullopt},
        {"empty text", "", std::nullopt},
    };
    for (const SchemeCase &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(UrlScheme(c.url), c.scheme);
    }
}

struct SplitCase {
    const char *name;
    std::string_view url;
    HttpScheme scheme;
    std::string host;
    int port;
    std::string objectPath;
};

// The split that a request is made of: an https address is split as the same address under
// http, but for its port.
TEST(UrlSplit, SchemeHostPortAndObjectPath) {
    EXPECT_EQ(DefaultPort(HttpScheme::Http), 80);
    EXPECT_EQ(DefaultPort(HttpScheme::Https), 443);
    const SplitCase cases[] = {
        {"https without a port means 443", "https://Forum.Example/forum.php?mod=guide",
         HttpScheme::Https, "forum.example", 443, "/forum.php?mod=guide"},
        {"https in capitals with a port", "HTTPS://Forum.Example:8443/A/b", HttpScheme::Https,
         "forum.example", 8443, "/A/b"},
        {"https with port 80", "https://h.example:80/", HttpScheme::Https, "h.example", 80, "/"},
        // 0 stands for the scheme's own port when the connection opens.
        {"https with an empty port text", "https://h.example:/a", HttpScheme::Https, "h.example", 0,
         "/a"},
        {"https host only", "https://h.example", HttpScheme::Https, "h.example", 443, "/"},
        {"https query without a path", "https://h.example?x=1", HttpScheme::Https, "h.example?x=1",
         443, "/"},
        {"https host that is a letter of the scheme", "https://s/a", HttpScheme::Https, "s", 443,
         "/a"},
        {"https host that spells the scheme", "https://HTTPS/x", HttpScheme::Https, "https", 443,
         "/x"},
        {"https prefix only", "https://", HttpScheme::Https, "", 443, "//"},
        {"http as before", "http://Forum.Example:8080/A/b", HttpScheme::Http, "forum.example", 8080,
         "/A/b"},
        {"http without a port means 80", "http://h.example/a", HttpScheme::Http, "h.example", 80,
         "/a"},
        {"no scheme is split as http", "H.example:81/a", HttpScheme::Http, "h.example", 81, "/a"},
        {"https without its slashes is no scheme", "https:/h", HttpScheme::Http, "https", 0, "/h"},
        {"other scheme becomes the host", "ftp://h.example/a", HttpScheme::Http, "ftp", 0,
         "//h.example/a"},
        {"empty text", "", HttpScheme::Http, "", 80, "/"},
    };
    for (const SplitCase &c : cases) {
        SCOPED_TRACE(c.name);
        const UrlParts parts = SplitUrl(c.url);
        EXPECT_EQ(parts.scheme, c.scheme);
        EXPECT_EQ(parts.host, c.host);
        EXPECT_EQ(parts.port, c.port);
        EXPECT_EQ(parts.objectPath, c.objectPath);
    }
}

}  // namespace
}  // namespace viewer
