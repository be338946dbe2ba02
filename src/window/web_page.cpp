#include "window/web_page.h"

#include <QWebEngineHistory>
#include <QWebEngineLoadingInfo>
#include <QWebEngineNewWindowRequest>
#include <QWidget>

#include "window/file_chooser.h"
#include "window/form_target.h"
#include "window/frame_scripts.h"
#include "window/page_boxes.h"
#include "window/page_permissions.h"
#include "window/page_questions.h"
#include "window/post_answers.h"
#include "window/reader_act.h"
#include "window/typed_text.h"

namespace viewer {

WebPage::WebPage(QWebEngineProfile *profile, QObject *parent)
    : QWebEnginePage(profile, parent),
      m_readyToken(MakeReadyToken()),
      m_postAnswers(new PostAnswers(this)),
      m_boxes(new PageBoxes([this] { return dialogParent(); }, this)),
      m_typedText(new TypedText(this)),
      m_acts(new ReaderActs(this)) {
    connect(m_typedText, &TypedText::pageChanged, m_boxes, &PageBoxes::PageChanged);
    connect(m_acts, &ReaderActs::acted, this, &WebPage::readerActed);
    connect(this, &WebPage::readerActed, m_boxes, &PageBoxes::ReaderActed);
    connect(m_typedText, &TypedText::pageCommitted, m_postAnswers, &PostAnswers::DocumentCommitted);
    WatchPageEnd();
    InsertReadyReport(scripts(), m_readyToken);
    InsertColourFieldGuard(scripts());
    InsertTypedTextWatch(scripts(), m_readyToken);
    InsertReaderActs(scripts(), m_readyToken);
    InsertFormTarget(scripts());
    setUrlRequestInterceptor(m_postAnswers);
    RefusePageRequests(*this);

    connect(this, &QWebEnginePage::loadingChanged, this, &WebPage::onLoadingChanged);
    connect(this, &QWebEnginePage::newWindowRequested, this, &WebPage::onNewWindowRequested);
}

void WebPage::triggerAction(WebAction action, bool checked) {
    if (IsReaderMove(action))
        Q_EMIT readerActed();
    if (m_actionFilter && m_actionFilter(action))
        return;
    // The engine reloads the answer to a POST by posting again, and never asks.
    if ((action == Reload || action == ReloadAndBypassCache) && !confirmResubmission())
        return;
    QWebEnginePage::triggerAction(action, checked);
    // The engine has dropped the stopped navigation by now, so url() is the page left on screen.
    if (action == Stop)
        Q_EMIT loadStopped();
}

void WebPage::ReloadByProgram() {
    if (confirmResubmission())
        QWebEnginePage::triggerAction(Reload);
}

bool WebPage::ShowsPostAnswer() const {
    return m_postAnswers->ShowsPostAnswer();
}

void WebPage::WatchPageEnd() {
    // Neither a page whose process has ended nor an engine's error page runs a script of ours:
    // what was typed into the page is gone with it.
    connect(this, &QWebEnginePage::renderProcessTerminated, m_typedText, &TypedText::PageGone);
    connect(this, &QWebEnginePage::loadingChanged, m_typedText,
            [this](const QWebEngineLoadingInfo &info) {
                if (info.status() != QWebEngineLoadingInfo::LoadFailedStatus || !info.isErrorPage())
                    return;
                m_typedText->PageGone();
                m_postAnswers->DocumentReplaced();
            });
}

bool WebPage::confirmResubmission() {
    return !ShowsPostAnswer() || AskResubmission(dialogParent());
}

QWidget *WebPage::dialogParent() const {
    return qobject_cast<QWidget *>(parent());
}

void WebPage::onLoadingChanged(const QWebEngineLoadingInfo &info) {
    if (info.status() == QWebEngineLoadingInfo::LoadStartedStatus)
        m_typedText->NavigationStarted();
    // The engine's error page runs no script of ours, yet it is a document that is shown.
    if (info.status() != QWebEngineLoadingInfo::LoadFailedStatus)
        return;
    // A server's own error page has reported itself already; Qt 6.8 tells its failure only when
    // the next navigation starts, which would take the thread number back to that page.
    if (info.errorDomain() == QWebEngineLoadingInfo::HttpStatusCodeDomain && !info.isErrorPage())
        return;
    Q_EMIT documentReady(info.url());
}

void WebPage::onNewWindowRequested(QWebEngineNewWindowRequest &request) {
    // Not calling openIn() refuses the window. The engine's activation outlasts the reader's act
    // by seconds; only a request made while the act is handled is the reader's.
    Q_EMIT newWindowAsked(request.requestedUrl(), request.isUserInitiated() && m_acts->InAct());
}

void WebPage::ReaderMovedView() {
    Q_EMIT readerActed();
}

bool WebPage::IsReaderMove(WebAction action) {
    return action == Back || action == Forward || action == Reload ||
           action == ReloadAndBypassCache;
}

bool WebPage::HasTypedText() const {
    return m_typedText->HasTypedText();
}

bool WebPage::MayLeave() {
    return m_typedText->MayLeave(dialogParent());
}

bool WebPage::MayClose() {
    return m_typedText->MayLeave(dialogParent(), true);
}

void WebPage::javaScriptAlert(const QUrl &securityOrigin, const QString &msg) {
    m_boxes->Alert(securityOrigin, msg);
}

bool WebPage::javaScriptConfirm(const QUrl &securityOrigin, const QString &msg) {
    // The engine asks a page's leave-warning through here too, in its own words, while the
    // page's beforeunload is handled; a page's own confirm() in those words is one of its
    // boxes, with their guards.
    if (!IsLeaveQuestion(msg) || !m_acts->TakeLeaving())
        return m_boxes->Confirm(securityOrigin, msg);
    // The reader has just said 离开 to our own question about typed text.
    if (m_typedText->TakeAgreedLeave())
        return true;
    m_asksLeave = true;
    const bool leave = AskLeave(dialogParent());
    m_asksLeave = false;
    if (leave)
        return true;
    Q_EMIT leaveRefused();
    return false;
}

bool WebPage::javaScriptPrompt(const QUrl &securityOrigin, const QString &msg,
                               const QString &defaultValue, QString *result) {
    return m_boxes->Prompt(securityOrigin, msg, defaultValue, result);
}

void WebPage::javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString &message, int,
                                       const QString &sourceID) {
    const auto url = ReportedReadyUrl(m_readyToken, message, sourceID);
    if (!url)
        return;
    // Our reports on typed text and acts share the token; what is left is a ready document's
    // address.
    const QStringView report = QStringView(message).mid(m_readyToken.size());
    if (m_acts->TakeReport(report) || m_typedText->TakeReport(report))
        return;
    Q_EMIT documentReady(*url);
}

QStringList WebPage::chooseFiles(FileSelectionMode mode, const QStringList &oldFiles,
                                 const QStringList &acceptedMimeTypes) {
    return ChooseFiles(dialogParent(), mode, oldFiles, acceptedMimeTypes);
}

}  // namespace viewer
