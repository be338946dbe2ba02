#pragma once

// The suggestion POST runs on a worker thread while the GUI thread keeps dispatching events.
// The worker and the GUI thread share one record per request; a request the GUI thread has
// stopped waiting for is told to stop and finishes into that record alone. Every worker is
// joined: by the wait that started it, or on the way out, before libcurl's global cleanup.

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

#include "http/form_post.h"

namespace viewer {

// How long the wait lasts without user input before it gives up.
inline constexpr std::chrono::milliseconds kSuggestionWaitBound{90000};

// What became of one suggestion, as the user is told.
enum class SuggestionOutcome {
    Delivered,         // a 2xx answer with a body
    Redirected,        // sent elsewhere by a redirect that a POST cannot follow (`location`)
    TooManyRedirects,  // 307s and 308s that never ended (`location`: the last one's target)
    ErrorStatus,       // the last answer's status was not 2xx
    EmptyAnswer,       // a 2xx answer without a body
    NoConnection,
    NameNotResolved,
    TimedOut,        // the client's bounds or the wait's ran out
    ConnectionLost,  // the connection closed before an answer came
    NotSent,         // the request could not be made at all
    Abandoned,       // the application quit during the wait: nobody is left to tell
};

struct SuggestionResult {
    SuggestionOutcome outcome = SuggestionOutcome::NotSent;
    long status = 0;       // the last answer's status code, 0 when none came
    std::string location;  // where a redirect that was not followed pointed, as sent
};

// The outcome of a finished request: the answer's text decides delivery, its status and the
// client's failure the cause otherwise.
SuggestionResult ResultOf(const FormPostAnswer &answer);

// Posts `body` to `url` on a worker while the events go on; ends when the answer is in, when the
// wait's bound passes without user input, or when the application quits.
SuggestionResult PostWhileDispatching(std::string_view url, std::string_view body);

// The answer's body as a text: UTF-8 answers converted to the code page, cut at a zero byte.
std::string ResponseText(const FormPostAnswer &answer);

// Asks every running POST to stop, waits at most `bound` for the workers to end and joins them;
// true when none is left, and only then may libcurl's global state go.
bool StopSuggestionPosts(std::chrono::milliseconds bound);
std::size_t RunningSuggestionPosts();

// Test hooks: the client's bounds and trusted authorities, and the wait's bound.
void SetSuggestionPostOptionsForTesting(FormPostOptions options);
void SetSuggestionWaitBoundForTesting(std::chrono::milliseconds bound);

}  // namespace viewer
