#pragma once

// FetchPage: one GET or POST with the viewer's fixed header lines, the whole answer body
// read in 512-byte reads while the window's events keep moving. A request that cannot be
// made yields the empty text; a read that fails ends the body early. The status is never
// looked at, and nothing is reported to the user.

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace viewer {

// requestUrl: an address split by the rules of url.h; one that begins "https://" (any letter
//   case) is split as the same address under "http://" and sent over TLS, to port 443 unless it
//   names another. It is also the Referer line's value, as given.
// method (in/out): "POST" in any letter case sends a POST with that verb as written; anything
//   else sends a GET and is set to "GET".
// proxyAddress / useProxy: with useProxy every request goes through the HTTP proxy
//   proxyAddress (host:port); without it the connection is direct and no proxy setting of
//   the system or the environment is consulted.
// headers (in/out): extra request lines, each ending "\r\n"; on return, the block that was
//   sent (the caller's text, then the missing default lines, then a POST's content lines).
// body: a POST's body; ignored for a GET.
// rawHeaders (out): written only with wantRawHeaders: the final answer's status line and
//   header lines, each ending "\r\n".
// afterSend: run once, as soon as the request has gone out, before the answer is awaited;
//   when the request could not go out, before the fetch returns. It lets the caller do its own
//   slow work while the server answers.
// totalBound: the longest the whole fetch may take, however steadily the bytes come; past it the
//   fetch ends as a failed read does.
// The result is the answer body up to its first zero byte.
using AfterSend = std::function<void()>;
inline constexpr int kFetchTimeoutMs = 18000;
inline constexpr std::chrono::milliseconds kFetchTotalBound{2 * kFetchTimeoutMs};
std::string FetchPage(std::string_view requestUrl, std::string &method,
                      std::string_view proxyAddress, bool useProxy, std::string &headers,
                      std::string_view body, std::string &rawHeaders, bool wantRawHeaders,
                      const AfterSend &afterSend = {},
                      std::chrono::milliseconds totalBound = kFetchTotalBound);

// The user agent that every fetch sends. kFetchTimeoutMs above bounds connecting, and each
// wait for the next byte while sending and receiving; kFetchTotalBound the whole fetch.
inline constexpr std::string_view kFetchUserAgent =
    "Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.0)";
// A body is cut at this size, as if the read there had failed, so no answer can exhaust memory.
inline constexpr std::size_t kMaxFetchBodyBytes = 64u * 1024 * 1024;

// Processes the window's pending events. With a zero time it dispatches what is queued once;
// with more, it goes on while events keep coming, for up to that long, so that work which
// queues its own next step (the web engine's) can get on. A fetch calls it with zero before
// every read, and with kFetchWaitSliceMs at least every 10 ms while it waits to connect or for
// the answer's head, where the window has nothing else to wait for. Without a pump (the
// default) nothing is processed. The application installs its pump once, at start-up.
using EventPump = std::function<void(std::chrono::milliseconds forUpTo)>;
inline constexpr int kFetchWaitSliceMs = 8;
void SetEventPump(EventPump pump);

// Asks every fetch that is running now, nested ones included, to stop: each then ends as a
// failed read does. Fetches started afterwards run normally.
void StopRunningFetches();

}  // namespace viewer
