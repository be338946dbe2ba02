/*
 * Chooses which page actions the view's context menu offers and builds the menu from them.
 * ContextMenuActions picks the list from the request, with NoWebAction standing for a separator.
 * CreateContextMenu turns each entry into the page's own QAction and enables the editing items
 * from the request's edit flags through RequiredEditFlag.
 */
#include "window/context_menu.h"

#include <QAction>
#include <QMenu>
#include <QWebEngineContextMenuRequest>
#include <optional>

namespace viewer {

namespace {

using Action = QWebEnginePage::WebAction;
using Flag = QWebEngineContextMenuRequest::EditFlag;

// The edit flag that allows an editing action, or none when the page decides alone.
std::optional<Flag> RequiredEditFlag(Action action) {
    // Copy is mapped here too, so the Copy offered for a selection outside a text field is also
    // enabled by CanCopy.
    switch (action) {
        case QWebEnginePage::Undo:
            return QWebEngineContextMenuRequest::CanUndo;
        case QWebEnginePage::Redo:
            return QWebEngineContextMenuRequest::CanRedo;
        case QWebEnginePage::Cut:
            return QWebEngineContextMenuRequest::CanCut;
        case QWebEnginePage::Copy:
            return QWebEngineContextMenuRequest::CanCopy;
        case QWebEnginePage::Paste:
        case QWebEnginePage::PasteAndMatchStyle:
            return QWebEngineContextMenuRequest::CanPaste;
        case QWebEnginePage::SelectAll:
            return QWebEngineContextMenuRequest::CanSelectAll;
        default:
            return std::nullopt;
    }
}

}  // namespace

QList<Action> ContextMenuActions(const QWebEngineContextMenuRequest &request) {
    QList<Action> actions;
    // A text field returns early, so a link inside an editable area gets no link items. The list
    // is then Undo, Redo, a separator, Cut, Copy, Paste, PasteAndMatchStyle and SelectAll.
    if (request.isContentEditable()) {
        actions << QWebEnginePage::Undo << QWebEnginePage::Redo << QWebEnginePage::NoWebAction
                << QWebEnginePage::Cut << QWebEnginePage::Copy << QWebEnginePage::Paste
                << QWebEnginePage::PasteAndMatchStyle << QWebEnginePage::SelectAll;
        return actions;
    }
    // A selection replaces navigation with Copy. Selected text over a link gives Copy, a
    // separator, open link and copy link address.
    if (!request.selectedText().isEmpty())
        actions << QWebEnginePage::Copy;
    else
        actions << QWebEnginePage::Back << QWebEnginePage::Forward << QWebEnginePage::Reload;
    if (request.linkUrl().isValid())
        actions << QWebEnginePage::NoWebAction << QWebEnginePage::OpenLinkInThisWindow
                << QWebEnginePage::CopyLinkToClipboard;
    return actions;
}

QMenu *CreateContextMenu(QWebEnginePage &page, const QWebEngineContextMenuRequest &request,
                         QWidget *parent) {
    auto *menu = new QMenu(parent);
    // The caller need not delete the menu. The actions belong to the page and stay when the menu
    // goes.
    menu->setAttribute(Qt::WA_DeleteOnClose, true);
    for (const Action action : ContextMenuActions(request)) {
        if (action == QWebEnginePage::NoWebAction) {
            menu->addSeparator();
            continue;
        }
        QAction *item = page.action(action);
        // The page keeps back, forward and reload up to date; the editing items follow what
        // the field under the pointer allows.
        if (const std::optional<Flag> flag = RequiredEditFlag(action))
            item->setEnabled(request.editFlags().testFlag(*flag));
        menu->addAction(item);
    }
    return menu;
}

}  // namespace viewer
