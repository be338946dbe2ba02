#pragma once

#include <QList>
#include <QWebEnginePage>

class QMenu;
class QWebEngineContextMenuRequest;
class QWidget;

namespace viewer {

// The items of the view's context menu, for what was under the pointer: only actions that work
// in a view that keeps no files and opens no windows or dialogs. Groups are separated by
// QWebEnginePage::NoWebAction.
//   text field:       the editing items
//   selection:        copy
//   anything else:    back, forward, reload
//   and on a link:    open it in this view, copy its address (not in a text field)
// Saving, downloading, opening in a new tab or window and the page source are never offered.
QList<QWebEnginePage::WebAction> ContextMenuActions(const QWebEngineContextMenuRequest &request);

// A menu of the page's own actions (their words are Qt's, translated) for the request, each
// enabled as far as the page allows it. Deleted when closed.
QMenu *CreateContextMenu(QWebEnginePage &page, const QWebEngineContextMenuRequest &request,
                         QWidget *parent);

}  // namespace viewer
