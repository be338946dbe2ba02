#include <curl/curl.h>

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>
#include <QTimer>
#include <QUrl>
#include <QWebEngineContextMenuRequest>
#include <QWebEngineHistory>
#include <QWebEngineView>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/start_program.h"
#include "demo_forum.h"
#include "event_wait.h"
#include "http/page_fetcher.h"
#include "navigation/newest_thread.h"
#include "navigation/thread_navigator.h"
#include "open_main_window.h"
#include "poller.h"
#include "window/find_bar.h"
#include "window/input_box.h"
#include "window/main_window.h"
#include "window/web_page.h"
#include "window/web_view.h"
#include "x11_window.h"

using namespace std::chrono_literals;

namespace viewer {

namespace {

// WebEngine page loads on a slow, shared machine.
constexpr int kLoadTimeoutMs = 15000;
constexpr const char *kListTarget = "/forum.php?mod=guide&view=new";
const std::array<const char *, 5> kButtonNames = {"按钮14", "按钮13", "按钮12", "按钮15", "按钮1"};

// The main window being started, beside the one the other tests share.
MainWindow *FindNewMainWindow(const MainWindow *shared) {
    for (QWidget *widget : QApplication::topLevelWidgets())
        if (auto *window = qobject_cast<MainWindow *>(widget); window && window != shared)
            return window;
    return nullptr;
}

// A menu's items, top to bottom: the text, " (off)" after a disabled one, "-" for a separator.
QStringList MenuItems(const QMenu &menu) {
    QStringList items;
    for (const QAction *action : menu.actions()) {
        if (!action->isVisible())
            continue;
        if (action->isSeparator())
            items << QStringLiteral("-");
        else
            items << action->text() + (action->isEnabled() ? QString() : QStringLiteral(" (off)"));
    }
    return items;
}

// Tells, for every child given to a main window, the window and the child as it is added, which
// is before the child's own construction has run.
class ChildWatch : public QObject {
public:
    explicit ChildWatch(std::function<void(MainWindow *window, QObject *child)> added)
        : m_added(std::move(added)) {
        qApp->installEventFilter(this);
    }
    ~ChildWatch() override { qApp->removeEventFilter(this); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (event->type() == QEvent::ChildAdded)
            if (auto *window = qobject_cast<MainWindow *>(watched))
                m_added(window, static_cast<QChildEvent *>(event)->child());
        return false;
    }

private:
    std::function<void(MainWindow *, QObject *)> m_added;
};

// Calls `seen` for each event of one type that reaches `watched`, for as long as both exist.
class EventWatch : public QObject {
public:
    EventWatch(QObject &watched, QEvent::Type type, std::function<void()> seen)
        : m_watched(&watched), m_type(type), m_seen(std::move(seen)) {
        watched.installEventFilter(this);
    }
    ~EventWatch() override {
        if (m_watched)
            m_watched->removeEventFilter(this);
    }

protected:
    bool eventFilter(QObject *, QEvent *event) override {
        if (event->type() == m_type)
            m_seen();
        return false;
    }

private:
    QPointer<QObject> m_watched;
    QEvent::Type m_type;
    std::function<void()> m_seen;
};

}  // namespace

class AppGuiTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();

    void startUp_data();
    void startUp();
    void startUpOverlapsTheForumsAnswer();
    void slowForumGetsTheWaitingPage();
    void readerActsFirstWhileWaiting_data();
    void readerActsFirstWhileWaiting();
    void layout_data();
    void layout();
    void maximiseAndRestore();
    void stepButtons_data();
    void stepButtons();
    void newestListButton();
    void stepsFromAMissingThread();
    void readyAddresses_data();
    void readyAddresses();
    void subframeIsReported();
    void stepWhileThePageStillLoads();
    void pageCannotForgeAFrameReport();
    void newWindowLinkOpensInTheView();
    void newWindowWithoutALinkClick_data();
    void newWindowWithoutALinkClick();
    void newWindowFromAClickOnSomethingThatIsNoLink();
    void newWindowOverALinkOfAnotherScheme_data();
    void newWindowOverALinkOfAnotherScheme();
    void jumpBox_data();
    void jumpBox();
    void pageBoxesAskTheReader();
    void longBoxTextFitsTheScreen_data();
    void longBoxTextFitsTheScreen();
    void colourFieldOpensNoDialog();
    void contextMenu_data();
    void contextMenu();
    void contextMenuItemsAct();
    void firstPageHasNoBack();
    void enginePagesAreChinese();
    void viewAsksForChinese();
    void rendererExitReloads();
    void leaveWarningAsksTheReader_data();
    void leaveWarningAsksTheReader();
    void closeDuringDownload();
    void windowGoesWithTheFindFieldOpen();
    void closingEndsTheProgram();
    void releaseGlobals();

private:
    void watch(MainWindow &window);
    bool waitForReady(const std::string &address, std::size_t from);
    bool showPage(const QString &html, const char *name);
    bool clickPageUntil(QPoint at, const std::function<bool()> &done);
    bool clickPageUntilTitle(QPoint at, const QString &title);
    void showMenuFixture();
    QMenu *openContextMenu(QPoint at);
    QPushButton *button(const char *name) const;
    void checkLayout(const MainWindow &window);

    demo::DemoForum m_forum;
    std::unique_ptr<MainWindow> m_window;
    std::vector<std::string> m_ready;
    // Every new-window request the views raised, with what the handler saw of it.
    struct NewWindowAsk {
        bool userInitiated;
        std::string statusText;
        std::string requested;
    };
    std::vector<NewWindowAsk> m_newWindows;
};

void AppGuiTest::initTestCase() {
    QVERIFY(m_forum.start());
    OverrideForumBaseUrlForTesting(m_forum.baseUrl());
    m_window = OpenMainWindow();
    QVERIFY(m_window);
    watch(*m_window);
    QVERIFY(m_window->isVisible());
    // The first window's thread, once in, sets the number on screen: on a busy machine it would
    // come in during a later case and set the number that case reads.
    const QWebEnginePage *page = m_window->view().page();
    VIEWER_TRY_VERIFY_WITH_TIMEOUT(
        page->url().toString().toStdString() == ThreadUrl("987") && !page->isLoading(),
        kLoadTimeoutMs);
}

void AppGuiTest::cleanupTestCase() {
    m_window.reset();
    m_forum.stop();
}

void AppGuiTest::watch(MainWindow &window) {
    WebView *view = &window.view();
    connect(view, &WebView::documentReady, this, [this, view] { m_ready.push_back(view->Url()); });
    connect(view, &WebView::aboutToOpenNewWindow, this, [this, view] {
        m_newWindows.push_back(
            {view->NewWindowIsUserInitiated(), view->StatusText(), view->NewWindowUrl()});
    });
}

bool AppGuiTest::waitForReady(const std::string &address, std::size_t from) {
    const auto seen = [&] {
        for (std::size_t i = from; i < m_ready.size(); ++i)
            if (m_ready[i] == address)
                return true;
        return false;
    };
    return viewer::WaitFor(seen, kLoadTimeoutMs);
}

// Shows html under the forum's address `name`; the page sets its title to "loaded" when it is in.
bool AppGuiTest::showPage(const QString &html, const char *name) {
    const QUrl base(QString::fromStdString(m_forum.baseUrl() + name));
    m_window->view().webPage()->setHtml(html, base);
    return viewer::WaitFor(
        [&] { return m_window->view().page()->title() == QStringLiteral("loaded"); },
        kLoadTimeoutMs);
}

// The first clicks after a page is in may not reach it yet, so clicks go on until `done` shows
// that one did.
bool AppGuiTest::clickPageUntil(QPoint at, const std::function<bool()> &done) {
    QWidget *surface = m_window->view().focusProxy();
    if (surface == nullptr)
        return false;
    QElapsedTimer elapsed;
    elapsed.start();
    // A click, then a pause for the page to answer: clicks in a tight loop swamp its input.
    while (elapsed.elapsed() < kLoadTimeoutMs) {
        QTest::mouseClick(surface, Qt::LeftButton, {}, at);
        if (viewer::WaitFor(done, 50))
            return true;
    }
    return false;
}

bool AppGuiTest::clickPageUntilTitle(QPoint at, const QString &title) {
    return clickPageUntil(at, [&] { return m_window->view().page()->title() == title; });
}

QPushButton *AppGuiTest::button(const char *name) const {
    return m_window->findChild<QPushButton *>(QString::fromUtf8(name));
}

void AppGuiTest::checkLayout(const MainWindow &window) {
    const int w = window.width();
    const int h = window.height();
    const auto *view = window.findChild<QWebEngineView *>(QStringLiteral("超文本浏览框1"));
    QVERIFY(view);
    QCOMPARE(view->geometry(), QRect(0, 0, qMax(0, w - 60), h));
    const int tops[] = {0, 25, 50, 75, 100};
    const char *captions[] = {"上一页", "下一页", "最新贴", "跳转", "建议"};
    for (std::size_t i = 0; i < kButtonNames.size(); ++i) {
        const auto *b = window.findChild<QPushButton *>(QString::fromUtf8(kButtonNames[i]));
        QVERIFY(b);
        QCOMPARE(b->text(), QString::fromUtf8(captions[i]));
        QCOMPARE(b->geometry(), QRect(w - 55, tops[i], 50, 24));
    }
}

void AppGuiTest::startUp_data() {
    QTest::addColumn<QByteArray>("listPage");
    QTest::addColumn<QByteArray>("thread");

    const std::string page = demo::NewestListPage(m_forum.baseUrl(), {});
    std::string crlf;
    for (char c : page)
        crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    QTest::newRow("forum_list") << QByteArray() << QByteArray("987");
    QTest::newRow("no_rows") << QByteArray("<html><body></body></html>") << QByteArray();
    QTest::newRow("crlf_rows") << QByteArray::fromStdString(crlf) << QByteArray();
}

void AppGuiTest::startUp() {
    QFETCH(QByteArray, listPage);
    QFETCH(QByteArray, thread);
    // As in a fresh program, no thread has been on screen yet: the first window's thread would
    // come back if the new view's first blank page were stopped by the start-up's navigation.
    OverrideForumBaseUrlForTesting(m_forum.baseUrl());
    m_forum.setNewestListPage(listPage.toStdString());
    m_forum.holdNewestList(true);
    const std::size_t skip = m_forum.requests().size();

    bool probed = false;
    bool hiddenWhileHeld = false;
    Poller probe([&] {
        if (!m_forum.waitForRequest(kListTarget, 0ms, skip))
            return false;
        const MainWindow *window = FindNewMainWindow(m_window.get());
        hiddenWhileHeld = window && !window->isVisible();
        probed = true;
        m_forum.holdNewestList(false);
        return true;
    });
    std::unique_ptr<MainWindow> window = OpenMainWindow();
    m_forum.setNewestListPage("");
    m_forum.holdNewestList(false);
    QVERIFY(probed);
    QVERIFY(hiddenWhileHeld);

    QVERIFY(window->isVisible());
    QCOMPARE(window->windowTitle(),
             QStringLiteral("翎澜看帖工具  ") + QString::fromStdString(m_forum.baseUrl()));
    QVERIFY(window->windowFlags().testFlag(Qt::WindowMinimizeButtonHint));
    QVERIFY(window->windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
    // The offscreen screen, 800 x 800, is narrower than the window: it takes the screen's width.
    const QScreen *screen = window->screen();
    QCOMPARE(window->frameGeometry(),
             NormalFrameRect(screen->geometry(), screen->availableGeometry()));
    checkLayout(*window);
    QCOMPARE(CurrentThread, thread.toStdString());

    const std::size_t from = m_ready.size();
    watch(*window);
    if (thread.isEmpty()) {
        // No number: the view shows the list that gave none, never an address without one.
        QVERIFY(waitForReady(NewestListUrl(), from));
        QVERIFY(m_forum.waitForRequest(kListTarget, 1000ms, skip + 1));
        QVERIFY(!m_forum.waitForRequest("/thread-", 0ms, skip));
    } else {
        QVERIFY(waitForReady(ThreadUrl(thread.toStdString()), from));
        QVERIFY(
            m_forum.waitForRequest("/thread-" + thread.toStdString() + "-1-1.html", 1000ms, skip));
    }
    QCOMPARE(CurrentThread, thread.toStdString());
}

void AppGuiTest::startUpOverlapsTheForumsAnswer() {
    // The forum holds the list back until the new window's view has loaded about:blank; without
    // that, the fetch would end at its receive bound with an empty list.
    m_forum.holdNewestList(true);
    const std::size_t skip = m_forum.requests().size();
    const QObject *firstChild = nullptr;
    bool requestBeforeView = false;
    bool blankWhileHeld = false;
    bool released = false;
    ChildWatch children([&](MainWindow *window, QObject *child) {
        if (window == m_window.get() || firstChild)
            return;
        firstChild = child;
        // The start-up waits here, so the request can reach the forum only if it went out before.
        requestBeforeView = m_forum.waitForRequest(kListTarget, 10s, skip);
        // Once the window is complete, its view's first ready report is awaited.
        QTimer::singleShot(0, window, [&, window] {
            WebView *view = &window->view();
            connect(view, &WebView::documentReady, window, [&, view] {
                if (released || view->Url() != "about:blank")
                    return;
                blankWhileHeld = true;
                released = true;
                m_forum.holdNewestList(false);
            });
        });
    });
    std::unique_ptr<MainWindow> window = OpenMainWindow();
    m_forum.holdNewestList(false);

    QVERIFY2(firstChild == &window->view(), "the view is not the window's first child");
    QVERIFY2(requestBeforeView, "the view was made before the list request went out");
    QVERIFY2(blankWhileHeld, "about:blank was not loaded before the list was answered");
    QCOMPARE(CurrentThread, "987");
    const std::size_t from = m_ready.size();
    watch(*window);
    QVERIFY(waitForReady(ThreadUrl("987"), from));
}

// A start whose window goes up as soon as it exists, as it does when the forum has taken longer
// than kWaitingWindowAfter.
std::unique_ptr<MainWindow> OpenWaitingMainWindow() {
    QString failure;
    std::unique_ptr<StartWindow> window = OpenStartWindow(
        MakeInProcessWindow, failure, std::chrono::steady_clock::now() - kWaitingWindowAfter);
    return std::unique_ptr<MainWindow>(static_cast<MainWindow *>(window.release()));
}

const QString kWaitingTitle = QStringLiteral("正在打开最新帖子…");

void AppGuiTest::slowForumGetsTheWaitingPage() {
    m_forum.holdNewestList(true);
    const std::size_t skip = m_forum.requests().size();
    bool waitingShown = false;
    bool navigatedWhileWaiting = false;
    Poller probe([&] {
        const MainWindow *window = FindNewMainWindow(m_window.get());
        if (!window || !window->isVisible() || window->view().page()->title() != kWaitingTitle)
            return false;
        waitingShown = true;
        navigatedWhileWaiting = !window->view().LastAddress().empty();
        m_forum.holdNewestList(false);
        return true;
    });
    std::unique_ptr<MainWindow> window = OpenWaitingMainWindow();
    m_forum.holdNewestList(false);
    QVERIFY2(waitingShown, "the window did not show the waiting page while the list was held");
    QVERIFY(!navigatedWhileWaiting);
    QVERIFY(window->isVisible());
    QCOMPARE(CurrentThread, "987");
    const std::size_t from = m_ready.size();
    watch(*window);
    QVERIFY(waitForReady(ThreadUrl("987"), from));
    // The answer that came late opened the thread; the list was never asked for again.
    QVERIFY(!m_forum.waitForRequest(kListTarget, 0ms, skip + 1));
    // Back does not lead to the waiting page.
    QVERIFY(!window->view().page()->history()->canGoBack());
}

void AppGuiTest::readerActsFirstWhileWaiting_data() {
    QTest::addColumn<QString>("act");
    QTest::addColumn<QByteArray>("opened");  // what the view opens next; empty: nothing
    QTest::addColumn<QByteArray>("thread");  // CurrentThread afterwards
    QTest::newRow("newest_list_button")
        << QStringLiteral("按钮12") << QByteArray::fromStdString(NewestListUrl())
        << QByteArray("before");
    QTest::newRow("next_button") << QStringLiteral("按钮13")
                                 << QByteArray::fromStdString(ThreadUrl("1")) << QByteArray("1");
    // Esc stops the look-up and the page says so; F5 there asks for the list that the start-up
    // went for, as the page says.
    QTest::newRow("escape_then_reload")
        << QStringLiteral("escape") << QByteArray::fromStdString(NewestListUrl())
        << QByteArray("before");
    QTest::newRow("close") << QStringLiteral("close") << QByteArray() << QByteArray("before");
}

void AppGuiTest::readerActsFirstWhileWaiting() {
    QFETCH(QString, act);
    QFETCH(QByteArray, opened);
    QFETCH(QByteArray, thread);
    // As in a fresh program, no thread has been on screen yet (a stopped load goes back to it).
    OverrideForumBaseUrlForTesting(m_forum.baseUrl());
    CurrentThread = "before";
    GuidePageHtml = "before";
    m_forum.holdNewestList(true);
    const std::size_t skip = m_forum.requests().size();
    const std::size_t from = m_ready.size();
    bool acted = false;
    Poller probe([&] {
        MainWindow *window = FindNewMainWindow(m_window.get());
        if (!window || !window->isVisible() || window->view().page()->title() != kWaitingTitle)
            return false;
        if (act == QStringLiteral("close")) {
            window->close();
        } else if (act == QStringLiteral("escape")) {
            window->activateWindow();
            if (QApplication::activeWindow() != window)
                return false;
            watch(*window);
            QTest::keyClick(window, Qt::Key_Escape);
        } else {
            watch(*window);
            window->findChild<QPushButton *>(act)->click();
        }
        acted = true;
        // The forum answers only now, when the reader has taken over.
        m_forum.holdNewestList(false);
        return true;
    });
    std::unique_ptr<MainWindow> window = OpenWaitingMainWindow();
    m_forum.holdNewestList(false);
    QVERIFY(acted);
    // The look-up's answer moved nothing: neither the number nor the list page it kept.
    QCOMPARE(CurrentThread, thread.toStdString());
    QCOMPARE(GuidePageHtml, "before");
    if (act == QStringLiteral("close")) {
        QVERIFY(window->isClosed());
        return;
    }
    QVERIFY(window->isVisible());
    if (act == QStringLiteral("escape")) {
        VIEWER_TRY_COMPARE(window->view().page()->title(), QStringLiteral("已停止打开最新帖子"));
        QVERIFY(!m_forum.waitForRequest(kListTarget, 0ms, skip + 1));
        QTest::keyClick(window.get(), Qt::Key_F5);
    }
    QVERIFY(waitForReady(opened.toStdString(), from));
    QVERIFY(!m_forum.waitForRequest("/thread-987", 0ms, skip));
}

void AppGuiTest::layout_data() {
    QTest::addColumn<int>("w");
    QTest::addColumn<int>("h");
    QTest::newRow("design") << 948 << 430;
    QTest::newRow("large") << 1600 << 900;
    QTest::newRow("small") << 120 << 80;
    QTest::newRow("minimised") << 0 << 0;
}

void AppGuiTest::layout() {
    QFETCH(int, w);
    QFETCH(int, h);
    m_window->ApplyLayout(ComputeMainWindowLayout(w, h));
    const auto *view = m_window->findChild<QWebEngineView *>(QStringLiteral("超文本浏览框1"));
    // The window layer takes a negative width as none.
    QCOMPARE(view->geometry(), QRect(0, 0, qMax(0, w - 60), h));
    const int tops[] = {0, 25, 50, 75, 100};
    for (std::size_t i = 0; i < kButtonNames.size(); ++i)
        QCOMPARE(button(kButtonNames[i])->geometry(), QRect(w - 55, tops[i], 50, 24));
    m_window->LayOutMainWindow();
    checkLayout(*m_window);
}

void AppGuiTest::maximiseAndRestore() {
    const QScreen *screen = m_window->screen();
    const QSize outer = NormalFrameRect(screen->geometry(), screen->availableGeometry()).size();
    QCOMPARE(m_window->frameGeometry().size(), outer);
    const QSize normal = m_window->size();
    m_window->showMaximized();
    VIEWER_TRY_VERIFY(m_window->isMaximized());
    VIEWER_TRY_COMPARE(m_window->frameGeometry(), m_window->screen()->availableGeometry());
    checkLayout(*m_window);
    m_window->showNormal();
    VIEWER_TRY_COMPARE(m_window->size(), normal);
    QCOMPARE(m_window->frameGeometry().size(), outer);
    checkLayout(*m_window);
    // Minimised, the client area counts as 0 x 0; restored, the layout fits it again.
    m_window->showMinimized();
    VIEWER_TRY_VERIFY(m_window->isMinimized());
    const auto *view = m_window->findChild<QWebEngineView *>(QStringLiteral("超文本浏览框1"));
    QCOMPARE(view->width(), 0);
    QCOMPARE(button("按钮1")->geometry(), QRect(-55, 100, 50, 24));
    m_window->showNormal();
    VIEWER_TRY_VERIFY(!m_window->isMinimized());
    checkLayout(*m_window);
    // A size dragged in the normal state springs back.
    m_window->resize(700, 300);
    VIEWER_TRY_COMPARE(m_window->size(), normal);
    checkLayout(*m_window);
}

void AppGuiTest::stepButtons_data() {
    QTest::addColumn<QByteArray>("start");
    QTest::addColumn<QByteArray>("buttonName");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("next_from_987")
        << QByteArray("987") << QByteArray("按钮13") << QByteArray("988");
    QTest::newRow("previous_from_987")
        << QByteArray("987") << QByteArray("按钮14") << QByteArray("986");
    QTest::newRow("next_from_empty") << QByteArray() << QByteArray("按钮13") << QByteArray("1");
    QTest::newRow("next_from_abc") << QByteArray("abc") << QByteArray("按钮13") << QByteArray("1");
    QTest::newRow("next_from_13_digits")
        << QByteArray("9999999999999") << QByteArray("按钮13") << QByteArray("1e+013");
}

void AppGuiTest::stepButtons() {
    QFETCH(QByteArray, start);
    QFETCH(QByteArray, buttonName);
    QFETCH(QByteArray, expected);
    CurrentThread = start.toStdString();
    const std::size_t from = m_ready.size();
    QTest::mouseClick(button(buttonName.constData()), Qt::LeftButton);
    QCOMPARE(CurrentThread, expected.toStdString());
    QVERIFY(waitForReady(ThreadUrl(expected.toStdString()), from));
    QCOMPARE(CurrentThread, expected.toStdString());
}

void AppGuiTest::newestListButton() {
    CurrentThread = "555";
    const std::size_t from = m_ready.size();
    QTest::mouseClick(button("按钮12"), Qt::LeftButton);
    QVERIFY(waitForReady(NewestListUrl(), from));
    QCOMPARE(CurrentThread, "555");
}

void AppGuiTest::stepsFromAMissingThread() {
    // Thread 1 is not in the forum: its answer is the forum's own 404 page.
    std::size_t from = m_ready.size();
    m_window->view().Navigate(ThreadUrl("1"));
    QVERIFY(waitForReady(ThreadUrl("1"), from));
    QCOMPARE(CurrentThread, "1");

    // The forum holds thread 2 back, so that its page cannot become ready between two presses.
    const auto held = std::make_shared<std::atomic<bool>>(true);
    m_forum.setRequestObserver([held](const loopback::Request &request) {
        if (!request.target.starts_with("/thread-2-1-1.html"))
            return;
        for (int i = 0; i < 3000 && held->load(); ++i)
            std::this_thread::sleep_for(10ms);
    });
    struct Release {
        std::atomic<bool> &held;
        demo::DemoForum &forum;
        ~Release() {
            held = false;
            forum.setRequestObserver({});
        }
    } releaseAtTheEnd{*held, m_forum};

    const std::size_t skip = m_forum.requests().size();
    QTest::mouseClick(button("按钮13"), Qt::LeftButton);
    QVERIFY(viewer::WaitFor([&] { return m_forum.waitForRequest("/thread-2-1-1.html", 0ms, skip); },
                            kLoadTimeoutMs));
    // Nothing that the 404 page reports late may take the number back while thread 2 loads.
    QCOMPARE(CurrentThread, "2");
    from = m_ready.size();
    QTest::mouseClick(button("按钮13"), Qt::LeftButton);
    QCOMPARE(CurrentThread, "3");
    *held = false;
    QVERIFY(waitForReady(ThreadUrl("3"), from));
    QCOMPARE(CurrentThread, "3");
}

void AppGuiTest::readyAddresses_data() {
    QTest::addColumn<QByteArray>("address");
    QTest::addColumn<QByteArray>("reported");
    QTest::addColumn<bool>("changes");
    QTest::addColumn<QByteArray>("expected");
    const std::string base = m_forum.baseUrl();
    const auto bytes = [](const std::string &s) { return QByteArray::fromStdString(s); };
    QTest::newRow("thread") << bytes(ThreadUrl("987")) << bytes(ThreadUrl("987")) << true
                            << QByteArray("987");
    QTest::newRow("thread_with_fragment")
        << bytes(ThreadUrl("987") + "#pid5") << bytes(ThreadUrl("987") + "#pid5") << true
        << QByteArray("987");
    QTest::newRow("second_page") << bytes(base + "thread-987-2-1.html")
                                 << bytes(base + "thread-987-2-1.html") << true
                                 << QByteArray("987");
    QTest::newRow("from_second_list_page")
        << bytes(base + "thread-600-1-2.html") << bytes(base + "thread-600-1-2.html") << true
        << QByteArray("600");
    QTest::newRow("query_address")
        << bytes(base + "forum.php?mod=viewthread&tid=987")
        << bytes(base + "forum.php?mod=viewthread&tid=987") << true << QByteArray("987");
    QTest::newRow("newest_list") << bytes(NewestListUrl()) << bytes(NewestListUrl()) << false
                                 << QByteArray();
    QTest::newRow("about_blank") << QByteArray("about:blank") << QByteArray("about:blank") << false
                                 << QByteArray();
    // The engine writes scheme and host in small letters but keeps the path as it is.
    QTest::newRow("capital_prefix")
        << bytes("HTTP://127.0.0.1:" + std::to_string(m_forum.port()) + "/THREAD-987-1-1.html")
        << bytes(base + "THREAD-987-1-1.html") << false << QByteArray();
}

void AppGuiTest::readyAddresses() {
    QFETCH(QByteArray, address);
    QFETCH(QByteArray, reported);
    QFETCH(bool, changes);
    QFETCH(QByteArray, expected);
    std::size_t from = m_ready.size();
    m_window->view().Navigate("about:blank");
    QVERIFY(waitForReady("about:blank", from));

    CurrentThread = "555";
    from = m_ready.size();
    m_window->view().Navigate(address.toStdString());
    QVERIFY(waitForReady(reported.toStdString(), from));
    QCOMPARE(CurrentThread, changes ? expected.toStdString() : std::string("555"));
}

void AppGuiTest::subframeIsReported() {
    const std::size_t from = m_ready.size();
    m_window->view().Navigate(ThreadUrl("950"));
    QVERIFY(waitForReady(ThreadUrl("950"), from));
    const std::string frame = m_forum.baseUrl() + "frame-950.html";
    const auto frameAt = std::find(m_ready.begin() + from, m_ready.end(), frame);
    const auto pageAt = std::find(m_ready.begin() + from, m_ready.end(), ThreadUrl("950"));
    QVERIFY2(frameAt != m_ready.end(), "the frame's document was not reported");
    QVERIFY(frameAt < pageAt);
    QCOMPARE(CurrentThread, "950");
}

void AppGuiTest::stepWhileThePageStillLoads() {
    // A step is taken while the newest thread is still loading, straight after start-up: the
    // thread stepped to must be reported last, and the page left behind must not win.
    std::unique_ptr<MainWindow> window = OpenMainWindow();
    QCOMPARE(CurrentThread, "987");
    const std::size_t from = m_ready.size();
    watch(*window);
    QTest::mouseClick(window->findChild<QPushButton *>(QStringLiteral("按钮14")), Qt::LeftButton);
    QVERIFY(waitForReady(ThreadUrl("986"), from));
    QCOMPARE(CurrentThread, "986");
    const auto lastPage = std::find_if(
        m_ready.rbegin(), m_ready.rend(),
        [](const std::string &url) { return url == ThreadUrl("987") || url == ThreadUrl("986"); });
    QCOMPARE(*lastPage, ThreadUrl("986"));
}

void AppGuiTest::pageCannotForgeAFrameReport() {
    // A page script that names itself like our script and logs a thread address.
    const std::string forged = ThreadUrl("4242");
    const QString html =
        QStringLiteral(
            "<html><body><script>"
            "eval('console.log(\"%1\")\\n//# sourceURL=userscript:viewer-frame-ready');"
            "</script></body></html>")
            .arg(QString::fromStdString(forged));
    CurrentThread = "555";
    const std::size_t from = m_ready.size();
    const QUrl base(QString::fromStdString(m_forum.baseUrl() + "forged.html"));
    m_window->view().webPage()->setHtml(html, base);
    QVERIFY(viewer::WaitFor([&] { return m_ready.size() > from; }, kLoadTimeoutMs));
    for (std::size_t i = from; i < m_ready.size(); ++i)
        QVERIFY(m_ready[i] != forged);
    QCOMPARE(CurrentThread, "555");
}

void AppGuiTest::newWindowLinkOpensInTheView() {
    WebView &view = m_window->view();
    std::size_t from = m_ready.size();
    view.Navigate(NewestListUrl());
    QVERIFY(waitForReady(NewestListUrl(), from));

    QVariant found;
    view.page()->runJavaScript(
        QStringLiteral(
            "(function () {"
            "  var a = document.querySelector('a[target=_blank]');"
            "  var r = a.getBoundingClientRect();"
            "  return [Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2),"
            "          a.href];"
            "})()"),
        [&found](const QVariant &result) { found = result; });
    VIEWER_TRY_VERIFY_WITH_TIMEOUT(found.isValid(), kLoadTimeoutMs);
    const QVariantList link = found.toList();
    QCOMPARE(link.size(), 3);
    QCOMPARE(link[2].toString().toStdString(), ThreadUrl("987"));
    const QPoint at(link[0].toInt(), link[1].toInt());

    CurrentThread = "555";
    QWidget *surface = view.focusProxy();
    QVERIFY(surface);
    QTest::mouseMove(surface, at);
    VIEWER_TRY_COMPARE_WITH_TIMEOUT(view.StatusText(), ThreadUrl("987"), kLoadTimeoutMs);

    from = m_ready.size();
    const std::size_t asked = m_newWindows.size();
    QTest::mouseClick(surface, Qt::LeftButton, {}, at);
    QVERIFY(waitForReady(ThreadUrl("987"), from));
    QCOMPARE(CurrentThread, "987");
    // The click is what the engine names as the request's origin.
    QCOMPARE(m_newWindows.size(), asked + 1);
    QVERIFY(m_newWindows.back().userInitiated);
    QCOMPARE(m_newWindows.back().statusText, ThreadUrl("987"));
    QCOMPARE(m_newWindows.back().requested, ThreadUrl("987"));

    int visibleWindows = 0;
    for (QWidget *widget : QApplication::topLevelWidgets())
        visibleWindows += widget->isVisible() ? 1 : 0;
    QCOMPARE(visibleWindows, 1);
    QCOMPARE(m_window->findChildren<QWebEngineView *>().size(), 1);
}

void AppGuiTest::newWindowWithoutALinkClick_data() {
    QTest::addColumn<QString>("body");           // the fixture's elements and script
    QTest::addColumn<QByteArray>("gesture");     // "none", "hover" the link, "click" the box
    QTest::addColumn<bool>("userInitiated");     // what the engine says of the requests
    QTest::addColumn<QByteArray>("statusText");  // the status text when a request comes

    // Each fixture ticks its title while it lives and asks for a pop-up window as advertising
    // scripts do; the link and the box fill the top left of the view.
    const QString link = QString::fromStdString(ThreadUrl("961"));
    const QString box = QStringLiteral("<div id='box' style='width:400px;height:200px'>ad</div>");
    QTest::newRow("timer") << box + QStringLiteral("<script>setInterval(popUp, 300);</script>")
                           << QByteArray("none") << false << QByteArray();
    QTest::newRow("timer_while_the_pointer_rests_on_a_link")
        << QStringLiteral(
               "<a id='link' href='%1' target='_blank' style='display:block;"
               "width:400px;height:200px'>thread 961</a>"
               "<script>link.onmouseover = function () {"
               "  if (!window.popUps) window.popUps = setInterval(popUp, 300); };"
               "</script>")
               .arg(link)
        << QByteArray("hover") << false << link.toUtf8();
}

void AppGuiTest::newWindowWithoutALinkClick() {
    QFETCH(QString, body);
    QFETCH(QByteArray, gesture);
    QFETCH(bool, userInitiated);
    QFETCH(QByteArray, statusText);
    WebView &view = m_window->view();
    QWidget *surface = view.focusProxy();
    QVERIFY(surface);

    // The title names the row, so that the page left behind cannot pass for this one.
    const QString alive = QString::fromLatin1(QTest::currentDataTag()) + u' ';
    const QString html = QStringLiteral(
                             "<html><body style='margin:0'><script>"
                             "var ticks = 0;"
                             "setInterval(function () { document.title = '%1' + ++ticks; }, 50);"
                             "function popUp() { window.open('/popup-ad.html'); }"
                             "</script>%2<p style='height:2000px'></p></body></html>")
                             .arg(alive, body);
    const auto ticks = [&view, &alive] {
        const QString title = view.page()->title();
        return title.startsWith(alive) ? title.mid(alive.size()).toInt() : 0;
    };
    const QUrl address(QString::fromStdString(m_forum.baseUrl() + "popup.html"));
    QSignalSpy loaded(view.page(), &QWebEnginePage::loadFinished);
    view.webPage()->setHtml(html, address);
    QVERIFY(loaded.wait(kLoadTimeoutMs) || loaded.count() > 0);
    QVERIFY(viewer::WaitFor([&] { return ticks() > 0; }, kLoadTimeoutMs));
    QCOMPARE(view.page()->url(), address);
    // The pointer starts off every link, below the fixture's elements.
    QTest::mouseMove(surface, QPoint(2, surface->height() - 2));
    VIEWER_TRY_COMPARE_WITH_TIMEOUT(view.StatusText(), std::string(), kLoadTimeoutMs);

    CurrentThread = "555";
    const std::size_t skip = m_forum.requests().size();
    const std::size_t asked = m_newWindows.size();
    QSignalSpy loads(view.page(), &QWebEnginePage::loadStarted);
    const auto requested = [&] {
        for (std::size_t i = asked; i < m_newWindows.size(); ++i)
            if (m_newWindows[i].statusText == statusText.toStdString())
                return true;
        return false;
    };
    const QPoint inside(100, 100);
    if (gesture == "hover") {
        QTest::mouseMove(surface, inside);
        VIEWER_TRY_COMPARE_WITH_TIMEOUT(view.StatusText(), statusText.toStdString(),
                                        kLoadTimeoutMs);
        QVERIFY(viewer::WaitFor(requested, kLoadTimeoutMs));
    } else if (gesture == "click") {
        QVERIFY(clickPageUntil(inside, requested));
    } else {
        QVERIFY(viewer::WaitFor(requested, kLoadTimeoutMs));
    }

    // The page lives on: its script keeps ticking well after the request, nothing was loaded.
    const int ticked = ticks();
    QVERIFY2(viewer::WaitFor([&] { return ticks() >= ticked + 10; }, kLoadTimeoutMs),
             qPrintable(QStringLiteral("the page stopped; the view shows ") +
                        view.page()->url().toString()));
    QCOMPARE(loads.count(), 0);
    QCOMPARE(view.page()->url(), address);
    QCOMPARE(CurrentThread, "555");
    QVERIFY(!m_forum.waitForRequest("/thread-961", 0ms, skip));
    for (std::size_t i = asked; i < m_newWindows.size(); ++i)
        QCOMPARE(m_newWindows[i].userInitiated, userInitiated);
    QCOMPARE(m_window->findChildren<QWebEngineView *>().size(), 1);
}

void AppGuiTest::newWindowFromAClickOnSomethingThatIsNoLink() {
    // The reader's click is behind the script's request: the engine counts it as the reader's,
    // and the view goes to the address that the request names, whatever the pointer rests on.
    WebView &view = m_window->view();
    const QString html = QStringLiteral(
        "<html><body style='margin:0'><div id='box' style='width:400px;height:200px'"
        " onclick=\"window.open('/thread-961-1-1.html')\">ad</div>"
        "<p style='height:2000px'></p></body></html>");
    const QUrl address(QString::fromStdString(m_forum.baseUrl() + "box.html"));
    QSignalSpy loaded(view.page(), &QWebEnginePage::loadFinished);
    view.webPage()->setHtml(html, address);
    QVERIFY(loaded.wait(kLoadTimeoutMs) || loaded.count() > 0);
    CurrentThread = "555";
    const std::size_t asked = m_newWindows.size();
    const std::size_t from = m_ready.size();
    QVERIFY(clickPageUntil(QPoint(100, 100), [&] { return m_newWindows.size() > asked; }));
    QVERIFY(m_newWindows.back().userInitiated);
    QCOMPARE(m_newWindows.back().statusText, std::string());
    QVERIFY(waitForReady(ThreadUrl("961"), from));
    QCOMPARE(CurrentThread, "961");
    QCOMPARE(m_window->findChildren<QWebEngineView *>().size(), 1);
}

void AppGuiTest::newWindowOverALinkOfAnotherScheme_data() {
    QTest::addColumn<QString>("href");   // the link under the pointer
    QTest::addColumn<bool>("followed");  // the view goes there

    // A local page that must never show in the view.
    static QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString secret = folder.filePath(QStringLiteral("secret.html"));
    QFile file(secret);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("<html><head><title>secret</title></head><body>secret</body></html>");
    file.close();
    const QString local = QUrl::fromLocalFile(secret).toString();

    QTest::newRow("file") << local << false;
    QTest::newRow("view_source") << QStringLiteral("view-source:") + local << false;
    QTest::newRow("data") << QStringLiteral("data:text/html,<title>secret</title>") << false;
    QTest::newRow("javascript") << QStringLiteral("javascript:document.title='secret'") << false;
    // The same page with a web address: the view follows the link, as a reader expects.
    QTest::newRow("http") << QString::fromStdString(ThreadUrl("961")) << true;
}

void AppGuiTest::newWindowOverALinkOfAnotherScheme() {
    // A click on a link whose handler asks for a window of the link's own address: the address
    // that the request names is the page's to choose.
    QFETCH(QString, href);
    QFETCH(bool, followed);
    WebView &view = m_window->view();
    QWidget *surface = view.focusProxy();
    QVERIFY(surface);

    const QString alive = QString::fromLatin1(QTest::currentDataTag()) + u' ';
    QString attribute = href;
    attribute.replace(u'&', QStringLiteral("&amp;")).replace(u'\'', QStringLiteral("&#39;"));
    const QString html =
        QStringLiteral(
            "<html><body style='margin:0'><script>"
            "var ticks = 0;"
            "setInterval(function () { document.title = '%1' + ++ticks; }, 50);"
            "</script><a id='link' href='%2' style='display:block;width:400px;"
            "height:200px' onclick=\"window.clicked = true; window.open(this.href);"
            " return false;\">link</a>"
            "<p style='height:2000px'></p></body></html>")
            .arg(alive, attribute);
    const auto ticks = [&view, &alive] {
        const QString title = view.page()->title();
        return title.startsWith(alive) ? title.mid(alive.size()).toInt() : 0;
    };
    const QUrl address(QString::fromStdString(m_forum.baseUrl() + "links.html"));
    QSignalSpy loaded(view.page(), &QWebEnginePage::loadFinished);
    view.webPage()->setHtml(html, address);
    QVERIFY(loaded.wait(kLoadTimeoutMs) || loaded.count() > 0);
    QVERIFY(viewer::WaitFor([&] { return ticks() > 0; }, kLoadTimeoutMs));

    // The pointer starts off the link, then rests on it.
    QTest::mouseMove(surface, QPoint(2, surface->height() - 2));
    VIEWER_TRY_COMPARE_WITH_TIMEOUT(view.StatusText(), std::string(), kLoadTimeoutMs);
    CurrentThread = "555";
    // A move can come before the page takes the pointer: move on the link until it is hovered.
    const QPoint inside(100, 100);
    int step = 0;
    QVERIFY(viewer::WaitFor(
        [&] {
            QTest::mouseMove(surface, inside + QPoint(++step % 2 * 10, 0));
            return viewer::WaitFor([&] { return !view.StatusText().empty(); }, 100);
        },
        kLoadTimeoutMs));
    const std::size_t asked = m_newWindows.size();
    const std::size_t from = m_ready.size();
    QSignalSpy loads(view.page(), &QWebEnginePage::loadStarted);
    // The engine raises no request at all for some of these addresses (view-source:).
    QVERIFY(clickPageUntil(inside, [&] {
        return m_newWindows.size() > asked ||
               Evaluate(view, QStringLiteral("window.clicked === true"), 1000).toBool();
    }));
    QVERIFY(viewer::WaitFor([&] { return m_newWindows.size() > asked; }, 1000) || !followed);
    for (std::size_t i = asked; i < m_newWindows.size(); ++i)
        QVERIFY(m_newWindows[i].userInitiated);

    if (followed) {
        QVERIFY(waitForReady(ThreadUrl("961"), from));
        QCOMPARE(CurrentThread, "961");
        return;
    }
    // The page lives on: its script keeps ticking well after the request, nothing was loaded.
    const int ticked = ticks();
    QVERIFY2(viewer::WaitFor([&] { return ticks() >= ticked + 10; }, kLoadTimeoutMs),
             qPrintable(QStringLiteral("the page stopped; the view shows ") +
                        view.page()->url().toString()));
    QCOMPARE(loads.count(), 0);
    QVERIFY(view.page()->url().scheme() != u"file");
    QVERIFY(!view.page()->title().contains(QStringLiteral("secret")));
    QCOMPARE(CurrentThread, "555");
    QCOMPARE(m_window->findChildren<QWebEngineView *>().size(), 1);
}

void AppGuiTest::jumpBox_data() {
    QTest::addColumn<QString>("answer");      // text to type, or "<esc>", "<close>", "<cancel>"
    QTest::addColumn<bool>("pageMeanwhile");  // a page becomes ready while the box is open
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("confirm_1234") << QStringLiteral("1234") << false << QByteArray("1234");
    QTest::newRow("confirm_empty") << QString() << false << QByteArray();
    QTest::newRow("confirm_abc") << QStringLiteral("abc") << false << QByteArray("abc");
    QTest::newRow("confirm_chinese")
        << QStringLiteral("中文") << false << QByteArray("\xd6\xd0\xce\xc4");
    QTest::newRow("cancel_with_escape") << QStringLiteral("<esc>") << false << QByteArray("987");
    QTest::newRow("cancel_with_button") << QStringLiteral("<cancel>") << false << QByteArray("987");
    QTest::newRow("cancel_with_close_box")
        << QStringLiteral("<close>") << false << QByteArray("987");
    QTest::newRow("confirm_over_a_page_ready_meanwhile")
        << QStringLiteral("1234") << true << QByteArray("1234");
    QTest::newRow("cancel_after_a_page_ready_meanwhile")
        << QStringLiteral("<esc>") << true << QByteArray("987");
}

void AppGuiTest::jumpBox() {
    QFETCH(QString, answer);
    QFETCH(bool, pageMeanwhile);
    QFETCH(QByteArray, expected);
    CurrentThread = "42";
    const std::size_t skip = m_forum.requests().size();
    const std::size_t from = m_ready.size();

    QString caption;
    QString selected;
    bool answered = false;
    Poller answerer([&] {
        auto *box = qobject_cast<InputBox *>(QApplication::activeModalWidget());
        if (!box)
            return false;
        auto *field = box->findChild<QLineEdit *>(QStringLiteral("field"));
        caption = box->windowTitle();
        selected = field->selectedText();
        answered = true;
        if (pageMeanwhile) {
            m_window->view().Navigate(ThreadUrl("960"));
            if (!viewer::WaitFor([] { return CurrentThread == "960"; }, kLoadTimeoutMs))
                qWarning("no page became ready while the box was open");
        }
        if (answer == u"<esc>")
            QTest::keyClick(field, Qt::Key_Escape);
        else if (answer == u"<close>")
            box->close();
        else if (answer == u"<cancel>")
            QTest::mouseClick(box->findChild<QPushButton *>(QStringLiteral("cancel")),
                              Qt::LeftButton);
        else {
            QTest::keyClick(field, Qt::Key_Backspace);
            // Key clicks carry ASCII only; other text is typed the way an input method does.
            if (answer.toLatin1() == answer.toUtf8())
                QTest::keyClicks(field, answer);
            else
                field->insert(answer);
            QTest::keyClick(field, Qt::Key_Return);
        }
        return true;
    });
    QTest::mouseClick(button("按钮15"), Qt::LeftButton);

    QVERIFY(answered);
    QCOMPARE(caption, QStringLiteral("请输入："));
    QCOMPARE(selected, QStringLiteral("42"));
    QCOMPARE(CurrentThread, expected.toStdString());
    if (pageMeanwhile)
        QVERIFY(std::find(m_ready.begin() + from, m_ready.end(), ThreadUrl("960")) !=
                m_ready.end());
    const bool cancelled = answer.startsWith(u'<');
    QCOMPARE(m_forum.waitForRequest(kListTarget, 0ms, skip), cancelled);
    QVERIFY(waitForReady(ThreadUrl(expected.toStdString()), from));
}

// The page's alert(), confirm() and prompt() are boxes of ours, answered here with 确定; the
// engine's own dialogs (a notification's permission) stay away.
void AppGuiTest::pageBoxesAskTheReader() {
    QStringList boxes;
    bool otherDialog = false;
    Poller watchdog([&] {
        QWidget *modal = QApplication::activeModalWidget();
        if (modal == nullptr)
            return false;
        if (modal->objectName() != QStringLiteral("pageQuestion")) {
            otherDialog = true;
            modal->close();
            return false;
        }
        boxes << modal->windowTitle() + u'|' +
                     modal->findChild<QTextEdit *>("message")->toPlainText();
        modal->findChild<QPushButton *>("ok")->click();
        return false;
    });
    const QString html = QStringLiteral(
        "<html><body><script>"
        "alert('a');"
        "var answers = 'done:' + confirm('b') + ':' + prompt('c', 'd');"
        "document.title = answers;"
        "Notification.requestPermission().then(function (r) {"
        "  document.title = answers + ':' + r; });"
        "</script></body></html>");
    const QUrl base(QString::fromStdString(m_forum.baseUrl() + "silent.html"));
    m_window->view().webPage()->setHtml(html, base);
    VIEWER_TRY_COMPARE_WITH_TIMEOUT(m_window->view().page()->title(),
                                    QStringLiteral("done:true:d:denied"), kLoadTimeoutMs);
    QVERIFY(!otherDialog);
    const QString who = QStringLiteral("127.0.0.1:%1 显示|").arg(m_forum.port());
    QCOMPARE(boxes, QStringList({who + u'a', who + u'b', who + u'c'}));
}

void AppGuiTest::longBoxTextFitsTheScreen_data() {
    QTest::addColumn<QString>("text");  // a script expression
    QTest::newRow("one_long_word") << QStringLiteral("'x'.repeat(2000)");
    QTest::newRow("many_lines") << QStringLiteral("'第一行\\n'.repeat(500)");
}

// A box's text is wrapped and bounded: the box and its buttons fit the screen, and the whole text
// is there to scroll and select.
void AppGuiTest::longBoxTextFitsTheScreen() {
    QFETCH(QString, text);
    QString shown;
    QRect box;
    QRect ok;
    QRect screen;
    Poller watchdog([&] {
        QWidget *modal = QApplication::activeModalWidget();
        if (modal == nullptr || modal->objectName() != QStringLiteral("pageQuestion"))
            return false;
        shown = modal->findChild<QTextEdit *>("message")->toPlainText();
        box = modal->frameGeometry();
        const auto *button = modal->findChild<QPushButton *>("ok");
        ok = QRect(button->mapToGlobal(QPoint(0, 0)), button->size());
        screen = modal->screen()->availableGeometry();
        modal->findChild<QPushButton *>("ok")->click();
        return false;
    });
    const QString done = QString::fromLatin1(QTest::currentDataTag());
    const QString html = QStringLiteral(
                             "<html><body><script>alert(%1); document.title = '%2';"
                             "</script></body></html>")
                             .arg(text, done);
    const QUrl base(QString::fromStdString(m_forum.baseUrl() + "long.html"));
    m_window->view().webPage()->setHtml(html, base);
    VIEWER_TRY_COMPARE_WITH_TIMEOUT(m_window->view().page()->title(), done, kLoadTimeoutMs);
    QVERIFY(!shown.isEmpty());
    QVERIFY2(box.width() <= screen.width() && box.height() <= screen.height(),
             qPrintable(QStringLiteral("box %1x%2 on a screen of %3x%4")
                            .arg(box.width())
                            .arg(box.height())
                            .arg(screen.width())
                            .arg(screen.height())));
    QVERIFY2(screen.contains(ok), "the box's button is off screen");
    QCOMPARE(shown.size(), 2000);
}

void AppGuiTest::leaveWarningAsksTheReader_data() {
    QTest::addColumn<QString>("answer");  // the button pressed, or <esc> or <close>
    QTest::newRow("leave") << QStringLiteral("离开");
    QTest::newRow("stay") << QStringLiteral("留下");
    QTest::newRow("escape") << QStringLiteral("<esc>");
    QTest::newRow("close_box") << QStringLiteral("<close>");
}

void AppGuiTest::leaveWarningAsksTheReader() {
    // Thread 956, whose page asks before it is left while its reply box holds a draft, once the
    // reader has touched the page.
    QFETCH(QString, answer);
    std::size_t from = m_ready.size();
    m_window->view().Navigate(ThreadUrl("956"));
    QVERIFY(waitForReady(ThreadUrl("956"), from));
    bool drafted = false;
    m_window->view().page()->runJavaScript(
        QStringLiteral("document.getElementById('fastpostmessage').value = 'draft';"
                       "document.addEventListener('mousedown', function () {"
                       "  document.title = 'touched'; });"),
        [&drafted](const QVariant &) { drafted = true; });
    VIEWER_TRY_VERIFY_WITH_TIMEOUT(drafted, kLoadTimeoutMs);
    QVERIFY(clickPageUntilTitle(QPoint(20, 20), QStringLiteral("touched")));
    QCOMPARE(CurrentThread, "956");

    QStringList asked;
    QString reply = answer;
    Poller answerer([&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box)
            return false;
        QStringList buttons;
        for (QAbstractButton *b : box->buttons())
            buttons << b->text();
        buttons.sort();
        asked << box->windowTitle() + u' ' + buttons.join(u'/');
        if (reply == u"<esc>")
            QTest::keyClick(box, Qt::Key_Escape);
        else if (reply == u"<close>")
            box->close();
        else
            for (QAbstractButton *b : box->buttons())
                if (b->text() == reply)
                    b->click();
        // A second question is answered with 离开.
        reply = QStringLiteral("离开");
        return false;
    });
    const std::size_t skip = m_forum.requests().size();
    from = m_ready.size();
    QTest::mouseClick(button("按钮13"), Qt::LeftButton);
    VIEWER_TRY_COMPARE_WITH_TIMEOUT(asked.size(), 1, kLoadTimeoutMs);
    QCOMPARE(asked.first(), QStringLiteral("离开此页？ 留下/离开"));
    if (answer == u"离开") {
        QVERIFY(waitForReady(ThreadUrl("957"), from));
        QCOMPARE(CurrentThread, "957");
        return;
    }
    // Staying keeps the page and its number: the next 下一页 asks again and goes to 957.
    VIEWER_TRY_COMPARE_WITH_TIMEOUT(CurrentThread, "956", kLoadTimeoutMs);
    // The engine drops the refused navigation a little later, and a step before that would be
    // dropped with it. Nothing tells when (no load signal, no action changes): a reader's pause.
    viewer::WaitQuietly(1000);
    QTest::mouseClick(button("按钮13"), Qt::LeftButton);
    VIEWER_TRY_COMPARE_WITH_TIMEOUT(asked.size(), 2, kLoadTimeoutMs);
    QVERIFY(waitForReady(ThreadUrl("957"), from));
    QCOMPARE(CurrentThread, "957");
    QVERIFY(!m_forum.waitForRequest("/thread-958", 0ms, skip));
}

void AppGuiTest::colourFieldOpensNoDialog() {
    // A colour field fills the page; a click on it would open the engine's colour dialog.
    const QString html = QStringLiteral(
        "<html><body style='margin:0'><input type='color' style='width:600px;height:300px'"
        " onclick=\"document.title = 'clicked'\">"
        "<script>document.title = 'loaded';</script></body></html>");
    QVERIFY(showPage(html, "colour.html"));
    const auto dialogShown = [] {
        for (QWidget *widget : QApplication::topLevelWidgets())
            if (widget->isVisible() && qobject_cast<QDialog *>(widget))
                return true;
        return false;
    };
    QVERIFY(clickPageUntilTitle(QPoint(100, 100), QStringLiteral("clicked")));
    // Nothing to wait for when all goes well: give the engine a bounded chance to show one.
    QVERIFY(!viewer::WaitFor(dialogShown, 2000));
}

// A link that asks for a new window, as the forum's lists do, a paragraph and a text field,
// stacked from the top of the page.
void AppGuiTest::showMenuFixture() {
    // A page before it, so that back has somewhere to go and forward has not.
    const std::size_t from = m_ready.size();
    m_window->view().Navigate(ThreadUrl("950"));
    QVERIFY(waitForReady(ThreadUrl("950"), from));
    const QString html =
        QStringLiteral(
            "<html><body style='margin:0;font-size:20px'>"
            "<a id='link' href='%1' target='_blank' style='display:block;height:40px'>"
            "thread 960</a>"
            "<p id='words' style='margin:0;height:40px'>some words to copy</p>"
            "<input id='field' style='height:30px;width:300px' value='abc'>"
            "<script>document.title = 'loaded';"
            // A left click that is still on its way must not undo a selection made later.
            "document.addEventListener('mousedown', function (e) {"
            "  if (e.button === 0) { e.preventDefault(); document.title = 'touched'; } });"
            "</script></body></html>")
            .arg(QString::fromStdString(ThreadUrl("960")));
    QVERIFY(showPage(html, "menu.html"));
    // Clicks reach the page from now on, so each right click below opens one menu.
    QVERIFY(clickPageUntilTitle(QPoint(400, 300), QStringLiteral("touched")));
}

// Right-clicks the page at `at` until the view's menu for that point is open. A menu that comes
// late for an earlier click is closed and not counted.
QMenu *AppGuiTest::openContextMenu(QPoint at) {
    WebView &view = m_window->view();
    QWidget *surface = view.focusProxy();
    if (surface == nullptr)
        return nullptr;
    const auto open = [] { return qobject_cast<QMenu *>(QApplication::activePopupWidget()); };
    QElapsedTimer elapsed;
    elapsed.start();
    while (elapsed.elapsed() < kLoadTimeoutMs) {
        QTest::mouseClick(surface, Qt::RightButton, {}, at);
        while (viewer::WaitFor([&] { return open() != nullptr; }, 2000)) {
            const QWebEngineContextMenuRequest *request = view.lastContextMenuRequest();
            if (request != nullptr && request->position() == at)
                return open();
            open()->close();
        }
    }
    return nullptr;
}

void AppGuiTest::contextMenu_data() {
    QTest::addColumn<QString>("prepare");  // script run on the fixture before the right click
    QTest::addColumn<QPoint>("at");
    QTest::addColumn<QStringList>("items");
    const QStringList pageItems = {QStringLiteral("后退"), QStringLiteral("前进 (off)"),
                                   QStringLiteral("重新加载")};
    QTest::newRow("page") << QString() << QPoint(400, 300) << pageItems;
    QTest::newRow("link") << QString() << QPoint(20, 20)
                          << pageItems + QStringList{QStringLiteral("-"),
                                                     QStringLiteral("在当前窗口中打开链接"),
                                                     QStringLiteral("复制链接地址")};
    QTest::newRow("selection") << QStringLiteral(
                                      "getSelection().selectAllChildren("
                                      "document.getElementById('words'));")
                               << QPoint(20, 60) << QStringList{QStringLiteral("复制")};
    const QStringList undoRedo = {QStringLiteral("撤销 (off)"), QStringLiteral("重做 (off)"),
                                  QStringLiteral("-")};
    const QStringList pasteAndAll = {QStringLiteral("粘贴"), QStringLiteral("粘贴并匹配样式"),
                                     QStringLiteral("全选")};
    QTest::newRow("text_field") << QString() << QPoint(150, 95)
                                << undoRedo +
                                       QStringList{QStringLiteral("剪切 (off)"),
                                                   QStringLiteral("复制 (off)")} +
                                       pasteAndAll;
    QTest::newRow("text_field_with_selection")
        << QStringLiteral("document.getElementById('field').select();") << QPoint(8, 95)
        << undoRedo + QStringList{QStringLiteral("剪切"), QStringLiteral("复制")} + pasteAndAll;
}

void AppGuiTest::contextMenu() {
    QFETCH(QString, prepare);
    QFETCH(QPoint, at);
    QFETCH(QStringList, items);
    showMenuFixture();
    if (!prepare.isEmpty()) {
        bool done = false;
        m_window->view().page()->runJavaScript(prepare, [&done](const QVariant &) { done = true; });
        VIEWER_TRY_VERIFY_WITH_TIMEOUT(done, kLoadTimeoutMs);
    }
    QMenu *menu = openContextMenu(at);
    QVERIFY(menu);
    const QStringList shown = MenuItems(*menu);
    menu->close();
    QCOMPARE(shown, items);
}

void AppGuiTest::contextMenuItemsAct() {
    // Each item does what it says, in this view: nothing opens a window or a dialog.
    WebView &view = m_window->view();
    QSignalSpy newWindows(&view, &WebView::aboutToOpenNewWindow);
    const auto choose = [](QMenu *menu, const QString &text) {
        for (QAction *action : menu->actions())
            if (action->text() == text) {
                menu->close();
                action->trigger();
                return true;
            }
        return false;
    };
    QClipboard *clipboard = QGuiApplication::clipboard();
    showMenuFixture();

    clipboard->clear();
    QVERIFY(choose(openContextMenu(QPoint(20, 20)), QStringLiteral("复制链接地址")));
    VIEWER_TRY_COMPARE_WITH_TIMEOUT(clipboard->text(), QString::fromStdString(ThreadUrl("960")),
                                    kLoadTimeoutMs);

    bool selected = false;
    view.page()->runJavaScript(
        QStringLiteral("getSelection().selectAllChildren(document.getElementById('words'));"),
        [&selected](const QVariant &) { selected = true; });
    VIEWER_TRY_VERIFY_WITH_TIMEOUT(selected, kLoadTimeoutMs);
    QVERIFY(choose(openContextMenu(QPoint(20, 60)), QStringLiteral("复制")));
    VIEWER_TRY_COMPARE_WITH_TIMEOUT(clipboard->text(), QStringLiteral("some words to copy"),
                                    kLoadTimeoutMs);

    CurrentThread = "555";
    const std::size_t from = m_ready.size();
    QVERIFY(choose(openContextMenu(QPoint(20, 20)), QStringLiteral("在当前窗口中打开链接")));
    QVERIFY(waitForReady(ThreadUrl("960"), from));
    QCOMPARE(CurrentThread, "960");

    QCOMPARE(newWindows.count(), 0);
    for (QWidget *widget : QApplication::topLevelWidgets())
        QVERIFY(widget == m_window.get() || !widget->isVisible());
}

void AppGuiTest::firstPageHasNoBack() {
    // The view starts on a blank page before the newest thread; back must not lead there.
    std::unique_ptr<MainWindow> window = OpenMainWindow();
    watch(*window);
    std::size_t from = m_ready.size();
    QVERIFY(waitForReady(ThreadUrl("987"), from));
    QWebEnginePage *page = window->view().page();
    QAction *back = page->action(QWebEnginePage::Back);
    VIEWER_TRY_VERIFY2_WITH_TIMEOUT(!back->isEnabled(), "back is offered on the first page",
                                    kLoadTimeoutMs);
    QCOMPARE(page->history()->count(), 1);
    from = m_ready.size();
    // What the menu's 后退 does.
    back->trigger();
    QVERIFY2(!viewer::WaitFor([&] { return m_ready.size() > from; }, 1000),
             "back went somewhere from the first page");
    QCOMPARE(page->url().toString().toStdString(), ThreadUrl("987"));

    // The history grows as usual from there, and forward works after a back.
    window->view().Navigate(ThreadUrl("950"));
    QVERIFY(waitForReady(ThreadUrl("950"), from));
    VIEWER_TRY_VERIFY_WITH_TIMEOUT(back->isEnabled(), kLoadTimeoutMs);
    from = m_ready.size();
    back->trigger();
    QVERIFY(waitForReady(ThreadUrl("987"), from));
    QCOMPARE(CurrentThread, "987");
    from = m_ready.size();
    page->triggerAction(QWebEnginePage::Forward);
    QVERIFY(waitForReady(ThreadUrl("950"), from));
    QCOMPARE(CurrentThread, "950");
}

void AppGuiTest::enginePagesAreChinese() {
    // A port that nobody listens on: the engine shows its own error page.
    quint16 port = 0;
    {
        QTcpServer unused;
        QVERIFY(unused.listen(QHostAddress::LocalHost));
        port = unused.serverPort();
    }
    WebView &view = m_window->view();
    const std::string address = "http://127.0.0.1:" + std::to_string(port) + "/";
    const std::size_t from = m_ready.size();
    view.Navigate(address);
    QVERIFY(waitForReady(address, from));
    // Shared, as an answer may still come after the wait.
    const auto text = std::make_shared<QString>();
    VIEWER_TRY_VERIFY_WITH_TIMEOUT(
        [&] {
            view.page()->toPlainText([text](const QString &plain) { *text = plain; });
            return text->contains(u"ERR_CONNECTION_REFUSED");
        }(),
        kLoadTimeoutMs);
    QVERIFY2(text->contains(u"无法访问此网站") && text->contains(u"拒绝了我们的连接请求"),
             qPrintable(*text));
}

void AppGuiTest::viewAsksForChinese() {
    // Every request of the view, the page and its frame alike, asks for Simplified Chinese.
    m_forum.clearRequests();
    const std::size_t from = m_ready.size();
    m_window->view().Navigate(ThreadUrl("950"));
    QVERIFY(waitForReady(ThreadUrl("950"), from));
    QVERIFY(m_forum.waitForRequest("/frame-950.html", 1000ms));
    int seen = 0;
    for (const auto &request : m_forum.requests()) {
        if (request.target != "/thread-950-1-1.html" && request.target != "/frame-950.html")
            continue;
        ++seen;
        QCOMPARE(request.header("Accept-Language"), std::string("zh-CN"));
    }
    QVERIFY(seen >= 2);
}

void AppGuiTest::closeDuringDownload() {
    std::unique_ptr<MainWindow> window = OpenMainWindow();
    watch(*window);
    QVERIFY(window->isVisible());
    std::size_t from = m_ready.size();
    QVERIFY(waitForReady(ThreadUrl("987"), from));

    m_forum.holdNewestList(true);
    const std::size_t skip = m_forum.requests().size();
    bool cancelled = false;
    bool closed = false;
    Poller user([&] {
        if (!cancelled) {
            if (auto *box = QApplication::activeModalWidget()) {
                QTest::keyClick(box, Qt::Key_Escape);
                cancelled = true;
            }
            return false;
        }
        if (!m_forum.waitForRequest(kListTarget, 0ms, skip))
            return false;
        window->close();
        closed = true;
        return true;
    });
    from = m_ready.size();
    // Returns once the jump handler has ended, while the forum still holds the list back.
    QTest::mouseClick(window->findChild<QPushButton *>(QString::fromUtf8("按钮15")),
                      Qt::LeftButton);
    QVERIFY(cancelled);
    QVERIFY(closed);
    QVERIFY(window->isClosed());
    QVERIFY(window->view().RefusesNavigation());
    QCOMPARE(CurrentThread, "");
    m_forum.holdNewestList(false);
    // The closed window's view was sent nowhere.
    QTest::qWait(0);
    QCOMPARE(window->view().Url(), ThreadUrl("987"));
    window.reset();
}

void AppGuiTest::rendererExitReloads() {
    WebView &view = m_window->view();
    std::size_t from = m_ready.size();
    view.Navigate(ThreadUrl("950"));
    QVERIFY(waitForReady(ThreadUrl("950"), from));

    QSignalSpy exited(view.page(), &QWebEnginePage::renderProcessTerminated);
    from = m_ready.size();
    // The engine's debug address ends the renderer without leaving the page.
    view.page()->load(QUrl(QStringLiteral("chrome://kill")));
    QVERIFY(exited.wait(kLoadTimeoutMs));
    QVERIFY(waitForReady(ThreadUrl("950"), from));
    QCOMPARE(CurrentThread, "950");
}

void AppGuiTest::windowGoesWithTheFindFieldOpen() {
    // The window's destructor hides its children after the window's own part is gone; the find
    // field reports that it was hidden. With the sanitizers, a report that reached the window
    // then stops the test.
    std::unique_ptr<MainWindow> window = OpenMainWindow();
    watch(*window);
    const std::size_t from = m_ready.size();
    QVERIFY(waitForReady(ThreadUrl("987"), from));
    auto *findBar = window->findChild<FindBar *>();
    QVERIFY(findBar);
    findBar->Open();
    VIEWER_TRY_VERIFY_WITH_TIMEOUT(findBar->isVisible(), kLoadTimeoutMs);
    // The field's hiding during the window's end is the report in question: seen here, the case
    // exercises it.
    bool hiddenAtTheEnd = false;
    EventWatch hides(*findBar, QEvent::Hide, [&] { hiddenAtTheEnd = true; });
    window.reset();
    QVERIFY(hiddenAtTheEnd);
}

void AppGuiTest::closingEndsTheProgram() {
    // Only the program's own window may be open for the loop to end with it.
    m_window->hide();
    bool closed = false;
    bool released = false;
    QElapsedTimer sinceClose;
    // The forum answers only well after the close, yet sooner than a fetch gives up waiting.
    QTimer release;
    release.setSingleShot(true);
    connect(&release, &QTimer::timeout, this, [&] {
        released = true;
        m_forum.holdNewestList(false);
    });
    enum class Stage { Starting, Jumping, Downloading } stage = Stage::Starting;
    Poller user([&] {
        MainWindow *window = FindNewMainWindow(m_window.get());
        if (!window || !window->isVisible())
            return false;
        if (QWidget *box = QApplication::activeModalWidget()) {
            QTest::keyClick(box, Qt::Key_Escape);
            stage = Stage::Downloading;
            return false;
        }
        if (stage == Stage::Starting) {
            if (window->view().Url() != ThreadUrl("987"))
                return false;
            m_forum.clearRequests();
            m_forum.holdNewestList(true);
            // A cancelled jump starts a download that the forum holds back.
            auto *jump = window->findChild<QPushButton *>(QStringLiteral("按钮15"));
            QTimer::singleShot(0, jump, [jump] { QTest::mouseClick(jump, Qt::LeftButton); });
            stage = Stage::Jumping;
            return false;
        }
        if (stage != Stage::Downloading || !m_forum.waitForRequest(kListTarget, 0ms))
            return false;
        sinceClose.start();
        window->close();
        closed = true;
        release.start(kFetchTimeoutMs / 2);
        return true;
    });

    m_forum.clearRequests();
    const int status = StartProgram(MakeInProcessWindow);
    const bool endedWhileHeld = !released;
    if (sinceClose.isValid())
        qInfo("the message loop ended %lld ms after the close", sinceClose.elapsed());
    release.stop();
    m_forum.holdNewestList(false);
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    QVERIFY(closed);
    QCOMPARE(status, 0);
    QVERIFY(endedWhileHeld);
    QVERIFY(!FindNewMainWindow(m_window.get()));
}

void AppGuiTest::releaseGlobals() {
    CurrentThread = "987";
    GuidePageHtml = "<html>";
    ReleaseGlobals();
    QVERIFY(CurrentThread.empty());
    QVERIFY(GuidePageHtml.empty());
    ReleaseGlobals();
    QVERIFY(CurrentThread.empty());
}

}  // namespace viewer

int main(int argc, char **argv) {
    int status = viewer::RunApplication(argc, argv, [&] {
        viewer::AppGuiTest test;
        const int result = QTest::qExec(&test, argc, argv);
        viewer::CurrentThread = "987";
        viewer::GuidePageHtml = "<html>";
        return result;
    });
    // The exit routine that the start-up registered runs when the application goes.
    if (!viewer::CurrentThread.empty() || !viewer::GuidePageHtml.empty()) {
        std::fputs("FAIL: the globals were not released at the end\n", stderr);
        status = 1;
    }
    return status;
}

#include "app_gui_test.moc"
