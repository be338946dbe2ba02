#pragma once

#include <QElapsedTimer>
#include <QString>
#include <QUrl>
#include <QWebEngineView>
#include <optional>
#include <string>

#include "navigation/browser_view.h"

class QWebEngineProfile;

namespace viewer {

class WebPage;

// The web view 超文本浏览框1: a silent engine view on the view's store (view_store.h) that the
// thread handlers drive through BrowserView. Addresses cross this edge as code-page (GB18030)
// bytes.
class WebView : public QWebEngineView, public BrowserView {
    Q_OBJECT

public:
    explicit WebView(QWidget *parent = nullptr);
    ~WebView() override;

    void Navigate(const std::string &url) override;
    std::string Url() const override;
    void SetUrl(const std::string &url) override;
    // The engine's last status text: the target of the link under the pointer, or empty.
    std::string StatusText() const;
    bool NewWindowIsUserInitiated() const override { return m_newWindowUserInitiated; }
    bool MayLeave() override;
    std::string NewWindowUrl() const override { return m_newWindowUrl; }
    void OfferNewWindow(const std::string &url) override;
    unsigned long long NavigationsStarted() const override { return m_navigationsStarted; }

    // Back to the design's text size, the middle one of five.
    void ResetZoom();

    // Shows the program's own page that says the newest thread is being looked for; it asks the
    // forum for nothing.
    void ShowWaitingPage();
    // The same page once the reader has stopped the look-up: it says so, and that F5 or 最新贴
    // opens the newest list.
    void ShowWaitingStopped();
    // Whether the view shows a page of the program's own (the blank page it starts on, or the
    // waiting page) rather than one from an address.
    bool ShowsOwnPage() const;
    // The last address sent to the view by Navigate, or the empty text when none was.
    const std::string &LastAddress() const { return m_lastAddress; }

    // The window is closing: from now on nothing navigates the view.
    void RefuseNavigation();
    bool RefusesNavigation() const { return m_refusesNavigation; }

    WebPage *webPage() const { return m_page; }
    QWebEngineProfile *profile() const { return m_profile; }

Q_SIGNALS:
    // 已就绪: a document finished, the page or one of its frames; Url() names it meanwhile.
    void documentReady();
    // 即将打开新窗口: a link or a script asked for a new window, which is refused;
    // NewWindowIsUserInitiated() tells which, and NewWindowUrl() where to, meanwhile.
    void aboutToOpenNewWindow();
    // The reader stopped a load, or stayed on a page that asked before it was left; Url() names
    // the document left on screen.
    void loadStopped();
    // A window that the page asked for without the reader's act, to offer to the reader.
    void newWindowOffered(const QString &address);

protected:
    // Only the items that work here: no saving, no source, no new window (context_menu.h).
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    void showOwnPage(const QString &title, const QString &more);
    void reportReady(const QUrl &url);
    void reportNewWindow(const QUrl &url, bool userInitiated);
    void reportLeaveRefused();
    void recoverFromRendererExit();
    void dropStartPageFromHistory(const QUrl &url);
    void keepFocusInReplacedPage(QWidget *old, QWidget *now);

    QWebEngineProfile *m_profile = nullptr;
    WebPage *m_page = nullptr;
    QString m_statusText;
    std::optional<QUrl> m_readyUrl;
    bool m_newWindowUserInitiated = false;
    std::string m_newWindowUrl;
    bool m_refusesNavigation = false;
    std::string m_lastAddress;
    QElapsedTimer m_lastRecovery;
    unsigned long long m_navigationsStarted = 0;
};

// Code-page bytes to the engine's address and back.
QUrl AddressToUrl(const std::string &address);
std::string UrlToAddress(const QUrl &url);
std::string ToCodePage(const QString &text);
QString FromCodePage(std::string_view bytes);

}  // namespace viewer
