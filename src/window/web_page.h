#pragma once

#include <QString>
#include <QUrl>
#include <QWebEnginePage>
#include <functional>

namespace viewer {

class PageBoxes;
class PostAnswers;
class ReaderActs;
class TypedText;

// The page behind the web view: no new windows, a report of every document it finishes,
// subframes included, the page's own boxes (page_boxes.h), and the questions that keep the
// reader's work: a page's own leave-warning, text typed and not sent (typed_text.h), a reload
// that would post a form again, and a file field's dialog.
class WebPage : public QWebEnginePage {
    Q_OBJECT

public:
    explicit WebPage(QWebEngineProfile *profile, QObject *parent = nullptr);

    void triggerAction(WebAction action, bool checked = false) override;
    // Sees every action that the reader asks for (the keys, the context menu) before the engine
    // does; when it answers true, it has taken care of the action and the engine does nothing.
    using ActionFilter = std::function<bool(WebAction action)>;
    void setActionFilter(ActionFilter filter) { m_actionFilter = std::move(filter); }
    // A reload that the program does on its own (after the renderer's end): past the filter of
    // the reader's actions, but like every reload it asks before it posts a form again.
    void ReloadByProgram();

    // The secret that marks our ready reports; made afresh for every page.
    QString readyToken() const { return m_readyToken; }

    // Whether the document on screen is the answer to a form's POST, which a reload would send
    // again.
    bool ShowsPostAnswer() const;

    // Before a command of ours leaves the page: asks the reader when the page holds text that
    // was typed and not sent; the page's own leave-warning then does not ask again.
    bool MayLeave();
    // The same before the window closes; a second close leaves the question up.
    bool MayClose();
    // Whether the page holds text that the reader typed and has not sent.
    bool HasTypedText() const;
    // Whether the page's own leave-warning is asking the reader right now.
    bool AsksLeave() const { return m_asksLeave; }

    // The reader sent the view somewhere (a button, a key, a jump, an offered window).
    void ReaderMovedView();

Q_SIGNALS:
    // A document finished loading in the page or in one of its frames.
    void documentReady(const QUrl &url);
    // A link or a script asked for a new window at `url`; the window is refused whatever
    // happens. userInitiated: the reader's act is behind the request (reader_act.h).
    void newWindowAsked(const QUrl &url, bool userInitiated);
    // The engine's stop action ran, from a key or a menu alike; url() names what stays on screen.
    void loadStopped();
    // The reader chose to stay on a page that asked before it was left: the navigation that
    // asked is dropped.
    void leaveRefused();
    // The reader acted in the page or moved the view: what a page may do only once the reader
    // has acted (boxes after 禁止, a download after the first) starts afresh.
    void readerActed();

protected:
    void javaScriptAlert(const QUrl &securityOrigin, const QString &msg) override;
    bool javaScriptConfirm(const QUrl &securityOrigin, const QString &msg) override;
    bool javaScriptPrompt(const QUrl &securityOrigin, const QString &msg,
                          const QString &defaultValue, QString *result) override;
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString &message,
                                  int lineNumber, const QString &sourceID) override;
    QStringList chooseFiles(FileSelectionMode mode, const QStringList &oldFiles,
                            const QStringList &acceptedMimeTypes) override;

private:
    void onLoadingChanged(const QWebEngineLoadingInfo &info);
    void WatchPageEnd();
    void onNewWindowRequested(QWebEngineNewWindowRequest &request);
    bool confirmResubmission();
    static bool IsReaderMove(WebAction action);
    QWidget *dialogParent() const;

    QString m_readyToken;
    ActionFilter m_actionFilter;
    PostAnswers *m_postAnswers = nullptr;
    PageBoxes *m_boxes = nullptr;
    TypedText *m_typedText = nullptr;
    ReaderActs *m_acts = nullptr;
    bool m_asksLeave = false;
};

}  // namespace viewer
