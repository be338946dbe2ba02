/*
 * Tests drive FetchPage through the Fetch wrapper against a loopback server that records every raw
 * request, checking the bytes sent, the returned body and what comes back in the caller's method,
 * header and raw-header variables. FetcherTest owns the server for each test, and its TearDown
 * resets the process-wide event pump and timeout cap so shortened bounds and pumps do not leak
 * into later tests. Head and Defaults rebuild the expected request: the request line, Host and
 * User-Agent, then the caller's block followed by whichever of the Accept, Referer and
 * Accept-Language lines it lacked. Pump tests install a callback that FetchPage calls during reads
 * and waits, and NestInOuterWait uses it to start a second fetch while the first one waits. The
 * TLS tests make a test authority once per suite and, where the namespaces can be made, trust it
 * only inside a forked child.
 */
#include "http/page_fetcher.h"
#include "http/http_session.h"
#include "loopback_process.h"
#include "loopback_server.h"

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace viewer {
namespace {

using namespace std::chrono_literals;
using loopback::LoopbackServer;
using loopback::Reply;
using loopback::Request;

// The User-Agent line each expected request carries right after Host; Head appends it so tests can
// compare whole raw requests.
constexpr std::string_view kUserAgentLine =
    "User-Agent: Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.0)\r\n";
// Added to the caller's block when no line in it holds the accept key with its blank, in any case,
// so "accept: x" counts but "Accept:x" and "Accept-Language: en" do not; it is the first of the
// defaults.
constexpr std::string_view kAcceptLine =
    "Accept: image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, "
    "application/x-shockwave-flash, application/vnd.ms-excel, application/vnd.ms-powerpoint, "
    "application/msword, */*\r\n";
// The last default, added after Referer when no line of the block holds this key.
constexpr std::string_view kLanguageLine = "Accept-Language: zh-cn\r\n";
// Goes out for a POST with a non-empty body, after the defaults and before Content-Length, even
// when the caller's block already has a Content-Type.
constexpr std::string_view kFormLine = "Content-Type: application/x-www-form-urlencoded\r\n";

// Mirrors FetchPage's parameters with the values of a plain GET through no proxy, so a test sets
// only the fields it is about.
struct FetchArgs {
    std::string method;
    std::string proxyAddress;
    bool useProxy = false;
    std::string headers;
    std::string body;
    // A marker value: it survives only when FetchPage leaves the variable alone, which happens
    // without wantRawHeaders or with an unusable address.
    std::string rawHeaders = "untouched";
    bool wantRawHeaders = false;
    // The caller's task; the tests expect one call per fetch, after the request went out and
    // before the answer is read.
    AfterSend afterSend;
    // Starts at the library's own total bound; the total-bound test lowers it to make a steady
    // trickle end early.
    std::chrono::milliseconds totalBound = kFetchTotalBound;
};

// The result, the caller's variables as FetchPage left them, and the time the call took.
struct Fetched {
    std::string result;
    std::string method;
    std::string headers;
    std::string rawHeaders;
    std::chrono::milliseconds took{};
};

// args is taken by value, so FetchPage writes into this copy's method, headers and rawHeaders and
// those written values are what gets returned; took covers the FetchPage call alone.
Fetched Fetch(const std::string &url, FetchArgs args = {}) {
    const auto started = std::chrono::steady_clock::now();
    std::string result =
        FetchPage(url, args.method, args.proxyAddress, args.useProxy, args.headers, args.body,
                  args.rawHeaders, args.wantRawHeaders, args.afterSend, args.totalBound);
    return {std::move(result), args.method, args.headers, args.rawHeaders,
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                  started)};
}

// The request line and the two lines libcurl puts before the block.
std::string Head(std::string_view verb, std::string_view target, std::string_view host) {
    std::string head = std::string(verb) + " " + std::string(target) + " HTTP/1.1\r\nHost: ";
    head += host;
    head += "\r\n";
    head += kUserAgentLine;
    return head;
}

std::string Defaults(std::string_view url) {
    return std::string(kAcceptLine) + "Referer: " + std::string(url) + "\r\n" +
           std::string(kLanguageLine);
}

// Every test leaves the process as it found it: no pump, no shortened bounds.
class FetcherTest : public ::testing::Test {
protected:
    // Both settings are process-wide; 0 ms restores the usual bounds rather than setting a zero
    // one.
    void TearDown() override {
        SetEventPump({});
        SetHttpTimeoutCapForTesting(0ms);
    }

    // A server that answers every request with `reply`.
    void Serve(std::function<Reply(const Request &)> handler) {
        // Replacing the pointer destroys the previous server, which is how the loops below start a
        // fresh server for each case.
        m_server = std::make_unique<LoopbackServer>(std::move(handler));
        ASSERT_TRUE(m_server->start());
    }
    // The reply is captured by value and copied for each request, so every request, redirects
    // included, gets the same scripted answer.
    void Serve(Reply reply) {
        Serve([reply](const Request &) { return reply; });
    }
    // Needs a server from Serve or ServeTls first, since m_server is dereferenced.
    std::string Url(std::string_view path) const { return m_server->url(path); }
    // The Host value expected for addresses built by Url, which always name the port.
    std::string HostPort() const { return "127.0.0.1:" + std::to_string(m_server->port()); }
    // A snapshot of what the server recorded so far; loops call clearRequests so index 0 is the
    // current case's request.
    std::vector<Request> Requests() const { return m_server->requests(); }

    // A server that answers /inner with `inner` at once and anything else with `outer` 200 ms
    // late, and an event pump that runs `nested` once, while the fetch of /outer waits; not
    // before `ready` says so, when given.
    void NestInOuterWait(std::string inner, std::string outer, std::function<void()> nested,
                         std::function<bool()> ready = {}) {
        // /inner is answered at once so the nested fetch ends inside the outer wait, while the
        // outer answer is held back 200 ms to keep the outer fetch waiting long enough for the
        // pump to fire.
        Serve([inner, outer](const Request &request) {
            if (request.target == "/inner")
                return Reply::Http(200, inner);
            // A hand-built head with an exact Content-Length, so the late answer is complete:
            // "outer body" gives Content-Length: 10.
            return Reply().pause(200ms).send("HTTP/1.1 200 OK\r\nContent-Length: " +
                                             std::to_string(outer.size()) + "\r\n\r\n" + outer);
        });
        // The fetcher calls a copy of the pump, so the flag lives here.
        m_nestedDone = false;
        // The pump ignores the duration it is given; FetchPage calls it many times during the
        // outer fetch, and the flag lets nested run only on the first call for which ready holds.
        SetEventPump([this, nested = std::move(nested), ready = std::move(ready)](auto) {
            if (m_nestedDone || (ready && !ready()))
                return;
            // Set before nested runs because the nested fetch pumps too, and each of its pump
            // calls would otherwise start another nested fetch.
            m_nestedDone = true;
            nested();
        });
    }

    // Owned by the fixture; resetting it ends the server, which cuts off replies left hanging.
    std::unique_ptr<LoopbackServer> m_server;
    bool m_nestedDone = false;
};

// ---------------------------------------------------------------------------------------------
// What goes on the wire

TEST_F(FetcherTest, DiscoveryRequestCarriesExactlyTheThreeDefaultLines) {
    // Default arguments: an empty method, an empty block and no raw headers wanted.
    Serve(Reply::Http(200, "<html>list</html>"));
    const std::string url = Url("/forum.php?mod=guide&view=new");
    const Fetched fetched = Fetch(url);

    EXPECT_EQ(fetched.result, "<html>list</html>");
    // An empty method comes back as "GET", so FetchPage rewrites the caller's variable.
    EXPECT_EQ(fetched.method, "GET");
    EXPECT_EQ(fetched.headers, Defaults(url));
    EXPECT_EQ(fetched.rawHeaders, "untouched");
    const auto requests = Requests();
    ASSERT_EQ(requests.size(), 1u);
    // A GET head ends with the blank line alone: no body and no content lines.
    EXPECT_EQ(requests[0].raw,
              Head("GET", "/forum.php?mod=guide&view=new", HostPort()) + Defaults(url) + "\r\n");
}

// Each case gives the caller's block, the block FetchPage hands back, and the wire text when the
// two differ.
TEST_F(FetcherTest, HeaderBlockIsBuiltAndSentAsTheCallerWroteIt) {
    struct Case {
        const char *name;
        std::string headers;
        std::function<std::string(const std::string &url)> block;  // returned in `headers`
        std::function<std::string(const std::string &url)> wire;   // "" means: same as block
    };
    const std::string accept(kAcceptLine);
    const std::string language(kLanguageLine);
    const auto referer = [](const std::string &url) { return "Referer: " + url + "\r\n"; };
    // A key counts in any case and anywhere in a line ("X-Referer" counts), but only with its
    // blank; a last line without CR LF has the defaults joined straight onto it; lines are kept
    // even when empty or repeated; a blank line inside the block stays in the returned block but
    // is not sent, so it cannot end the head early.
    const std::vector<Case> cases = {
        {"lower-case accept line counts",
         "accept: text/html\r\n",
         [&](auto &url) { return "accept: text/html\r\n" + referer(url) + language; },
         {}},
        {"key inside a longer name counts",
         "X-Referer: 1\r\n",
         [&](auto &) { return "X-Referer: 1\r\n" + accept + language; },
         {}},
        {"accept without blank does not count",
         "Accept:text/html\r\n",
         [&](auto &url) { return "Accept:text/html\r\n" + accept + referer(url) + language; },
         {}},
        {"only accept-language given",
         "Accept-Language: en\r\n",
         [&](auto &url) { return "Accept-Language: en\r\n" + accept + referer(url); },
         {}},
        {"last line without line end is joined",
         "X-A: 1",
         [&](auto &url) { return "X-A: 1" + accept + referer(url) + language; },
         {}},
        {"all three given, nothing added",
         "Referer: r\r\nAccept: a\r\nAccept-Language: l\r\n",
         [&](auto &) { return std::string("Referer: r\r\nAccept: a\r\nAccept-Language: l\r\n"); },
         {}},
        {"line with an empty value is sent",
         "X-Empty:\r\n",
         [&](auto &url) { return "X-Empty:\r\n" + Defaults(url); },
         {}},
        {"two lines of one name both go out",
         "X-Twice: 1\r\nX-Twice: 2\r\n",
         [&](auto &url) { return "X-Twice: 1\r\nX-Twice: 2\r\n" + Defaults(url); },
         {}},
        {"an empty line in the block cannot end the head", "X-A: 1\r\n\r\nX-B: 2\r\n",
         [&](auto &url) { return "X-A: 1\r\n\r\nX-B: 2\r\n" + Defaults(url); },
         [&](auto &url) { return "X-A: 1\r\nX-B: 2\r\n" + Defaults(url); }},
        {"a block of two-byte characters",
         "X-Name: \xd0\xc2\xcc\xfb\r\n",
         [&](auto &url) { return "X-Name: \xd0\xc2\xcc\xfb\r\n" + Defaults(url); },
         {}},
    };
    // One server for all cases, since each case only changes the request.
    Serve(Reply::Http(200, "ok"));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Keeps only this case's request in the log, so the size check below sees one.
        m_server->clearRequests();
        const std::string url = Url("/p");
        FetchArgs args;
        args.headers = c.headers;
        const Fetched fetched = Fetch(url, args);
        EXPECT_EQ(fetched.result, "ok");
        EXPECT_EQ(fetched.headers, c.block(url));
        const auto requests = Requests();
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0].raw,
                  Head("GET", "/p", HostPort()) + (c.wire ? c.wire(url) : c.block(url)) + "\r\n");
    }
}

// For a POST the verb keeps the caller's spelling, and the body follows the blank line with a
// matching Content-Length.
TEST_F(FetcherTest, PostSendsTheVerbAsWrittenAndTheBodyByteForByte) {
    struct Case {
        const char *name;
        std::string method;
        std::string headers;
        std::string body;
        std::string extraBlock;  // after the caller's lines and the defaults
    };
    // 1536 * 1024 = 1572864 bytes, the Content-Length its case expects, with no Expect line in the
    // head.
    const std::string big(1536 * 1024, 'x');  // above libcurl's Expect threshold
    // Any case of "post" keeps the verb as written; Content-Length counts bytes, so the two-byte
    // text plus "=1" gives 4; an empty body still sends the caller's verb but no content lines.
    const std::vector<Case> cases = {
        {"POST with a short body", "POST", "", "a=1",
         std::string(kFormLine) + "Content-Length: 3\r\n"},
        {"lower-case post stays post", "post", "", "a=1",
         std::string(kFormLine) + "Content-Length: 3\r\n"},
        {"mixed case Post", "Post", "", "\xd6\xd0=1",
         std::string(kFormLine) + "Content-Length: 4\r\n"},
        {"empty body: no content lines", "POST", "", "", ""},
        {"empty body with post", "post", "", "", ""},
        {"caller's content type is kept and a second one added", "POST",
         "Content-Type: text/plain\r\n", "abc", std::string(kFormLine) + "Content-Length: 3\r\n"},
        {"a body above 1 MiB has no Expect line", "POST", "", big,
         std::string(kFormLine) + "Content-Length: 1572864\r\n"},
    };
    // The answer echoes the method the server parsed, proving which verb arrived.
    Serve([](const Request &request) { return Reply::Http(200, "got " + request.method); });
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        m_server->clearRequests();
        const std::string url = Url("/submit");
        FetchArgs args;
        args.method = c.method;
        args.headers = c.headers;
        args.body = c.body;
        const Fetched fetched = Fetch(url, args);
        EXPECT_EQ(fetched.method, c.method);
        EXPECT_EQ(fetched.result, "got " + c.method);
        // Order in the block: caller's lines, then the defaults, then the content lines.
        const std::string block = c.headers + Defaults(url) + c.extraBlock;
        EXPECT_EQ(fetched.headers, block);
        const auto requests = Requests();
        ASSERT_EQ(requests.size(), 1u);
        const std::string expected =
            Head(c.method, "/submit", HostPort()) + block + "\r\n" + c.body;
        // The sizes are compared first and the full text is checked without printing it, so the
        // 1.5 MiB case reports only lengths and the head on failure.
        EXPECT_EQ(requests[0].raw.size(), expected.size());
        EXPECT_TRUE(requests[0].raw == expected) << requests[0].head;
    }
}

// Only an exact, case-insensitive "post" counts: "POST " with a trailing blank and "P0ST" with a
// zero fall back to GET, the variable is rewritten to "GET" and the body is not sent.
TEST_F(FetcherTest, AnyOtherMethodIsAGetWithoutBody) {
    Serve(Reply::Http(200, "ok"));
    for (const char *method : {"", "GET", "get", "PUT", "HEAD", "POST ", "P0ST"}) {
        SCOPED_TRACE(method);
        m_server->clearRequests();
        const std::string url = Url("/p");
        FetchArgs args;
        args.method = method;
        args.body = "ignored";
        const Fetched fetched = Fetch(url, args);
        EXPECT_EQ(fetched.method, "GET");
        EXPECT_EQ(fetched.result, "ok");
        const auto requests = Requests();
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0].raw, Head("GET", "/p", HostPort()) + Defaults(url) + "\r\n");
    }
}

// The path reaches the request line as written, except that a blank and CR LF are percent-escaped
// and an empty path becomes "/".
TEST_F(FetcherTest, ObjectPathGoesOnTheRequestLineAsSplit) {
    struct Case {
        const char *name;
        std::string path;    // appended to the server's address
        std::string target;  // on the request line
    };
    const std::vector<Case> cases = {
        {"query kept", "/forum.php?mod=guide&view=new", "/forum.php?mod=guide&view=new"},
        {"dot segments kept", "/a/../b/./c", "/a/../b/./c"},
        {"fragment kept", "/a#b", "/a#b"},
        {"empty query kept", "/a?", "/a?"},
        {"percent escapes kept", "/a%2Fb%zz", "/a%2Fb%zz"},
        {"two-byte characters kept", "/\xd0\xc2.html", "/\xd0\xc2.html"},
        {"a blank cannot split the request line", "/a b", "/a%20b"},
        {"a line break cannot add a header", "/a\r\nX-Injected: 1", "/a%0D%0AX-Injected:%201"},
        {"no path", "", "/"},
    };
    Serve(Reply::Http(200, "ok"));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        m_server->clearRequests();
        // Built by hand rather than with Url so the path, control bytes included, is appended
        // untouched.
        const std::string url = "http://127.0.0.1:" + std::to_string(m_server->port()) + c.path;
        EXPECT_EQ(Fetch(url).result, "ok");
        const auto requests = Requests();
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0].target, c.target);
        EXPECT_EQ(requests[0].raw, Head("GET", c.target, HostPort()) + Defaults(url) + "\r\n");
    }
}

// ---------------------------------------------------------------------------------------------
// Answers and failures

TEST_F(FetcherTest, FailuresEndTheBodyWithWhatArrived) {
    // The 400 ms cap lets silent cases end quickly; every case must still finish within 3 s.
    SetHttpTimeoutCapForTesting(400ms);
    const std::string head100 = "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n";
    const std::string fifty(50, 'f');
    struct Case {
        const char *name;
        std::function<Reply()> reply;  // empty: nobody listens
        std::string url;               // instead of the server, when set
        std::string result;
    };
    // The result keeps the body bytes that came before a failure; a chunked body is decoded; the
    // result stops at the first NUL, so "abc\0def" gives "abc"; a 404 page is still returned.
    const std::vector<Case> cases = {
        {"refused port", {}, "", ""},
        {"host under .invalid", {}, "http://viewer-test.invalid/a", ""},
        {"silence", [] { return Reply().hang(); }, "", ""},
        {"silence in mid-body", [&] { return Reply().send(head100 + fifty).hang(); }, "", fifty},
        {"reset in mid-body", [&] { return Reply().send(head100 + fifty).reset(); }, "", fifty},
        {"close in mid-body", [&] { return Reply().send(head100 + fifty).close(); }, "", fifty},
        {"not HTTP at all", [] { return Reply().send("hello\r\n\r\n").close(); }, "", ""},
        {"chunked body", [] { return Reply::Chunked(200, std::string(3000, 'c'), 700); }, "",
         std::string(3000, 'c')},
        {"NUL in the body", [] { return Reply::Http(200, std::string("abc\0def", 7)); }, "", "abc"},
        {"empty body", [] { return Reply::Http(200, ""); }, "", ""},
        {"404 with a page", [] { return Reply::Http(404, "<p>missing</p>"); }, "",
         "<p>missing</p>"},
        {"slow but never silent for long",
         [&] {
             // Each pause of 250 ms stays under the 400 ms cap, so the cap bounds each silence,
             // not the whole transfer: 50 + 25 + 25 bytes make the full 100.
             return Reply()
                 .send(head100)
                 .pause(250ms)
                 .send(fifty)
                 .pause(250ms)
                 .send(fifty.substr(0, 25))
                 .pause(250ms)
                 .send(fifty.substr(25));
         },
         "", fifty + fifty},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string url = c.url;
        if (c.reply) {
            Serve(c.reply());
            url = Url("/a");
        } else if (url.empty()) {
            url = "http://127.0.0.1:" + std::to_string(loopback::FreeLoopbackPort()) + "/a";
        }
        FetchArgs args;
        args.wantRawHeaders = true;
        const Fetched fetched = Fetch(url, args);
        EXPECT_EQ(fetched.result, c.result);
        // Even with no connection, the defaults land in the caller's header variable.
        EXPECT_EQ(fetched.headers, Defaults(url)) << "the block is built even when sending fails";
        EXPECT_LT(fetched.took, 3s);
        // Ends a server still hanging on its reply before the next case starts one.
        m_server.reset();
    }
}

TEST_F(FetcherTest, TheWholeFetchEndsAtItsTotalBoundHoweverSteadilyBytesCome) {
    // The waits keep their 18 s bounds: only the total bound can end these fetches early.
    const auto head = [](const std::string &body) {
        return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n";
    };
    // The head at once, then one body byte every 50 ms, so the connection is never silent for
    // long.
    const auto drip = [&](const std::string &body) {
        Reply reply;
        reply.send(head(body));
        for (char byte : body)
            reply.pause(50ms).send(std::string(1, byte));
        return reply;
    };
    // 200 bytes at one per 50 ms: 10 s, far past the 1 s bound of its cases.
    const std::string slow(200, 'd');  // 10 s at a byte every 50 ms
    const std::string quick(10, 'q');  // half a second
    struct Case {
        const char *name;
        std::function<Reply()> reply;
        std::chrono::milliseconds bound;
        std::string body;
        bool whole;  // else: only the start of the body, the bytes that came in time
    };
    // With a 1000 ms bound the result is a prefix of the body and took lies between 1.0 and 2.5 s;
    // 10 bytes at 50 ms each take 0.5 s and arrive whole within 5 s.
    const std::vector<Case> cases = {
        {"a byte every 50 ms", [&] { return drip(slow); }, 1000ms, slow, false},
        {"silence after the head", [&] { return Reply().send(head(slow)).hang(); }, 1000ms, slow,
         false},
        {"silence before the head", [] { return Reply().hang(); }, 1000ms, slow, false},
        {"a byte every 50 ms, done in time", [&] { return drip(quick); }, 5000ms, quick, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Serve(c.reply());
        int pumped = 0;
        // Counts calls, to show the pump still runs in fetches that end at the total bound.
        SetEventPump([&pumped](auto) { ++pumped; });
        FetchArgs args;
        args.totalBound = c.bound;
        const Fetched fetched = Fetch(Url("/forum.php?mod=guide&view=new"), args);
        if (c.whole) {
            EXPECT_EQ(fetched.result, c.body);
        } else {
            EXPECT_LT(fetched.result.size(), c.body.size());
            EXPECT_EQ(fetched.result, c.body.substr(0, fetched.result.size()));
            EXPECT_GE(fetched.took, c.bound);
            EXPECT_LT(fetched.took, c.bound + 1500ms);
        }
        EXPECT_GT(pumped, 0) << "the window's events stopped moving";
        // Cleared before the iteration ends because the pump holds a reference to pumped, which
        // goes out of scope here.
        SetEventPump({});
        m_server.reset();
    }
}

// No host, a port outside 0 to 65535, or no path before the query: FetchPage gives up before
// writing any of the caller's variables, so "put" is not rewritten to "GET" and no defaults are
// added.
TEST_F(FetcherTest, AnAddressWithoutAUsableHostOrPortLeavesTheCallersVariablesAlone) {
    for (const char *url :
         {"", "http://", "https://", "http://127.0.0.1?x=1", "http://127.0.0.1:99999/",
          "http://127.0.0.1:-80/", "https://127.0.0.1:99999/"}) {
        SCOPED_TRACE(url);
        FetchArgs args;
        args.method = "put";
        args.headers = "X-A: 1\r\n";
        args.wantRawHeaders = true;
        const Fetched fetched = Fetch(url, args);
        EXPECT_EQ(fetched.result, "");
        EXPECT_EQ(fetched.method, "put");
        EXPECT_EQ(fetched.headers, "X-A: 1\r\n");
        EXPECT_EQ(fetched.rawHeaders, "untouched");
    }
}

// A server that reads nothing lets the 32 MiB body stall once the socket buffers fill; the 300 ms
// cap ends the send within 3 s with an empty result.
TEST_F(FetcherTest, AServerThatReadsNothingEndsThePostAtTheSendBound) {
    SetHttpTimeoutCapForTesting(300ms);
    loopback::SilentListener listener;
    ASSERT_NE(listener.port(), 0);
    FetchArgs args;
    args.method = "POST";
    args.body = std::string(32 * 1024 * 1024, 'p');
    const Fetched fetched =
        Fetch("http://127.0.0.1:" + std::to_string(listener.port()) + "/submit", args);
    EXPECT_EQ(fetched.result, "");
    EXPECT_LT(fetched.took, 3s);
}

// A body of exactly kMaxFetchBodyBytes comes back whole; one 4 bytes longer is cut to the same
// first kMaxFetchBodyBytes bytes.
TEST_F(FetcherTest, BodyStopsAtTheCapAndABodyOfExactlyTheCapIsWhole) {
    const std::string full(kMaxFetchBodyBytes, 'b');
    Serve([&full](const Request &request) {
        return request.target == "/over" ? Reply::Http(200, full + "over") : Reply::Http(200, full);
    });
    const std::string exact = Fetch(Url("/exact")).result;
    EXPECT_EQ(exact.size(), kMaxFetchBodyBytes);
    EXPECT_TRUE(exact == full);
    const std::string over = Fetch(Url("/over")).result;
    EXPECT_EQ(over.size(), kMaxFetchBodyBytes);
    EXPECT_TRUE(over == full);
}

// The raw headers are the status line and header lines of the final answer, each ending in CR LF,
// without the blank line.
TEST_F(FetcherTest, RawHeadersAreTheFinalAnswersHead) {
    struct Case {
        const char *name;
        std::function<Reply(const Request &)> reply;
        std::string rawHeaders;
        std::string result;
    };
    const std::string longValue(1100, 'v');
    // After a redirect only the last head is kept; bare LF endings come back as CR LF; a head with
    // a 1100-byte value is too long and gives the empty text while the body still arrives; no
    // answer writes the empty text rather than leaving the marker.
    const std::vector<Case> cases = {
        {"plain answer", [](const Request &) { return Reply::Http(200, "ok", "X-A: b\r\n"); },
         "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nX-A: b\r\n", "ok"},
        {"after a redirect",
         [](const Request &request) {
             return request.target == "/start" ? Reply::Http(302, "moved", "Location: /end\r\n")
                                               : Reply::Http(200, "end");
         },
         "HTTP/1.1 200 OK\r\nContent-Length: 3\r\n", "end"},
        {"bare line feeds come back with CR LF",
         [](const Request &) {
             return Reply().send("HTTP/1.1 200 OK\nContent-Length: 2\nX-A: b\n\nok");
         },
         "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nX-A: b\r\n", "ok"},
        {"a head longer than the buffer gives the empty text",
         [&](const Request &) { return Reply::Http(200, "ok", "X-Long: " + longValue + "\r\n"); },
         "", "ok"},
        {"no answer gives the empty text", [](const Request &) { return Reply().close(); }, "", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Serve(c.reply);
        FetchArgs args;
        args.wantRawHeaders = true;
        const Fetched fetched = Fetch(Url("/start"), args);
        EXPECT_EQ(fetched.rawHeaders, c.rawHeaders);
        EXPECT_EQ(fetched.result, c.result);
    }
    // Without wantRawHeaders the marker stays, even on success.
    Serve(Reply::Http(200, "ok"));
    EXPECT_EQ(Fetch(Url("/")).rawHeaders, "untouched");
}

TEST_F(FetcherTest, RedirectsAreFollowedUpToTen) {
    // /r/N answers with a redirect to /r/N-1; /r/0 with the page.
    Serve([](const Request &request) {
        // substr(3) skips "/r/", so "/r/7" gives 7 and redirects to "/r/6".
        const int left = std::stoi(request.target.substr(3));
        if (left == 0)
            return Reply::Http(200, "arrived");
        return Reply::Http(302, "", "Location: /r/" + std::to_string(left - 1) + "\r\n");
    });
    // /r/10 needs ten redirects and arrives; /r/11 needs eleven, one over the limit, and gives the
    // empty result.
    EXPECT_EQ(Fetch(Url("/r/10")).result, "arrived");
    EXPECT_EQ(Fetch(Url("/r/11")).result, "");
}

// After a 303 the second request is a plain GET without the body.
TEST_F(FetcherTest, PostAnsweredWithSeeOtherIsFetchedWithAPlainGet) {
    Serve([](const Request &request) {
        if (request.target == "/submit")
            return Reply::Http(303, "", "Location: /done\r\n");
        return Reply::Http(200, request.method + " " + request.body);
    });
    const std::string url = Url("/submit");
    FetchArgs args;
    args.method = "POST";
    args.body = "a=1";
    // "GET " because the second request's method is GET and its body is empty.
    EXPECT_EQ(Fetch(url, args).result, "GET ");
    const auto requests = Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].body, "a=1");
    EXPECT_EQ(requests[1].header("Content-Length"), "");
    EXPECT_EQ(requests[1].body, "");
}

// ---------------------------------------------------------------------------------------------
// The window's events, stopping and nesting

TEST_F(FetcherTest, EventsArePumpedBeforeEveryRead) {
    // 20 * 512 + 1 = 10241 bytes: in 512-byte reads that is 20 full reads and one of a single
    // byte, plus the read that finds the end, 22 in all.
    const std::string body(20 * 512 + 1, 'x');
    Serve(Reply::Http(200, body));
    int pumped = 0;
    SetEventPump([&pumped](auto) { ++pumped; });
    EXPECT_EQ(Fetch(Url("/")).result, body);
    // 21 reads with bytes and the one that finds the end.
    EXPECT_GE(pumped, 22);
}

TEST_F(FetcherTest, EventsArePumpedWhileWaitingForTheAnswer) {
    Serve(Reply().pause(600ms).send("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok"));
    int reads = 0;
    int waits = 0;
    // FetchPage passes how long the pump may run: 0 ms before a read, kFetchWaitSliceMs during a
    // wait; any other value fails the test.
    SetEventPump([&](std::chrono::milliseconds forUpTo) {
        // A read gets one pass over the queue; a wait lets events that keep coming run on.
        if (forUpTo == 0ms)
            ++reads;
        else if (forUpTo == std::chrono::milliseconds(kFetchWaitSliceMs))
            ++waits;
        else
            ADD_FAILURE() << "pumped for " << forUpTo.count() << " ms";
    });
    EXPECT_EQ(Fetch(Url("/")).result, "ok");
    // Two reads, and a call at least every 10 ms of the 600 ms wait (with slack for a busy
    // machine, none for a fetch that only pumps before its reads).
    EXPECT_EQ(reads, 2);
    // The 600 ms wait at one call per 10 ms would give about 60 calls, so 20 leaves room for a
    // slow machine.
    EXPECT_GE(waits, 20);
}

TEST_F(FetcherTest, WithoutAPumpNothingIsProcessedAndTheFetchStillWorks) {
    // Without a pump FetchPage still waits and reads on its own.
    Serve(Reply().pause(100ms).send("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok"));
    SetEventPump({});
    EXPECT_EQ(Fetch(Url("/")).result, "ok");
}

TEST_F(FetcherTest, StopRunningFetchesEndsAFetchStuckInSilence) {
    // The full 18-second bounds: only the stop can end this fetch early.
    Serve(Reply().send("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\npart").hang());
    const auto started = std::chrono::steady_clock::now();
    // Called on every pump call after 200 ms, so StopRunningFetches may be called many times
    // during the one fetch.
    SetEventPump([started](auto) {
        if (std::chrono::steady_clock::now() - started > 200ms)
            StopRunningFetches();
    });
    const Fetched stopped = Fetch(Url("/"));
    // The 4 bytes that came before the stop are returned.
    EXPECT_EQ(stopped.result, "part");
    EXPECT_LT(stopped.took, 3s);

    // Cleared first: the old pump would stop the next fetch too, and the next fetch must show that
    // a stop does not carry over to fetches started later.
    SetEventPump({});
    Serve(Reply::Http(200, "after"));
    EXPECT_EQ(Fetch(Url("/")).result, "after") << "a fetch started after the stop runs normally";
}

TEST_F(FetcherTest, ANestedFetchFromThePumpFinishesFirstWithItsOwnState) {
    std::vector<std::string> finished;
    // Both bodies are 10 bytes, so both raw heads read "Content-Length: 10"; the inner block with
    // X-Inner must not show up in the outer headers.
    NestInOuterWait("inner body", "outer body", [&] {
        FetchArgs args;
        args.headers = "X-Inner: 1\r\n";
        args.wantRawHeaders = true;
        const Fetched inner = Fetch(Url("/inner"), args);
        finished.push_back(inner.result);
        EXPECT_EQ(inner.rawHeaders, "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n");
    });
    FetchArgs args;
    args.wantRawHeaders = true;
    const Fetched outer = Fetch(Url("/outer"), args);
    finished.push_back(outer.result);
    // The inner fetch finishes inside the outer wait, so its body is recorded first.
    EXPECT_EQ(finished, (std::vector<std::string>{"inner body", "outer body"}));
    EXPECT_EQ(outer.headers, Defaults(Url("/outer")));
    EXPECT_EQ(outer.rawHeaders, "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n");
}

// ---------------------------------------------------------------------------------------------
// The caller's task, run while the answer is awaited

TEST_F(FetcherTest, TheTaskRunsOnceAfterTheRequestWentOutAndBeforeTheAnswer) {
    // The server answers only once the task has run, and the task looks for the request at the
    // server: a task run before sending, or only after the answer, fails one of the two.
    std::promise<void> taskRan;
    // Shared so the server thread's copy of the handler can wait on it while the task sets the
    // promise.
    std::shared_future<void> taskSeen = taskRan.get_future().share();
    std::atomic<bool> answeredAfterTask{false};
    // The handler holds the answer until the task has run, waiting at most 10 s, and records
    // whether it did.
    Serve([taskSeen, &answeredAfterTask](const Request &) {
        answeredAfterTask = taskSeen.wait_for(10s) == std::future_status::ready;
        return Reply::Http(200, "list");
    });
    int runs = 0;
    bool requestBeforeTask = false;
    const std::string url = Url("/forum.php?mod=guide&view=new");
    FetchArgs args;
    args.afterSend = [&] {
        ++runs;
        // True only if the server had already recorded the request, which shows the task ran after
        // sending.
        requestBeforeTask = m_server->waitForRequests(1, 10s);
        // Releases the held answer; a second call would throw std::future_error, so the task must
        // run only once here.
        taskRan.set_value();
    };
    EXPECT_EQ(Fetch(url, args).result, "list");
    EXPECT_EQ(runs, 1);
    EXPECT_TRUE(requestBeforeTask);
    EXPECT_TRUE(answeredAfterTask);
    // The task changes nothing on the wire.
    const auto requests = Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].raw,
              Head("GET", "/forum.php?mod=guide&view=new", HostPort()) + Defaults(url) + "\r\n");
}

// The task runs once even when nothing is sent (a refused port, an unusable address, a proxy with
// no address) and still once when a redirect sends a second request.
TEST_F(FetcherTest, TheTaskRunsOnceWhateverBecomesOfTheRequest) {
    struct Case {
        const char *name;
        std::function<Reply(const Request &)> reply;  // empty: nobody listens
        std::string url;                              // instead of the server, when set
        bool useProxy = false;
        std::string result;
    };
    const std::vector<Case> cases = {
        {"refused port", {}, "", false, ""},
        {"no usable address", {}, "http://127.0.0.1:99999/", false, ""},
        {"proxy asked for without an address", {}, "http://127.0.0.1/", true, ""},
        {"silence", [](const Request &) { return Reply().hang(); }, "", false, ""},
        {"reset before the answer", [](const Request &) { return Reply().reset(); }, "", false, ""},
        {"a redirect sends a second request",
         [](const Request &request) {
             return request.target == "/a" ? Reply::Http(302, "", "Location: /b\r\n")
                                           : Reply::Http(200, "arrived");
         },
         "", false, "arrived"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string url = c.url;
        if (c.reply) {
            Serve(c.reply);
            url = Url("/a");
        } else if (url.empty()) {
            // A free loopback port nobody listens on, as in the failure test.
            url = "http://127.0.0.1:" + std::to_string(loopback::FreeLoopbackPort()) + "/a";
        }
        // The rows that end without an answer wait out a short bound; the redirect's two round
        // trips keep the usual one, which a busy machine can exceed by far at 300 ms.
        SetHttpTimeoutCapForTesting(c.result.empty() ? 300ms : 0ms);
        int runs = 0;
        FetchArgs args;
        args.useProxy = c.useProxy;
        // Counts calls, so both a missed run and a second run fail the check below.
        args.afterSend = [&runs] { ++runs; };
        EXPECT_EQ(Fetch(url, args).result, c.result);
        EXPECT_EQ(runs, 1);
        m_server.reset();
    }
}

// The pump starts the nested fetch only once tasks is non-empty, that is after the outer task ran,
// which follows the outer send.
TEST_F(FetcherTest, ANestedFetchRunsItsOwnTaskOnly) {
    std::vector<std::string> tasks;
    // Events run while a connection is made too, so the nested fetch starts once the outer
    // request is out: the outer task has run by then, and must not run again.
    NestInOuterWait(
        "inner", "outer",
        [&] {
            FetchArgs inner;
            inner.afterSend = [&tasks] { tasks.push_back("inner"); };
            EXPECT_EQ(Fetch(Url("/inner"), inner).result, "inner");
        },
        [&tasks] { return !tasks.empty(); });
    FetchArgs outer;
    outer.afterSend = [&tasks] { tasks.push_back("outer"); };
    EXPECT_EQ(Fetch(Url("/outer"), outer).result, "outer");
    // The outer task first, then the inner one, and the outer task not again after the nested
    // fetch.
    EXPECT_EQ(tasks, (std::vector<std::string>{"outer", "inner"}));
}

// ---------------------------------------------------------------------------------------------
// Proxy and direct modes

TEST_F(FetcherTest, ProxyModeSendsTheAbsoluteAddressToTheProxyWhateverTheEnvironment) {
    // Stands in as the proxy: it records the request the fetch sends to it and answers it
    // directly.
    LoopbackServer proxy([](const Request &) { return Reply::Http(200, "via proxy"); });
    ASSERT_TRUE(proxy.start());
    // These variables would bypass any proxy or send to port 1 if FetchPage honoured them; the
    // test expects the request at the given proxy anyway.
    loopback::ScopedEnvironment noProxy("no_proxy", "*");
    loopback::ScopedEnvironment httpProxy("http_proxy", "http://127.0.0.1:1");
    const std::string url = "http://Forum.Example:8080/forum.php?mod=guide&view=new";
    FetchArgs args;
    args.useProxy = true;
    args.proxyAddress = "127.0.0.1:" + std::to_string(proxy.port());
    EXPECT_EQ(Fetch(url, args).result, "via proxy");
    const auto requests = proxy.requests();
    ASSERT_EQ(requests.size(), 1u);
    // The request line carries the absolute address with the host in lower case, as does Host,
    // while Referer keeps the address exactly as passed.
    EXPECT_EQ(requests[0].raw, Head("GET", "http://forum.example:8080/forum.php?mod=guide&view=new",
                                    "forum.example:8080") +
                                   Defaults(url) + "\r\n");
}

// Proxy mode with an empty address ends with an empty result and sends nothing, not even directly.
TEST_F(FetcherTest, ProxyModeWithoutAProxyAddressSendsNothing) {
    Serve(Reply::Http(200, "direct"));
    FetchArgs args;
    args.useProxy = true;
    EXPECT_EQ(Fetch(Url("/"), args).result, "");
    EXPECT_TRUE(Requests().empty());
}

// The proxy variables point at a dead port and no_proxy is unset, so only a direct connection can
// reach the server.
TEST_F(FetcherTest, DirectModeIgnoresProxyVariables) {
    // One second bounds the fetch should a proxy from the environment be tried.
    SetHttpTimeoutCapForTesting(1000ms);
    Serve(Reply::Http(200, "direct"));
    const std::string dead = "http://127.0.0.1:" + std::to_string(loopback::FreeLoopbackPort());
    loopback::ScopedEnvironment httpProxy("http_proxy", dead);
    loopback::ScopedEnvironment allProxy("ALL_PROXY", dead);
    loopback::ScopedEnvironment noProxy("no_proxy", std::nullopt);
    const std::string url = Url("/p");
    EXPECT_EQ(Fetch(url).result, "direct");
    const auto requests = Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].raw, Head("GET", "/p", HostPort()) + Defaults(url) + "\r\n");
}

// Passes through a real proxy binary and checks what the origin receives; skipped when the binary
// is absent.
TEST_F(FetcherTest, ProxyModeThroughARealProxy) {
    const std::string tinyproxy = "/usr/bin/tinyproxy";
    if (!std::filesystem::exists(tinyproxy))
        GTEST_SKIP() << "tinyproxy is not installed";
    Serve([](const Request &request) { return Reply::Http(200, "origin saw " + request.target); });
    // A free port written into the proxy's config; the config's name carries the port, so separate
    // runs get separate files.
    const std::uint16_t port = loopback::FreeLoopbackPort();
    ASSERT_NE(port, 0);
    const std::filesystem::path config = std::filesystem::temp_directory_path() /
                                         ("viewer-tinyproxy-" + std::to_string(port) + ".conf");
    {
        std::ofstream out(config);
        // The proxy listens on and accepts only loopback connections.
        out << "Port " << port << "\nListen 127.0.0.1\nAllow 127.0.0.1\nTimeout 10\n"
            << "MaxClients 10\nLogLevel Critical\n";
    }
    loopback::ChildProcess proxy;
    ASSERT_TRUE(proxy.start(tinyproxy, {"-d", "-c", config.string()}));
    // Waits up to 5 s for the proxy to accept connections before removing the config file.
    const bool listening = loopback::WaitUntilListening(port, 5s);
    std::filesystem::remove(config);
    ASSERT_TRUE(listening) << "tinyproxy did not start";

    const std::string url = Url("/thread-1-1-1.html");
    FetchArgs args;
    args.useProxy = true;
    args.proxyAddress = "127.0.0.1:" + std::to_string(port);
    EXPECT_EQ(Fetch(url, args).result, "origin saw /thread-1-1-1.html");
    const auto requests = Requests();
    ASSERT_EQ(requests.size(), 1u);
    // A Via header naming the proxy shows the request went through it, and Referer arrives
    // unchanged.
    EXPECT_NE(requests[0].header("Via").find("tinyproxy"), std::string::npos) << requests[0].head;
    EXPECT_EQ(requests[0].header("Referer"), url);
    proxy.stop();
}

// ---------------------------------------------------------------------------------------------
// https

// A loopback server that speaks TLS with a certificate of an authority made for this run, which
// the system does not trust; plain HTTP on the same port.
class TlsFetcherTest : public FetcherTest {
protected:
    // Runs the authority script once per suite into a directory named by process id; the script's
    // output is discarded and only its exit status is kept in s_made.
    static void SetUpTestSuite() {
        s_dir = std::filesystem::temp_directory_path() /
                ("viewer-fetch-ca-" + std::to_string(::getpid()));
        const std::string command =
            std::string(VIEWER_MAKE_TEST_CA) + " '" + s_dir.string() + "' >/dev/null 2>&1";
        s_made = std::system(command.c_str()) == 0;
    }
    // Removes the certificates, keys and bundle the script made.
    static void TearDownTestSuite() { std::filesystem::remove_all(s_dir); }

    // serveTls must come before start; the same port then serves both TLS and plain HTTP.
    void ServeTls(std::function<Reply(const Request &)> handler) {
        ASSERT_TRUE(s_made) << "openssl could not make the test's authority";
        m_server = std::make_unique<LoopbackServer>(std::move(handler));
        ASSERT_TRUE(
            m_server->serveTls((s_dir / "server.pem").string(), (s_dir / "server.key").string()));
        ASSERT_TRUE(m_server->start());
    }
    std::string HttpsUrl(std::string_view path) const {
        return "https://" + HostPort() + std::string(path);
    }

    // Shared by all tests of the suite, set once by SetUpTestSuite.
    static inline std::filesystem::path s_dir;
    static inline bool s_made = false;
};

// Neither "https" nor "HTTPS" falls back to plain text when the certificate is refused; the result
// is empty but method and headers are still written.
TEST_F(TlsFetcherTest, ACertificateTheSystemDoesNotTrustIsAFailedRequest) {
    ServeTls([](const Request &) { return Reply::Http(200, "page"); });
    SetHttpTimeoutCapForTesting(5s);
    for (const std::string &url : {HttpsUrl("/forum.php?mod=guide&view=new"),
                                   "HTTPS://" + HostPort() + "/forum.php?mod=guide&view=new"}) {
        SCOPED_TRACE(url);
        const Fetched fetched = Fetch(url);
        EXPECT_EQ(fetched.result, "");
        EXPECT_EQ(fetched.method, "GET");
        EXPECT_EQ(fetched.headers, Defaults(url));
    }
    // No request got through the refused handshake, and none went out in plain text.
    EXPECT_TRUE(Requests().empty());
    // The same port still answers plain HTTP, and only this one request is recorded, not over TLS.
    EXPECT_EQ(Fetch(Url("/plain")).result, "page");
    ASSERT_EQ(Requests().size(), 1u);
    EXPECT_FALSE(Requests()[0].tls);
}

// Brings up the loopback interface of a new network namespace.
bool LoopbackUp() {
    // A datagram socket serves only as the handle for the interface ioctls.
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    ifreq request{};
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    // Reads the current flags first so that setting them adds IFF_UP without clearing the others.
    bool up = ::ioctl(fd, SIOCGIFFLAGS, &request) == 0;
    request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP);
    up = up && ::ioctl(fd, SIOCSIFFLAGS, &request) == 0;
    ::close(fd);
    return up;
}

// Runs `check` in a child process with a mount namespace of its own, where `bundle` is bound over
// the system's bundle file that Debian's libcurl reads, so the test's authority is trusted there
// and nowhere else; and with a network namespace of its own, so that it can serve on port 443.
// The child's exit status: 0 when the check held, 77 when the namespaces could not be made (not
// root).
int RunTrustingBundle(const std::filesystem::path &bundle, const std::function<bool()> &check) {
    // The namespaces are changed in a forked child, so the parent's mounts and network stay as
    // they were.
    const pid_t child = ::fork();
    if (child == 0) {
        // MS_REC | MS_PRIVATE on / keeps the later bind mount from spreading to the parent's mount
        // namespace; any failure exits with 77.
        if (::unshare(CLONE_NEWNS | CLONE_NEWNET) != 0 || !LoopbackUp() ||
            ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount(bundle.c_str(), "/etc/ssl/certs/ca-certificates.crt", nullptr, MS_BIND,
                    nullptr) != 0)
            ::_exit(77);
        ::_exit(check() ? 0 : 1);
    }
    // fork failed: no child to wait for.
    if (child < 0)
        return -1;
    int status = 0;
    // Polls with WNOHANG every 20 ms and kills the child after 60 s, reaping it so no zombie is
    // left.
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (::waitpid(child, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(20ms);
    }
    // A child ended by a signal gives -1, like a timeout or a failed fork.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The check runs in the forked child, which reports only through its exit status, so the lambda
// records failures with expect and stderr instead of gtest assertions.
TEST_F(TlsFetcherTest, ATrustedCertificateCarriesTheSameRequestOverTls) {
    ASSERT_TRUE(s_made);
    const int status = RunTrustingBundle(s_dir / "bundle.crt", [this] {
        SetHttpTimeoutCapForTesting(10s);
        bool held = true;
        const auto expect = [&held](bool condition, const std::string &what) {
            if (!condition) {
                std::fprintf(stderr, "failed: %s\n", what.c_str());
                held = false;
            }
        };
        // Plain visitors are redirected to the https form of the same Host and target, so a plain
        // address must end over TLS.
        ServeTls([](const Request &request) {
            // The plain side sends its visitors to https, as a forum that moved would.
            if (!request.tls)
                return Reply::Http(
                    301, {},
                    "Location: https://" + request.header("Host") + request.target + "\r\n");
            return Reply::Http(200, "<html>list</html>");
        });
        // The last recorded request must be over TLS, and the first, plain or TLS, must match the
        // plain request byte for byte.
        const auto fetchOverTls = [&](const std::string &url, const std::string &host) {
            m_server->clearRequests();
            const Fetched fetched = Fetch(url);
            expect(fetched.result == "<html>list</html>", url + " gave " + fetched.result);
            const auto requests = Requests();
            expect(!requests.empty() && requests.back().tls, url + " did not end over TLS");
            // Byte for byte what the plain request carries.
            if (!requests.empty())
                expect(requests.front().raw == Head("GET", "/forum.php?mod=guide&view=new", host) +
                                                   Defaults(url) + "\r\n",
                       "the request was\n" + requests.front().raw);
        };
        fetchOverTls(HttpsUrl("/forum.php?mod=guide&view=new"), HostPort());
        // A plain address: the first request goes out in plain text, gets the 301 and the second
        // goes over TLS.
        fetchOverTls(Url("/forum.php?mod=guide&view=new"), HostPort());
        // An https address that names no port goes to 443.
        m_server.reset();
        // Port 443 is free for this server in the child's own network namespace.
        m_server = std::make_unique<LoopbackServer>(
            [](const Request &) { return Reply::Http(200, "<html>list</html>"); });
        expect(m_server->serveTls((s_dir / "server.pem").string(), (s_dir / "server.key").string()),
               "no TLS");
        expect(m_server->start(443), "cannot serve on port 443");
        fetchOverTls("https://127.0.0.1/forum.php?mod=guide&view=new", "127.0.0.1");
        // An empty port after the colon also goes to 443, and Host carries the name without a
        // port.
        fetchOverTls("https://localhost:/forum.php?mod=guide&view=new", "localhost");
        return held;
    });
    // 77 is the child's code for namespaces that could not be made.
    if (status == 77)
        GTEST_SKIP() << "no mount namespace of its own here (needs root)";
    EXPECT_EQ(status, 0);
}

}  // namespace
}  // namespace viewer
