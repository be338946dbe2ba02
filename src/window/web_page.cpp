#include "window/web_page.h"

#include <QAuthenticator>
#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QMessageBox>
#include <QMimeDatabase>
#include <QPushButton>
#include <QRandomGenerator>
#include <QWebEngineCertificateError>
#include <QWebEngineFileSystemAccessRequest>
#include <QWebEngineFullScreenRequest>
#include <QWebEngineHistory>
#include <QWebEngineLoadingInfo>
#include <QWebEngineNewWindowRequest>
#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
#include <QWebEnginePermission>
#endif
#if QT_VERSION < QT_VERSION_CHECK(6, 5, 0)
#include <QWebEngineQuotaRequest>
#endif
#include <QWebEngineRegisterProtocolHandlerRequest>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineUrlRequestInfo>
#include <QWebEngineUrlRequestInterceptor>
#include <functional>
#include <utility>

#include "window/page_questions.h"
#include "window/typed_text.h"

namespace viewer {

namespace {

constexpr auto kReadyScriptName = "viewer-frame-ready";
constexpr auto kColourGuardScriptName = "viewer-colour-guard";
constexpr auto kTypedTextScriptName = "viewer-typed-text";
// The engine's own text for a page that asks before it is left.
constexpr auto kLeavePageQuestion =
    "Are you sure you want to leave this page? Changes that you made may not be saved.";

// Reports how each main-frame request of the page is sent, a redirect's included.
class MainFrameRequests : public QWebEngineUrlRequestInterceptor {
public:
    using Note = std::function<void(const QUrl &url, bool post)>;
    MainFrameRequests(Note note, QObject *parent)
        : QWebEngineUrlRequestInterceptor(parent), m_note(std::move(note)) {}

    void interceptRequest(QWebEngineUrlRequestInfo &info) override {
        if (info.resourceType() != QWebEngineUrlRequestInfo::ResourceTypeMainFrame)
            return;
        // Qt 6 asks on the page's thread; should a version ask from another, the note still
        // reaches the page there.
        QMetaObject::invokeMethod(
            this, [this, url = info.requestUrl(), post = info.requestMethod() == "POST"] {
                m_note(url, post);
            });
    }

private:
    Note m_note;
};

// A question of ours: `yes` goes on as asked; `no`, Esc and the close box keep everything as it
// is, and `no` is the default, so that a stray Enter loses nothing.
bool Ask(QWidget *parent, const QString &title, const QString &text, const QString &yes,
         const QString &no) {
    QMessageBox box(QMessageBox::Question, title, text, QMessageBox::NoButton, parent);
    const QPushButton *yesButton = box.addButton(yes, QMessageBox::AcceptRole);
    QPushButton *noButton = box.addButton(no, QMessageBox::RejectRole);
    box.setDefaultButton(noButton);
    box.setEscapeButton(noButton);
    box.exec();
    return box.clickedButton() == yesButton;
}

QUrl WithoutFragment(const QUrl &url) {
    return url.adjusted(QUrl::RemoveFragment);
}

// The name patterns of a file field's accepted types (".png", "image/png", "image/*").
QStringList AcceptedPatterns(const QStringList &acceptedTypes) {
    const QMimeDatabase mimeTypes;
    QStringList patterns;
    for (const QString &type : acceptedTypes) {
        if (type.startsWith(u'.')) {
            patterns << u'*' + type;
        } else if (type.endsWith(QLatin1String("/*"))) {
            const QString group = type.chopped(1);
            for (const QMimeType &mimeType : mimeTypes.allMimeTypes())
                if (mimeType.name().startsWith(group))
                    patterns << mimeType.globPatterns();
        } else if (const QMimeType mimeType = mimeTypes.mimeTypeForName(type); mimeType.isValid()) {
            patterns << mimeType.globPatterns();
        }
    }
    patterns.removeDuplicates();
    return patterns;
}

QString MakeToken() {
    quint32 words[4];
    QRandomGenerator::system()->fillRange(words);
    QString token;
    for (quint32 word : words)
        token += QString::number(word, 16).rightJustified(8, u'0');
    return token + u' ';
}

}  // namespace

WebPage::WebPage(QWebEngineProfile *profile, QObject *parent)
    : QWebEnginePage(profile, parent), m_readyToken(MakeToken()) {
    m_questions = new PageQuestions([this] { return dialogParent(); }, this);
    m_typedText = new TypedText(this);
    connect(m_typedText, &TypedText::pageChanged, m_questions, &PageQuestions::PageChanged);
    installReadyReport();
    installColourFieldGuard();
    insertFrameScript(kTypedTextScriptName, QWebEngineScript::DocumentCreation,
                      TypedText::FrameScript(m_readyToken));
    setUrlRequestInterceptor(new MainFrameRequests(
        [this](const QUrl &url, bool post) { noteMainFrameRequest(url, post); }, this));

    connect(this, &QWebEnginePage::loadingChanged, this, &WebPage::onLoadingChanged);
    connect(this, &QWebEnginePage::newWindowRequested, this, &WebPage::onNewWindowRequested);
#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
    connect(this, &QWebEnginePage::permissionRequested, this,
            [](QWebEnginePermission permission) { permission.deny(); });
#else
    connect(this, &QWebEnginePage::featurePermissionRequested, this,
            [this](const QUrl &securityOrigin, Feature feature) {
                setFeaturePermission(securityOrigin, feature, PermissionDeniedByUser);
            });
#endif
    connect(this, &QWebEnginePage::certificateError, this,
            [](const QWebEngineCertificateError &error) {
                QWebEngineCertificateError refused = error;
                refused.rejectCertificate();
            });
    connect(this, &QWebEnginePage::authenticationRequired, this,
            [](const QUrl &, QAuthenticator *authenticator) { *authenticator = QAuthenticator(); });
    connect(this, &QWebEnginePage::proxyAuthenticationRequired, this,
            [](const QUrl &, QAuthenticator *authenticator, const QString &) {
                *authenticator = QAuthenticator();
            });
#if QT_VERSION < QT_VERSION_CHECK(6, 5, 0)
    // From 6.5 on the engine has no host quota left to ask for.
    connect(this, &QWebEnginePage::quotaRequested, this,
            [](QWebEngineQuotaRequest request) { request.reject(); });
#endif
    connect(this, &QWebEnginePage::registerProtocolHandlerRequested, this,
            [](QWebEngineRegisterProtocolHandlerRequest request) { request.reject(); });
    connect(this, &QWebEnginePage::fileSystemAccessRequested, this,
            [](QWebEngineFileSystemAccessRequest request) { request.reject(); });
    connect(this, &QWebEnginePage::fullScreenRequested, this,
            [](QWebEngineFullScreenRequest request) { request.reject(); });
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
    return m_postedUrls.contains(WithoutFragment(history()->currentItem().url()));
}

void WebPage::noteMainFrameRequest(const QUrl &url, bool post) {
    if (post)
        m_postedUrls.insert(WithoutFragment(url));
    else
        m_postedUrls.remove(WithoutFragment(url));
}

bool WebPage::confirmResubmission() {
    return !ShowsPostAnswer() ||
           Ask(dialogParent(), QStringLiteral("重新提交表单？"),
               QStringLiteral("这一页是提交表单后论坛的回答。重新加载会把表单再发送一次，"
                              "例如把同一条回复再发表一次。"),
               QStringLiteral("重新提交"), QStringLiteral("取消"));
}

QWidget *WebPage::dialogParent() const {
    return qobject_cast<QWidget *>(parent());
}

void WebPage::insertFrameScript(const char *name, QWebEngineScript::InjectionPoint point,
                                const QString &source) {
    // Our own world, in every frame: page scripts can neither see nor change what runs here.
    QWebEngineScript script;
    script.setName(QString::fromLatin1(name));
    script.setWorldId(QWebEngineScript::ApplicationWorld);
    script.setInjectionPoint(point);
    script.setRunsOnSubFrames(true);
    script.setSourceCode(source);
    scripts().insert(script);
}

void WebPage::installReadyReport() {
    // Each frame reports its own document once its load event has fired. The engine's
    // loadingChanged is no use for this: when a navigation starts while the previous page is
    // still finishing, it reports the old page as finished and never reports the new one.
    // The token keeps page scripts from faking a report.
    insertFrameScript(
        kReadyScriptName, QWebEngineScript::DocumentReady,
        QStringLiteral("(function () {"
                       "  var report = function () { console.log(%1 + location.href); };"
                       "  if (document.readyState === 'complete') report();"
                       "  else window.addEventListener('load', report, {once: true});"
                       "})();")
            .arg(QLatin1Char('"') + m_readyToken + QLatin1Char('"')));
}

void WebPage::installColourFieldGuard() {
    // The view opens a colour dialog of its own for a colour field and offers no way to refuse
    // it, so the field's activation is cancelled before the engine sees it. Keys that activate
    // the field arrive as a click too.
    insertFrameScript(
        kColourGuardScriptName, QWebEngineScript::DocumentCreation,
        QStringLiteral("document.addEventListener('click', function (e) {"
                       "  if (e.target instanceof HTMLInputElement && e.target.type === 'color')"
                       "    e.preventDefault();"
                       "}, true);"));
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
    // Not calling openIn() refuses the window.
    Q_EMIT newWindowAsked(request.isUserInitiated());
}

bool WebPage::MayLeave() {
    return m_typedText->MayLeave(dialogParent());
}

void WebPage::javaScriptAlert(const QUrl &securityOrigin, const QString &msg) {
    m_questions->Alert(securityOrigin, msg);
}

bool WebPage::javaScriptConfirm(const QUrl &securityOrigin, const QString &msg) {
    // The engine asks a page's leave-warning through here too, in its own words.
    if (msg != QCoreApplication::translate("QWebEnginePage", kLeavePageQuestion))
        return m_questions->Confirm(securityOrigin, msg);
    // The reader has just said 离开 to our own question about typed text.
    if (m_typedText->TakeAgreedLeave())
        return true;
    if (Ask(dialogParent(), QStringLiteral("离开此页？"),
            QStringLiteral("此页提醒：离开后，您在这里所做的更改可能不会保存。"),
            QStringLiteral("离开"), QStringLiteral("留下")))
        return true;
    Q_EMIT leaveRefused();
    return false;
}

bool WebPage::javaScriptPrompt(const QUrl &securityOrigin, const QString &msg,
                               const QString &defaultValue, QString *result) {
    return m_questions->Prompt(securityOrigin, msg, defaultValue, result);
}

void WebPage::javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString &message, int,
                                       const QString &sourceID) {
    if (!sourceID.startsWith(QLatin1String("userscript:")) || !message.startsWith(m_readyToken))
        return;
    const QStringView report = QStringView(message).mid(m_readyToken.size());
    if (m_typedText->TakeReport(report))
        return;
    Q_EMIT documentReady(QUrl(report.toString()));
}

QStringList WebPage::chooseFiles(FileSelectionMode mode, const QStringList &oldFiles,
                                 const QStringList &acceptedMimeTypes) {
    // Qt's own dialog, the same on every desktop and in Chinese from Qt's translations. The engine
    // asks only after a click or a key of the reader.
    QFileDialog dialog(dialogParent(), QStringLiteral("选择文件"), QDir::homePath());
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    switch (mode) {
        case FileSelectOpen:
            dialog.setFileMode(QFileDialog::ExistingFile);
            break;
        case FileSelectOpenMultiple:
            dialog.setFileMode(QFileDialog::ExistingFiles);
            break;
        case FileSelectUploadFolder:
            dialog.setWindowTitle(QStringLiteral("选择文件夹"));
            dialog.setFileMode(QFileDialog::Directory);
            dialog.setOption(QFileDialog::ShowDirsOnly);
            break;
        case FileSelectSave:
            dialog.setWindowTitle(QStringLiteral("保存文件"));
            dialog.setAcceptMode(QFileDialog::AcceptSave);
            dialog.setFileMode(QFileDialog::AnyFile);
            break;
    }
    if (const QStringList patterns = AcceptedPatterns(acceptedMimeTypes); !patterns.isEmpty())
        dialog.setNameFilters({QStringLiteral("可选的文件 (%1)").arg(patterns.join(u' ')),
                               QStringLiteral("所有文件 (*)")});
    if (!oldFiles.isEmpty())
        dialog.selectFile(oldFiles.first());
    if (dialog.exec() != QDialog::Accepted)
        return {};
    return dialog.selectedFiles();
}

}  // namespace viewer
