#pragma once

#include <QObject>
#include <QSet>
#include <QString>
#include <QStringView>
#include <QUrl>

class QWidget;

namespace viewer {

// What the reader has typed into the page on screen and not sent. A script of ours runs in
// every frame of the page, cross-origin ones included, in the application world where page
// scripts cannot reach it; it reports by console message, behind the page's secret token:
//   "page URL"  the top frame has a new document at URL (a link, a step, a reload)
//   "typed ID"  frame ID holds text the reader typed (a field, a text area, an editor)
//   "clean ID"  frame ID holds none any more: sent, deleted, or the frame is gone
class TypedText : public QObject {
    Q_OBJECT

public:
    explicit TypedText(QObject *parent = nullptr);

    // The script for every frame; `token` begins each report.
    static QString FrameScript(const QString &token);
    // One report, the token taken off; false when it is not one of the above.
    bool TakeReport(QStringView report);

    bool HasTypedText() const { return !m_typedFrames.isEmpty(); }
    // Before a command leaves the page: true at once when nothing typed is waiting; otherwise
    // asks the reader over `parent`, and true only for 离开.
    // At the window's close (`forClose`) a second close leaves the question up.
    bool MayLeave(QWidget *parent, bool forClose = false);
    // The page's own leave-warning is about to ask: true, once, when the reader has just agreed
    // to leave in our question, so that the page's question is not asked again.
    bool TakeAgreedLeave();
    // A navigation has started: an agreement that no leave-warning took is spent.
    void NavigationStarted() { m_leaveAgreed = false; }
    // The page's process has ended, or an error page of the engine has replaced the page: what
    // was typed there is gone, and a question about it is answered 留下.
    void PageGone();

Q_SIGNALS:
    // The top frame has a new document.
    void pageChanged();
    // The same, with the new document's address.
    void pageCommitted(const QUrl &url);
    // The page under our question is no longer the one it asked about.
    void pageReplaced();

private:
    QSet<QString> m_typedFrames;
    bool m_leaveAgreed = false;
};

}  // namespace viewer
