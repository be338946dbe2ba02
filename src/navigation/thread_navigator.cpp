#include "navigation/thread_navigator.h"

#include <utility>

#include "text/text.h"

#ifndef VIEWER_FORUM_BASE_URL
#error "VIEWER_FORUM_BASE_URL must name the forum's base address"
#endif

namespace viewer {

std::string CurrentThread;

namespace {

// CurrentThread as the ready documents last left it: the number of what is on screen, which a
// step or a jump leaves behind until its own document is ready.
std::string g_shownThread;

struct AddressShapes {
    std::string base = VIEWER_FORUM_BASE_URL;
    std::string prefix = JoinTexts(base, "thread-");
};

AddressShapes &Shapes() {
    static AddressShapes shapes;
    return shapes;
}

// The number in a thread address stands between the prefix and the next one of these.
constexpr std::string_view kNumberEnd = "-1-1";
constexpr std::string_view kThreadUrlEnd = "-1-1.html";
constexpr std::string_view kNewestListPath = "forum.php?mod=guide&view=new";

void StepCurrentThread(BrowserView &view, int step) {
    CurrentThread = ToText(ToNumber(CurrentThread) + ToNumber(step));
    OpenCurrentThread(view);
}

}  // namespace

std::string_view ForumBaseUrl() {
    return Shapes().base;
}

std::string_view ThreadUrlPrefix() {
    return Shapes().prefix;
}

std::string ThreadUrl(std::string_view n) {
    return JoinTexts(ThreadUrlPrefix(), n, kThreadUrlEnd);
}

std::string NewestListUrl() {
    return JoinTexts(ForumBaseUrl(), kNewestListPath);
}

void OverrideForumBaseUrlForTesting(std::string baseUrl) {
    AddressShapes &shapes = Shapes();
    shapes.prefix = JoinTexts(baseUrl, "thread-");
    shapes.base = std::move(baseUrl);
}

void OpenCurrentThread(BrowserView &view) {
    view.Navigate(ThreadUrl(CurrentThread));
}

void ShowPreviousThread(BrowserView &view) {
    StepCurrentThread(view, -1);
}

void ShowNextThread(BrowserView &view) {
    StepCurrentThread(view, 1);
}

void ShowNewestList(BrowserView &view) {
    view.Navigate(NewestListUrl());
}

void TrackThreadAddress(BrowserView &view) {
    const std::string address = view.Url();
    if (FindText(address, ThreadUrlPrefix()) == -1)
        return;
    CurrentThread = ExtractBetween(address, ThreadUrlPrefix(), kNumberEnd);
    g_shownThread = CurrentThread;
}

void TrackStoppedLoad(BrowserView &view) {
    // A load stopped before its answer came leaves the last ready document on screen; one
    // stopped while its page was arriving leaves that page, which never becomes ready.
    CurrentThread = g_shownThread;
    TrackThreadAddress(view);
}

bool KeepNewWindowInView(BrowserView &view) {
    // Only a clicked link takes the view along. A script's pop-up, or a click on something that
    // is no link, would leave the page the user was reading for "about:blank", or for a link
    // the pointer merely rests on.
    if (!view.NewWindowIsUserInitiated())
        return false;
    const std::string target = view.StatusText();
    if (!target.empty())
        view.SetUrl(target);
    return false;
}

}  // namespace viewer
