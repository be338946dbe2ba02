#pragma once

// The forum's address shapes, the number of the thread on screen and the handlers that move
// the web view from thread to thread.

#include <string>
#include <string_view>

#include "navigation/browser_view.h"

namespace viewer {

// The number of the thread on screen, as text: decimal digits as a rule, but empty after an
// address without a number and whatever the user confirmed in the jump box.
extern std::string CurrentThread;

// "http://host/", a constant of the build.
std::string_view ForumBaseUrl();
// ForumBaseUrl() + "thread-".
std::string_view ThreadUrlPrefix();
// ThreadUrlPrefix() + n + "-1-1.html", n inserted byte for byte without any test.
std::string ThreadUrl(std::string_view n);
// ForumBaseUrl() + "forum.php?mod=guide&view=new".
std::string NewestListUrl();

// Lets a test point the address shapes at a forum it started itself; what the view showed of
// the forum before is forgotten.
void OverrideForumBaseUrlForTesting(std::string baseUrl);

// Navigates the view to ThreadUrl(CurrentThread).
void OpenCurrentThread(BrowserView &view);

// The three commands first ask the view whether the page on screen may be left
// (BrowserView::MayLeave); when not, nothing changes, CurrentThread included.
void ShowPreviousThread(BrowserView &view);  // "上一页"
void ShowNextThread(BrowserView &view);      // "下一页"
void ShowNewestList(BrowserView &view);      // "最新贴"
// A document became ready: reads the thread number back from its address, when it holds
// ThreadUrlPrefix under its own scheme or the other of http:// and https://. N of any page of
// thread N ("N-page-listpage.html", a query or fragment after it); from any other such address,
// the text between the prefix and "-1-1", the empty text included. N, too, of
// ForumBaseUrl() + "forum.php?mod=viewthread&tid=N" with other parameters in any order (under
// either scheme, viewthread_address.h). Any other address leaves the number alone.
void TrackThreadAddress(BrowserView &view);
// The reader stopped a load, or stayed on a page that asked before it was left: the number goes
// back to the one read from the document on screen, which is the last ready one, or the stopped one
// when it had begun to show. view.Url() names the document on screen meanwhile.
void TrackStoppedLoad(BrowserView &view);
// A link or a form asks for a new window: when it names a web address (http/url.h) and the
// reader's act made the request, the view goes there itself, once it may leave the page on screen
// (BrowserView::MayLeave); a page's own request for a web address is offered to the reader
// (BrowserView::OfferNewWindow); any other request leaves the view where it is. The answer is
// always false.
bool KeepNewWindowInView(BrowserView &view);

}  // namespace viewer
