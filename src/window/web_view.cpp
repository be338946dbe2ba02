#include "window/web_view.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QMenu>
#include <QPointer>
#include <QStringDecoder>
#include <QStringEncoder>
#include <QTimer>
#include <QWebEngineHistory>
#include <QWebEngineLoadingInfo>
#include <QWebEngineProfile>
#include <QWebEngineSettings>

#include "app/language.h"
#include "http/url.h"
#include "window/assistive_clients.h"
#include "window/context_menu.h"
#include "window/view_store.h"
#include "window/web_page.h"

namespace viewer {

namespace {

constexpr qint64 kRecoveryIntervalMs = 10000;
// The middle of the five text sizes is the engine's own scale.
constexpr qreal kDesignZoomFactor = 1.0;

// The blank page and the waiting page, which the program makes itself. The waiting page's text
// travels in a data: address; no page of the forum can open one at the top.
bool IsOwnPage(const QUrl &url) {
    if (url.isEmpty())
        return true;
    // QUrl has split the scheme off, in lower case; the name is read as every address's is.
    const std::string scheme = url.scheme().toStdString() + ':';
    const std::string_view name = SchemeName(scheme);
    return name == "about" || name == "data";
}

}  // namespace

std::string ToCodePage(const QString &text) {
    QStringEncoder encoder("GB18030");
    const QByteArray bytes = encoder.encode(text);
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

QString FromCodePage(std::string_view bytes) {
    QStringDecoder decoder("GB18030");
    return decoder.decode(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
}

QUrl AddressToUrl(const std::string &address) {
    if (address.empty())
        return QUrl(QStringLiteral("about:blank"));
    return QUrl(FromCodePage(address), QUrl::TolerantMode);
}

std::string UrlToAddress(const QUrl &url) {
    return ToCodePage(url.toString());
}

WebView::WebView(QWidget *parent) : QWebEngineView(parent) {
    // The engine decides with its first profile whether it ever builds a tree for readers.
    AssistiveClients::PrepareEngine();
    // The forum's kept login, storage and cache, as a browser keeps them (view_store.h).
    m_profile = MakeViewProfile(this);
    m_profile->setSpellCheckEnabled(false);
    m_profile->setHttpAcceptLanguage(ViewAcceptLanguage());

    m_page = new WebPage(m_profile, this);
    m_page->settings()->setAttribute(QWebEngineSettings::FullScreenSupportEnabled, false);
    m_page->setZoomFactor(kDesignZoomFactor);
    setPage(m_page);

    connect(m_page, &QWebEnginePage::linkHovered, this,
            [this](const QString &url) { m_statusText = url; });
    connect(m_page, &WebPage::documentReady, this, &WebView::reportReady);
    connect(m_page, &WebPage::documentReady, this, &WebView::dropStartPageFromHistory);
    connect(m_page, &WebPage::newWindowAsked, this, &WebView::reportNewWindow);
    connect(m_page, &WebPage::loadStopped, this, &WebView::loadStopped);
    connect(m_page, &WebPage::leaveRefused, this, &WebView::reportLeaveRefused);
    connect(m_page, &QWebEnginePage::renderProcessTerminated, this,
            &WebView::recoverFromRendererExit);

    connect(qApp, &QApplication::focusChanged, this, &WebView::keepFocusInReplacedPage);
    connect(m_page, &QWebEnginePage::loadingChanged, this,
            [this](const QWebEngineLoadingInfo &info) {
                if (info.status() == QWebEngineLoadingInfo::LoadStartedStatus)
                    ++m_navigationsStarted;
            });

    m_page->setUrl(QUrl(QStringLiteral("about:blank")));
    // The page's content reaches a screen reader while one runs, from whenever it starts.
    new AssistiveClients(this);
}

WebView::~WebView() {
    // The engine wants every page of a profile gone before the profile.
    delete m_page;
    m_page = nullptr;
    // With it goes what the store does not keep of the run (view_store.h).
    ReleaseViewProfile(m_profile);
    m_profile = nullptr;
}

void WebView::Navigate(const std::string &url) {
    if (m_refusesNavigation)
        return;
    m_lastAddress = url;
    m_page->ReaderMovedView();
    m_page->load(AddressToUrl(url));
}

void WebView::ShowWaitingPage() {
    showOwnPage(QStringLiteral("正在打开最新帖子…"), {});
}

void WebView::ShowWaitingStopped() {
    showOwnPage(QStringLiteral("已停止打开最新帖子"),
                QStringLiteral("按 F5 或点击“最新贴”打开最新帖子列表。"));
}

void WebView::showOwnPage(const QString &title, const QString &more) {
    if (m_refusesNavigation)
        return;
    // Quiet: the reader's usual page colours, grey lines, nothing that moves or asks for more.
    QString body = QStringLiteral("<p>%1</p>").arg(title);
    if (!more.isEmpty())
        body += QStringLiteral("<p>%1</p>").arg(more);
    m_page->setHtml(
        QStringLiteral("<!DOCTYPE html><html lang=\"zh-CN\"><head><meta charset=\"utf-8\">"
                       "<title>%1</title></head>"
                       "<body style=\"margin:2em;color:#666;font-family:sans-serif\">%2</body>"
                       "</html>")
            .arg(title, body));
}

bool WebView::ShowsOwnPage() const {
    return IsOwnPage(m_page->url());
}

std::string WebView::Url() const {
    return UrlToAddress(m_readyUrl ? *m_readyUrl : m_page->url());
}

void WebView::SetUrl(const std::string &url) {
    // The address comes from a page: whatever the engine would read in it, only a web address
    // is loaded by our hand.
    if (!url.empty() && !IsWebAddress(url))
        return;
    Navigate(url);
}

void WebView::OfferNewWindow(const std::string &url) {
    Q_EMIT newWindowOffered(FromCodePage(url));
}

bool WebView::MayLeave() {
    return m_page->MayLeave();
}

std::string WebView::StatusText() const {
    return ToCodePage(m_statusText);
}

void WebView::ResetZoom() {
    m_page->setZoomFactor(kDesignZoomFactor);
}

void WebView::RefuseNavigation() {
    m_refusesNavigation = true;
}

void WebView::contextMenuEvent(QContextMenuEvent *event) {
    const QWebEngineContextMenuRequest *request = lastContextMenuRequest();
    if (request == nullptr)
        return;
    CreateContextMenu(*m_page, *request, this)->popup(event->globalPos());
}

void WebView::dropStartPageFromHistory(const QUrl &url) {
    // Back must never lead to the blank page that the view starts on, nor to the waiting page
    // that may follow it: once the first real document is in, the history begins with it.
    if (IsOwnPage(url) || url != m_page->url())
        return;
    QWebEngineHistory *history = m_page->history();
    if (history->count() > 0 && IsOwnPage(history->itemAt(0).url()))
        history->clear();
}

void WebView::keepFocusInReplacedPage(QWidget *old, QWidget *now) {
    // The engine draws each renderer's page in a child widget of its own. When a navigation
    // moves to another renderer (from the waiting page to the forum's, or after a crash), it
    // hides the old child while that child has the keyboard, and Qt hands the keyboard to the
    // next widget of the window: 上一页. The reader's Space or Tab would then press buttons. Once
    // the new child is in place, the keyboard goes back to the page, unless it moved since.
    if (old == nullptr || !old->isHidden() || !isAncestorOf(old))
        return;
    QTimer::singleShot(0, this, [this, now = QPointer<QWidget>(now)] {
        const QWidget *page = focusProxy();
        if (QApplication::focusWidget() == now.data() && page != nullptr && page->isVisible())
            setFocus(Qt::OtherFocusReason);
    });
}

void WebView::reportReady(const QUrl &url) {
    // A handler may wait in a nested loop where another document becomes ready.
    const std::optional<QUrl> outer = m_readyUrl;
    m_readyUrl = url;
    Q_EMIT documentReady();
    m_readyUrl = outer;
}

void WebView::reportNewWindow(const QUrl &url, bool userInitiated) {
    const bool outer = m_newWindowUserInitiated;
    std::string outerUrl = std::move(m_newWindowUrl);
    m_newWindowUserInitiated = userInitiated;
    // Encoded as the engine asked for it, so that following it sends the very same address.
    m_newWindowUrl = ToCodePage(url.toString(QUrl::FullyEncoded));
    Q_EMIT aboutToOpenNewWindow();
    m_newWindowUserInitiated = outer;
    m_newWindowUrl = std::move(outerUrl);
}

void WebView::reportLeaveRefused() {
    // The engine drops the refused navigation only later; until then url() may already name its
    // target, while the history's current entry is the page that stays.
    const std::optional<QUrl> outer = m_readyUrl;
    m_readyUrl = m_page->history()->currentItem().url();
    Q_EMIT loadStopped();
    m_readyUrl = outer;
}

void WebView::recoverFromRendererExit() {
    if (m_lastRecovery.isValid() && m_lastRecovery.elapsed() < kRecoveryIntervalMs)
        return;
    m_lastRecovery.start();
    // Reloading from inside the engine's own notification is not safe; do it from the loop. The
    // reader did not ask for this reload, so it passes by the filter of the reader's actions.
    QTimer::singleShot(0, this, [this] {
        if (!m_refusesNavigation)
            m_page->ReloadByProgram();
    });
}

}  // namespace viewer
