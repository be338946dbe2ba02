#pragma once

#include <QWebEnginePage>

namespace viewer {

class StartWaiting;
class WebView;

// The main window's filter of the reader's page actions (WebPage::setActionFilter): a reload,
// back, forward or stop ends the start-up's waiting, and a reload of the program's own page
// goes where the view was last sent instead. True when the action was done here and the engine
// must not do it.
bool FilterPageAction(QWebEnginePage::WebAction action, WebView &view, StartWaiting &waiting);
// Esc or the stop action on the waiting page: the look-up ends, and the page says that the
// opening stopped and how to go on.
void StopWaiting(WebView &view, StartWaiting &waiting);

}  // namespace viewer
