#include "window/page_action_filter.h"

#include <string>

#include "navigation/thread_navigator.h"
#include "window/start_waiting.h"
#include "window/web_view.h"

namespace viewer {

void StopWaiting(WebView &view, StartWaiting &waiting) {
    if (!waiting.IsWaiting())
        return;
    waiting.TakeOver();
    // The look-up's answer changes nothing any more; the page no longer claims otherwise.
    view.ShowWaitingStopped();
}

bool FilterPageAction(QWebEnginePage::WebAction action, WebView &view, StartWaiting &waiting) {
    // Stopping the waiting page stops the look-up; there is nothing else to stop.
    if (action == QWebEnginePage::Stop && waiting.IsWaiting()) {
        StopWaiting(view, waiting);
        return true;
    }
    const bool reload =
        action == QWebEnginePage::Reload || action == QWebEnginePage::ReloadAndBypassCache;
    if (reload || action == QWebEnginePage::Back || action == QWebEnginePage::Forward ||
        action == QWebEnginePage::Stop)
        waiting.TakeOver();
    if (!reload || !view.ShowsOwnPage())
        return false;
    // Reloading the blank or the waiting page would bring back a page that nothing follows any
    // more; the reader wants what the view was last sent to, or what the start-up went for.
    const std::string &last = view.LastAddress();
    view.Navigate(last.empty() ? NewestListUrl() : last);
    return true;
}

}  // namespace viewer
