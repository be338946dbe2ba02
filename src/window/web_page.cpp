#include "window/web_page.h"

#include <QWebEngineHistory>
#include <QWebEngineLoadingInfo>
#include <QWebEngineNewWindowRequest>
#include <QWidget>

#include "window/file_chooser.h"
#include "window/form_target.h"
#include "window/frame_scripts.h"
#include "window/page_permissions.h"
#include "window/page_questions.h"
#include "window/post_answers.h"

namespace viewer {

WebPage::WebPage(QWebEngineProfile *profile, QObject *parent)
    : QWebEnginePage(profile, parent),
      m_readyToken(MakeReadyToken()),
      m_postAnswers(new PostAnswers(this)) {
    InsertReadyReport(scripts(), m_readyToken);
    InsertColourFieldGuard(scripts());
    InsertFormTarget(scripts());
    setUrlRequestInterceptor(m_postAnswers);
    RefusePageRequests(*this);

    connect(this, &QWebEnginePage::loadingChanged, this, &WebPage::onLoadingChanged);
    connect(this, &QWebEnginePage::newWindowRequested, this, &WebPage::onNewWindowRequested);
}

void WebPage::triggerAction(WebAction action, bool checked) {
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
    return m_postAnswers->IsPostAnswer(history()->currentItem().url());
}

bool WebPage::confirmResubmission() {
    return !ShowsPostAnswer() || AskResubmission(dialogParent());
}

QWidget *WebPage::dialogParent() const {
    return qobject_cast<QWidget *>(parent());
}

void WebPage::onLoadingChanged(const QWebEngineLoadingInfo &info) {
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
    // Not calling openIn() refuses the window.
    Q_EMIT newWindowAsked(request.requestedUrl(), request.isUserInitiated());
}

void WebPage::javaScriptAlert(const QUrl &, const QString &) {}

bool WebPage::javaScriptConfirm(const QUrl &, const QString &msg) {
    // The engine asks a page's leave-warning through here too, in its own words; a page's own
    // confirm() stays unseen and is answered no.
    if (!IsLeaveQuestion(msg))
        return false;
    if (AskLeave(dialogParent()))
        return true;
    Q_EMIT leaveRefused();
    return false;
}

bool WebPage::javaScriptPrompt(const QUrl &, const QString &, const QString &, QString *) {
    return false;
}

void WebPage::javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString &message, int,
                                       const QString &sourceID) {
    if (const auto url = ReportedReadyUrl(m_readyToken, message, sourceID))
        Q_EMIT documentReady(*url);
}

QStringList WebPage::chooseFiles(FileSelectionMode mode, const QStringList &oldFiles,
                                 const QStringList &acceptedMimeTypes) {
    return ChooseFiles(dialogParent(), mode, oldFiles, acceptedMimeTypes);
}

}  // namespace viewer
