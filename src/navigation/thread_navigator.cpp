#include "navigation/thread_navigator.h"

#include <optional>
#include <utility>

#include "http/url.h"
#include "navigation/viewthread_address.h"
#include "text/text.h"

#ifndef VIEWER_FORUM_BASE_URL
#error "VIEWER_FORUM_BASE_URL must name the forum's base address"
#endif

namespace viewer {

std::string CurrentThread;

namespace {

// CurrentThread as the ready documents last left it: the number of what is on screen, which a
// step or a jump leaves behind until its own document is ready. Empty until a thread's document
// has been ready: before that, the number is the one the start-up found.
std::optional<std::string> g_shownThread;

// The prefix with its "http://" read as "https://", or the reverse.
std::string OtherSchemePrefix(std::string_view prefix) {
    if (prefix.starts_with("http://"))
        return JoinTexts("https://", prefix.substr(7));
    if (prefix.starts_with("https://"))
        return JoinTexts("http://", prefix.substr(8));
    return {};
}

struct AddressShapes {
    std::string base = VIEWER_FORUM_BASE_URL;
    std::string prefix = JoinTexts(base, "thread-");
    std::string otherSchemePrefix = OtherSchemePrefix(prefix);
    std::string otherSchemeBase = OtherSchemePrefix(base);
};

AddressShapes &Shapes() {
    static AddressShapes shapes;
    return shapes;
}

// In any other thread address, the number stands between the prefix and the next one of these.
constexpr std::string_view kNumberEnd = "-1-1";
constexpr std::string_view kPageAddressEnd = ".html";
constexpr std::string_view kThreadUrlEnd = "-1-1.html";
constexpr std::string_view kNewestListPath = "forum.php?mod=guide&view=new";

// The position just after the run of ASCII digits that starts at `at`; nullopt when no digit
// stands there.
std::optional<std::size_t> SkipDigits(std::string_view text, std::size_t at) {
    const std::size_t start = at;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9')
        ++at;
    return at > start ? std::optional(at) : std::nullopt;
}

// The forum writes every page of a thread as "N-page-listpage.html", the list page being the
// page of the newest list that the thread was opened from; a query or a fragment may follow.
// `rest` is the text after the prefix: N when it has this shape, nullopt otherwise.
std::optional<std::string_view> NumberOfThreadPage(std::string_view rest) {
    const std::optional<std::size_t> numberEnd = SkipDigits(rest, 0);
    if (!numberEnd || *numberEnd == rest.size() || rest[*numberEnd] != '-')
        return std::nullopt;
    const std::optional<std::size_t> pageEnd = SkipDigits(rest, *numberEnd + 1);
    if (!pageEnd || *pageEnd == rest.size() || rest[*pageEnd] != '-')
        return std::nullopt;
    const std::optional<std::size_t> listPageEnd = SkipDigits(rest, *pageEnd + 1);
    if (!listPageEnd)
        return std::nullopt;
    std::string_view tail = rest.substr(*listPageEnd);
    if (!tail.starts_with(kPageAddressEnd))
        return std::nullopt;
    tail.remove_prefix(kPageAddressEnd.size());
    if (!tail.empty() && tail.front() != '?' && tail.front() != '#')
        return std::nullopt;
    return rest.substr(0, *numberEnd);
}

void StepCurrentThread(BrowserView &view, int step) {
    // A reader who stays keeps the page and its number.
    if (!view.MayLeave())
        return;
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
    shapes.otherSchemePrefix = OtherSchemePrefix(shapes.prefix);
    shapes.otherSchemeBase = OtherSchemePrefix(baseUrl);
    shapes.base = std::move(baseUrl);
    g_shownThread.reset();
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
    if (!view.MayLeave())
        return;
    view.Navigate(NewestListUrl());
}

void TrackThreadAddress(BrowserView &view) {
    const std::string address = view.Url();
    // Search results and "last post" links show a thread at forum.php?mod=viewthread&tid=N, on
    // the forum's host under either scheme; a redirect is read where it has landed.
    for (const std::string_view base :
         {ForumBaseUrl(), std::string_view(Shapes().otherSchemeBase)}) {
        if (const std::optional<std::string_view> number = ViewThreadNumber(address, base)) {
            CurrentThread = std::string(*number);
            g_shownThread = CurrentThread;
            return;
        }
    }
    // A forum that moved to https, or back, shows its threads under the other scheme; host, port
    // and path still compare byte for byte. Where both stand, the first one counts.
    std::string_view prefix = ThreadUrlPrefix();
    int found = FindText(address, prefix);
    if (const std::string_view other = Shapes().otherSchemePrefix; !other.empty()) {
        const int otherFound = FindText(address, other);
        if (otherFound != -1 && (found == -1 || otherFound < found)) {
            prefix = other;
            found = otherFound;
        }
    }
    if (found == -1)
        return;
    const std::string_view rest =
        std::string_view(address).substr(static_cast<std::size_t>(found) - 1 + prefix.size());
    // Another page of the thread, or a thread opened from another page of the newest list, names
    // the same thread; any other address keeps the number that stands before "-1-1", which is
    // how a confirmed jump text such as "abc" comes back from its own address.
    if (const std::optional<std::string_view> number = NumberOfThreadPage(rest))
        CurrentThread = std::string(*number);
    else
        CurrentThread = ExtractBetween(address, prefix, kNumberEnd);
    g_shownThread = CurrentThread;
}

void TrackStoppedLoad(BrowserView &view) {
    // A load stopped before its answer came leaves the last ready document on screen; one
    // stopped while its page was arriving leaves that page, which never becomes ready.
    if (g_shownThread)
        CurrentThread = *g_shownThread;
    TrackThreadAddress(view);
}

bool KeepNewWindowInView(BrowserView &view) {
    // The address is the one the request names, never the link the pointer happens to rest on.
    // A navigation of our own passes the engine's rules for page-started ones: a file:, data:,
    // view-source: or chrome: address would open here. Only web addresses are followed.
    const std::string requested = view.NewWindowUrl();
    const std::string_view target = WebAddressOrEmpty(requested);
    if (target.empty())
        return false;
    // Only the reader's own act takes the view along; a page's own window would leave the page
    // the reader was reading, so it is only offered. A browser would open the reader's link
    // beside the page; here it replaces it, so typed text asks first.
    if (!view.NewWindowIsUserInitiated())
        view.OfferNewWindow(std::string(target));
    else if (view.MayLeave())
        view.SetUrl(std::string(target));
    return false;
}

}  // namespace viewer
