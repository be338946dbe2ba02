#pragma once

// "建议": asks the user for a problem and a contact and posts both to the feedback address.

#include <functional>
#include <string>
#include <string_view>

class QWidget;

namespace viewer {

// A modal input box (the same shape as the jump box's): shows `answer` in its field under
// `caption`; on confirm stores the field's text and returns true, on cancel returns false.
using AskText = std::function<bool(std::string_view caption, std::string &answer)>;

// The address that receives suggestions, a constant of the build.
std::string_view FeedbackUrl();
// Lets a test send suggestions to a server it started itself.
void OverrideFeedbackUrlForTesting(std::string url);

// "title=" + contact + "&content=" + problem, byte for byte, nothing escaped.
std::string SuggestionBody(std::string_view contact, std::string_view problem);

// Asks, posts, and thanks the user when a 2xx answer with a body came; any other outcome gets
// a warning that names its cause, and the two texts are kept, in memory, as the next
// suggestion's initial texts. Runs on the GUI thread; the window keeps handling events while
// the request is under way. The boxes belong to `owner`'s window; once the application is
// asked to quit, or that window is closed or gone, no box is shown. A null owner gives boxes
// of their own.
void SendSuggestion(const AskText &ask, QWidget *owner);

// Test hook: the next suggestion starts empty again.
void ForgetKeptSuggestionForTesting();

}  // namespace viewer
