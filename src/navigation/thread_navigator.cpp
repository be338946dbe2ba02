#include "navigation/thread_navigator.h"

#include <utility>

#include "text/text.h"

#ifndef VIEWER_FORUM_BASE_URL
#error "VIEWER_FORUM_BASE_URL must name the forum's base address"
#endif

namespace viewer {

std::string CurrentThread;

namespace {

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
}

std::string_view WebAddressOrEmpty(std::string_view text) {
    // Leading blanks and control bytes are what an address parser skips before the scheme.
    std::size_t start = 0;
    while (start < text.size() && static_cast<unsigned char>(text[start]) <= 0x20)
        ++start;
    const std::string_view address = text.substr(start);
    const auto colon = address.find(':');
    if (colon == std::string_view::npos)
        return {};
    std::string scheme(address.substr(0, colon));
    for (char &c : scheme) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    if (scheme != "http" && scheme != "https")
        return {};
    return address;
}

bool KeepNewWindowInView(BrowserView &view) {
    // Only a clicked link takes the view along. A script's pop-up, or a click on something that
    // is no link, would leave the page the user was reading for "about:blank", or for a link
    // the pointer merely rests on.
    if (!view.NewWindowIsUserInitiated())
        return false;
    // The hovered link is the page's to choose, and a navigation of our own passes the engine's
    // rules for page-started ones: a file:, data:, view-source: or chrome: link would open
    // here. Only web addresses are followed.
    const std::string status = view.StatusText();
    const std::string_view target = WebAddressOrEmpty(status);
    if (!target.empty())
        view.SetUrl(std::string(target));
    return false;
}

}  // namespace viewer
