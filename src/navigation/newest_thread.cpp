#include "navigation/newest_thread.h"

#include "http/page_fetcher.h"
#include "navigation/newest_row.h"
#include "navigation/thread_navigator.h"
#include "text/text.h"

namespace viewer {

std::string GuidePageHtml;

std::string GuideStartMarker() {
    return JoinTexts("\">\n<tr>\n<td class=\"icn\">\n<a href=\"", ThreadUrlPrefix());
}

std::string_view GuideEndMarker() {
    // "新窗口打开" in GBK.
    return "-1-1.html\" title=\"\xd0\xc2\xb4\xb0\xbf\xda\xb4\xf2\xbf\xaa\" target=\"_blank\">";
}

void ShowNewestThread(BrowserView &view) {
    ShowNewestThread([&view]() -> BrowserView & { return view; });
}

void ShowNewestThread(const OpenView &openView, const StillWanted &stillWanted) {
    std::string method;
    std::string headers;
    std::string rawHeaders;
    BrowserView *view = nullptr;
    std::string page = FetchPage(NewestListUrl(), method, "", false, headers, "", rawHeaders, false,
                                 [&] { view = &openView(); });
    if (stillWanted && !stillWanted())
        return;
    GuidePageHtml = std::move(page);
    CurrentThread = ExtractBetween(GuidePageHtml, GuideStartMarker(), GuideEndMarker());
    // The forum's current pages end their lines in CRLF and link their threads relatively, which
    // the markers never match: the same rows are read again, tolerating both.
    if (CurrentThread.empty())
        CurrentThread = FirstRowThreadNumber(GuidePageHtml, ForumBaseUrl());
    // The fetch has run openView before it returned. Without a number there is no thread to
    // open: the list itself shows the reader what the forum answered, and a reload asks again.
    if (CurrentThread.empty())
        view->Navigate(NewestListUrl());
    else
        OpenCurrentThread(*view);
}

void JumpToThread(BrowserView &view, const AskText &ask) {
    // The box may stay open while pages finish; a confirmed text replaces whatever they wrote.
    std::string answer = CurrentThread;
    const bool confirmed = ask && ask("", answer);
    // Either way the page on screen would be left; a reader who stays keeps it and its number.
    if (confirmed) {
        if (!view.MayLeave())
            return;
        CurrentThread = std::move(answer);
        OpenCurrentThread(view);
        return;
    }
    // The look-up can take long, and the reader may move on meanwhile (a step, a link): its
    // answer then moves nothing. Only right before it moves the view is the page's text asked
    // about, as it stands then.
    const unsigned long long moves = view.NavigationsStarted();
    ShowNewestThread(
        [&view]() -> BrowserView & { return view; },
        [&view, moves] { return view.NavigationsStarted() == moves && view.MayLeave(); });
}

}  // namespace viewer
