// The reader's keys on a real X server: the window of the program, in this process on the xcb
// platform, gets real key and button events from xdotool. x11_keys_test.sh starts the X server,
// the window manager and this test; the test starts the demo forum on the build's forum port.

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTest>
#include <QUrl>
#include <QWebEngineHistory>
#include <QWebEnginePage>
#include <functional>
#include <memory>
#include <string>

#include "demo_forum.h"
#include "event_wait.h"
#include "forum_window_test.h"
#include "navigation/thread_navigator.h"
#include "poller.h"
#include "window/main_window.h"
#include "window/web_view.h"
#include "x11_window.h"

namespace viewer {

namespace {

// How long a key that must do nothing is given to do something after all.
constexpr int kQuietMs = 1500;

}  // namespace

class BrowserKeysTest : public ForumWindowTest {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();

    void firstPageHasNoBack_data();
    void firstPageHasNoBack();
    void reload_data();
    void reload();
    void backAndForward_data();
    void backAndForward();
    void escapeStopsLoading();
    void escapeClosesTheFindFieldBeforeTheLoad_data();
    void escapeClosesTheFindFieldBeforeTheLoad();
    void pageGetsEscapeWhenNothingTakesIt();
    void zoom();
    void find();
    void buttonKeys_data();
    void buttonKeys();
    void tabAndSpaceReachTheButtons();
    void pageKeepsTheKeys_data();
    void pageKeepsTheKeys();
    void textareaKeepsItsKeys();

private:
    bool open(const std::string &thread);
    // Opens the thread unless the view shows it already: page loads are the slow part here.
    bool show(const std::string &thread);
    bool focusPage();
    // Sends the view to the newest list, which the forum holds back until the caller lets it go;
    // whether the request reached the forum and the view's stop action came on.
    bool startHeldLoad();
    QPoint inView(QPoint viewPoint) const;
};

void BrowserKeysTest::initTestCase() {
    openForumWindow(ThreadUrl("987"));
}

void BrowserKeysTest::cleanupTestCase() {
    closeForumWindow();
}

bool BrowserKeysTest::open(const std::string &thread) {
    const std::size_t from = m_ready.size();
    m_window->view().Navigate(ThreadUrl(thread));
    return waitForReady(ThreadUrl(thread), from) && CurrentThread == thread;
}

bool BrowserKeysTest::show(const std::string &thread) {
    const QWebEnginePage *page = m_window->view().page();
    if (page->url().toString().toStdString() == ThreadUrl(thread) &&
        !page->action(QWebEnginePage::Stop)->isEnabled() && CurrentThread == thread)
        return true;
    return open(thread);
}

bool BrowserKeysTest::focusPage() {
    m_window->view().setFocus(Qt::MouseFocusReason);
    return viewer::WaitFor(
        [&] { return m_window->view().hasFocus() || m_window->view().focusProxy()->hasFocus(); },
        kWindowWaitMs);
}

bool BrowserKeysTest::startHeldLoad() {
    m_forum.holdNewestList(true);
    const std::size_t skip = m_forum.requests().size();
    m_window->view().Navigate(NewestListUrl());
    const QAction *stop = m_window->view().page()->action(QWebEnginePage::Stop);
    return asked("/forum.php?mod=guide", skip) &&
           viewer::WaitFor([stop] { return stop->isEnabled(); }, kWindowWaitMs);
}

QPoint BrowserKeysTest::inView(QPoint viewPoint) const {
    return m_window->view().mapToGlobal(viewPoint);
}

void BrowserKeysTest::firstPageHasNoBack_data() {
    QTest::addColumn<QStringList>("press");
    QTest::newRow("alt_left") << QStringList{QStringLiteral("key"), QStringLiteral("alt+Left")};
    QTest::newRow("mouse_back") << QStringList{QStringLiteral("click"), QStringLiteral("8")};
}

void BrowserKeysTest::firstPageHasNoBack() {
    // The window still shows the first page it opened.
    QFETCH(QStringList, press);
    WebView &view = m_window->view();
    QCOMPARE(view.page()->url().toString().toStdString(), ThreadUrl("987"));
    QVERIFY2(!view.page()->action(QWebEnginePage::Back)->isEnabled(),
             "back is offered on the first page");
    QVERIFY(focusPage());
    const QPoint at = inView(QPoint(300, 200));
    QVERIFY(moveTo(at));
    const std::size_t from = m_ready.size();
    QVERIFY(xdotool(press));
    QVERIFY2(!waitForReady("about:blank", from, kQuietMs), "back led to the start's blank page");
    QCOMPARE(view.page()->url().toString().toStdString(), ThreadUrl("987"));
    QCOMPARE(CurrentThread, "987");
}

void BrowserKeysTest::reload_data() {
    QTest::addColumn<QString>("key");
    QTest::newRow("f5") << QStringLiteral("F5");
    QTest::newRow("ctrl_r") << QStringLiteral("ctrl+r");
}

void BrowserKeysTest::reload() {
    QFETCH(QString, key);
    QVERIFY(show("950"));
    QVERIFY(focusPage());
    const std::size_t skip = m_forum.requests().size();
    const std::size_t from = m_ready.size();
    QVERIFY(keys(key));
    QVERIFY2(asked("/thread-950-1-1.html", skip), "the forum was not asked for the page again");
    QVERIFY(waitForReady(ThreadUrl("950"), from));
}

void BrowserKeysTest::backAndForward_data() {
    QTest::addColumn<QStringList>("back");
    QTest::addColumn<QStringList>("forward");
    QTest::newRow("keys") << QStringList{QStringLiteral("key"), QStringLiteral("alt+Left")}
                          << QStringList{QStringLiteral("key"), QStringLiteral("alt+Right")};
    QTest::newRow("mouse_buttons") << QStringList{QStringLiteral("click"), QStringLiteral("8")}
                                   << QStringList{QStringLiteral("click"), QStringLiteral("9")};
}

void BrowserKeysTest::backAndForward() {
    QFETCH(QStringList, back);
    QFETCH(QStringList, forward);
    // Thread 951 with 950 before it, as the previous row may have left the view already.
    const QWebEngineHistory *history = m_window->view().page()->history();
    if (!show("951") || !history->canGoBack() ||
        history->backItem().url().toString().toStdString() != ThreadUrl("950")) {
        QVERIFY(open("950"));
        QVERIFY(open("951"));
    }
    QVERIFY(focusPage());
    const QPoint at = inView(QPoint(300, 200));
    QVERIFY(moveTo(at));

    std::size_t from = m_ready.size();
    QVERIFY(xdotool(back));
    QVERIFY(waitForReady(ThreadUrl("950"), from));
    QCOMPARE(CurrentThread, "950");
    from = m_ready.size();
    QVERIFY(xdotool(forward));
    QVERIFY(waitForReady(ThreadUrl("951"), from));
    QCOMPARE(CurrentThread, "951");
}

void BrowserKeysTest::escapeStopsLoading() {
    QVERIFY(show("950"));
    QVERIFY(focusPage());
    const auto release = qScopeGuard([this] { m_forum.holdNewestList(false); });
    QVERIFY(startHeldLoad());
    QAction *stop = m_window->view().page()->action(QWebEnginePage::Stop);
    QVERIFY(keys(QStringLiteral("Escape")));
    const bool stopped = viewer::WaitFor([&] { return !stop->isEnabled(); }, kWindowWaitMs);
    QVERIFY2(stopped, "the page was still loading after Esc");
}

void BrowserKeysTest::escapeClosesTheFindFieldBeforeTheLoad_data() {
    // Where the focus is: the field takes its own Esc, the page leaves it to the window.
    QTest::addColumn<bool>("focusInPage");
    QTest::newRow("focus_in_field") << false;
    QTest::newRow("focus_in_page") << true;
}

void BrowserKeysTest::escapeClosesTheFindFieldBeforeTheLoad() {
    QFETCH(bool, focusInPage);
    QVERIFY(show("950"));
    QVERIFY(focusPage());
    QVERIFY(keys(QStringLiteral("ctrl+f")));
    auto *bar = m_window->findChild<QWidget *>(QStringLiteral("查找栏"));
    auto *field = m_window->findChild<QLineEdit *>(QStringLiteral("查找框"));
    QVERIFY(bar && field);
    VIEWER_TRY_VERIFY_WITH_TIMEOUT(bar->isVisible() && field->hasFocus(), kWindowWaitMs);
    if (focusInPage)
        QVERIFY(focusPage());
    QVERIFY(bar->isVisible());

    const auto release = qScopeGuard([this] { m_forum.holdNewestList(false); });
    QVERIFY(startHeldLoad());
    QAction *stop = m_window->view().page()->action(QWebEnginePage::Stop);

    // The first Esc closes the field and leaves the load alone; the second stops it.
    QVERIFY(keys(QStringLiteral("Escape")));
    VIEWER_TRY_VERIFY_WITH_TIMEOUT(!bar->isVisible(), kWindowWaitMs);
    QVERIFY2(!viewer::WaitFor([&] { return !stop->isEnabled(); }, kQuietMs),
             "the Esc that closed the find field stopped the load too");
    QVERIFY(keys(QStringLiteral("Escape")));
    VIEWER_TRY_VERIFY2_WITH_TIMEOUT(!stop->isEnabled(), "the second Esc did not stop the load",
                                    kWindowWaitMs);
}

void BrowserKeysTest::pageGetsEscapeWhenNothingTakesIt() {
    // No find field, no load, no download: the window leaves Esc to the page.
    WebView &view = m_window->view();
    view.page()->setHtml(QStringLiteral("<html><body><p>Esc</p><script>"
                                        "document.addEventListener('keydown', function (e) {"
                                        "  if (e.key === 'Escape') document.title = 'escape'; });"
                                        // The engine holds input back from a page until
                                        // its first frame is on screen: "loaded" comes after it.
                                        "requestAnimationFrame(function () {"
                                        "  requestAnimationFrame(function () {"
                                        "    document.title = 'loaded'; }); });"
                                        "</script></body></html>"),
                         QUrl(QString::fromStdString(std::string(ForumBaseUrl()) + "escape.html")));
    VIEWER_TRY_COMPARE_WITH_TIMEOUT(view.page()->title(), QStringLiteral("loaded"), kWindowWaitMs);
    VIEWER_TRY_VERIFY_WITH_TIMEOUT(!view.page()->action(QWebEnginePage::Stop)->isEnabled(),
                                   kWindowWaitMs);
    QVERIFY(focusPage());
    // The widget's focus reaches the page's document a moment later, in the renderer.
    VIEWER_TRY_VERIFY_WITH_TIMEOUT(evaluate(QStringLiteral("document.hasFocus()")).toBool(),
                                   kWindowWaitMs);
    QVERIFY(keys(QStringLiteral("Escape")));
    VIEWER_TRY_COMPARE_WITH_TIMEOUT(view.page()->title(), QStringLiteral("escape"), kWindowWaitMs);
}

void BrowserKeysTest::zoom() {
    QVERIFY(show("950"));
    QVERIFY(focusPage());
    WebView &view = m_window->view();
    QCOMPARE(view.zoomFactor(), 1.0);
    // Each key, then the zoom that it must leave: the browsers' ladder of levels.
    const struct {
        const char *key;
        double factor;
    } steps[] = {{"ctrl+plus", 1.1},  {"ctrl+equal", 1.25}, {"ctrl+minus", 1.1},
                 {"ctrl+minus", 1.0}, {"ctrl+minus", 0.9},  {"ctrl+0", 1.0},
                 {"ctrl+equal", 1.1}, {"ctrl+0", 1.0}};
    for (const auto &step : steps) {
        QVERIFY(keys(QString::fromLatin1(step.key)));
        VIEWER_TRY_VERIFY2_WITH_TIMEOUT(qAbs(view.zoomFactor() - step.factor) < 0.01,
                                        qPrintable(QStringLiteral("%1 left %2, want %3")
                                                       .arg(QString::fromLatin1(step.key))
                                                       .arg(view.zoomFactor())
                                                       .arg(step.factor)),
                                        kWindowWaitMs);
    }
}

void BrowserKeysTest::find() {
    QVERIFY(show("950"));
    QVERIFY(focusPage());
    WebView &view = m_window->view();
    const QRect viewArea = view.geometry();
    // The word's matches, counted in the page and in its frame.
    const int matches =
        evaluate(
            QStringLiteral(
                "(function () {"
                "  var count = function (d) { return d.body.innerText.split('演示').length - 1; };"
                "  var n = count(document);"
                "  for (var i = 0; i < frames.length; ++i) n += count(frames[i].document);"
                "  return n; })()"))
            .toInt();
    QVERIFY2(matches >= 3, "the page holds too few matches to step through");
    const QString total = QString::number(matches);

    // The matches are marked in the engine's find colours. One mark covers a hundred or more of
    // the pixels sampled here; the page itself has no more than a few pixels of those colours.
    constexpr int kOneMark = 60;
    constexpr int kNoMark = 10;
    const auto marked = [&] {
        const QImage shot = view.grab().toImage();
        int pixels = 0;
        for (int y = 0; y < shot.height(); y += 2)
            for (int x = 0; x < shot.width(); x += 2) {
                const QColor c = shot.pixelColor(x, y);
                pixels += c.red() > 230 && c.green() > 130 && c.blue() < 80;
            }
        return pixels;
    };
    QVERIFY(keys(QStringLiteral("ctrl+f")));
    auto *bar = m_window->findChild<QWidget *>(QStringLiteral("查找栏"));
    auto *field = m_window->findChild<QLineEdit *>(QStringLiteral("查找框"));
    auto *count = m_window->findChild<QLabel *>(QStringLiteral("查找结果"));
    QVERIFY2(bar && field && count, "the window has no find field");
    VIEWER_TRY_VERIFY_WITH_TIMEOUT(bar->isVisible() && field->hasFocus(), kWindowWaitMs);
    QCOMPARE(bar->geometry().bottom(), viewArea.bottom());
    QCOMPARE(view.geometry(), viewArea);

    QVERIFY(xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("100"),
                     QStringLiteral("演示")}));
    VIEWER_TRY_COMPARE_WITH_TIMEOUT(field->text(), QStringLiteral("演示"), kWindowWaitMs);
    VIEWER_TRY_COMPARE_WITH_TIMEOUT(count->text(), QStringLiteral("1/") + total, kWindowWaitMs);
    VIEWER_TRY_VERIFY_WITH_TIMEOUT(marked() > kOneMark, kWindowWaitMs);

    const struct {
        const char *key;
        int active;
    } steps[] = {
        {"Return", 2}, {"shift+Return", 1}, {"F3", 2}, {"shift+F3", 1}, {"shift+F3", matches}};
    for (const auto &step : steps) {
        QVERIFY(keys(QString::fromLatin1(step.key)));
        VIEWER_TRY_COMPARE_WITH_TIMEOUT(
            count->text(), QStringLiteral("%1/%2").arg(step.active).arg(total), kWindowWaitMs);
    }
    QVERIFY(keys(QStringLiteral("x x")));
    VIEWER_TRY_COMPARE_WITH_TIMEOUT(count->text(), QStringLiteral("无匹配"), kWindowWaitMs);
    QVERIFY(keys(QStringLiteral("BackSpace BackSpace")));
    VIEWER_TRY_VERIFY2_WITH_TIMEOUT(count->text().endsWith(QStringLiteral("/") + total),
                                    qPrintable(field->text() + u' ' + count->text()),
                                    kWindowWaitMs);

    QVERIFY(keys(QStringLiteral("Escape")));
    VIEWER_TRY_VERIFY_WITH_TIMEOUT(!bar->isVisible(), kWindowWaitMs);
    QCOMPARE(view.geometry(), viewArea);
    QVERIFY(view.focusProxy()->hasFocus());
    VIEWER_TRY_VERIFY_WITH_TIMEOUT(marked() < kNoMark, kWindowWaitMs);
    // The page was not left for the keys typed into the field.
    QCOMPARE(view.page()->url().toString().toStdString(), ThreadUrl("950"));
}

void BrowserKeysTest::buttonKeys_data() {
    QTest::addColumn<QByteArray>("button");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("keyText");
    QTest::addColumn<QByteArray>("opens");  // "" for a box that asks first
    QTest::addColumn<QByteArray>("thread");
    const auto bytes = [](const std::string &s) { return QByteArray::fromStdString(s); };
    QTest::newRow("previous") << QByteArray("按钮14") << QStringLiteral("alt+Prior")
                              << QStringLiteral("Alt+PgUp") << bytes(ThreadUrl("949"))
                              << QByteArray("949");
    QTest::newRow("next") << QByteArray("按钮13") << QStringLiteral("alt+Next")
                          << QStringLiteral("Alt+PgDown") << bytes(ThreadUrl("951"))
                          << QByteArray("951");
    QTest::newRow("newest_list") << QByteArray("按钮12") << QStringLiteral("alt+Home")
                                 << QStringLiteral("Alt+Home") << bytes(NewestListUrl())
                                 << QByteArray("950");
    QTest::newRow("jump") << QByteArray("按钮15") << QStringLiteral("ctrl+l")
                          << QStringLiteral("Ctrl+L") << QByteArray() << QByteArray("960");
    QTest::newRow("suggestion") << QByteArray("按钮1") << QStringLiteral("alt+shift+i")
                                << QStringLiteral("Alt+Shift+I") << QByteArray()
                                << QByteArray("950");
}

void BrowserKeysTest::buttonKeys() {
    QFETCH(QByteArray, button);
    QFETCH(QString, key);
    QFETCH(QString, keyText);
    QFETCH(QByteArray, opens);
    QFETCH(QByteArray, thread);
    auto *pushButton = m_window->findChild<QPushButton *>(QString::fromUtf8(button));
    QVERIFY(pushButton);
    const QString caption = pushButton->text();
    QVERIFY2(pushButton->toolTip().contains(keyText), qPrintable(pushButton->toolTip()));
    QVERIFY2(
        pushButton->toolTip().contains(QRegularExpression(QStringLiteral("[\\x{4e00}-\\x{9fff}]"))),
        "the tooltip is not Chinese");

    // The number on screen, as the last page left it; the key steps from it alone.
    CurrentThread = "950";
    QVERIFY(focusPage());
    const std::size_t from = m_ready.size();
    // The box that the click opens is answered from inside its own loop: the jump box, which
    // shows the number selected, with a new number, the suggestion box with Esc.
    bool answered = false;
    bool leftOpen = false;
    bool typing = false;
    QElapsedTimer sinceAnswer;
    QString shownSelected;
    Poller user([&] {
        // xdotool runs inside this step while events go on, this timer's too.
        if (typing)
            return false;
        auto *box = qobject_cast<QDialog *>(QApplication::activeModalWidget());
        if (answered) {
            // A box that outlives its answer would hold the test in its loop for good.
            if (box != nullptr && sinceAnswer.hasExpired(kWindowWaitMs)) {
                leftOpen = true;
                box->reject();
            }
            return box == nullptr || sinceAnswer.hasExpired(kWindowWaitMs);
        }
        // Keys go to the window that has the focus: the window manager gives it to the box a
        // moment after the box shows.
        if (box == nullptr || !box->isVisible() || !box->isActiveWindow())
            return false;
        auto *boxField = box->findChild<QLineEdit *>();
        if (boxField == nullptr)
            return false;
        if (shownSelected.isNull())
            shownSelected = boxField->selectedText();
        typing = true;
        const auto typed = qScopeGuard([&] { typing = false; });
        if (thread != "950") {
            // A retry types over what an attempt whose keys got lost (a busy program, as one built
            // with the sanitizers) left in the field.
            boxField->selectAll();
            xdotool({QStringLiteral("type"), QString::fromLatin1(thread)});
            if (!viewer::WaitFor([&] { return boxField->text() == QString::fromLatin1(thread); },
                                 kWindowWaitMs))
                return false;
            keys(QStringLiteral("Return"));
        } else {
            keys(QStringLiteral("Escape"));
        }
        answered = true;
        sinceAnswer.start();
        return false;
    });
    QVERIFY(keys(key));
    if (opens.isEmpty()) {
        VIEWER_TRY_VERIFY_WITH_TIMEOUT(answered, kWindowWaitMs);
        VIEWER_TRY_VERIFY_WITH_TIMEOUT(QApplication::activeModalWidget() == nullptr, kWindowWaitMs);
        QVERIFY2(!leftOpen, "the box stayed open after its answer");
        if (thread != "950") {
            QCOMPARE(shownSelected, QStringLiteral("950"));
            QVERIFY(waitForReady(ThreadUrl(thread.toStdString()), from));
        }
    } else {
        QVERIFY(waitForReady(opens.toStdString(), from));
        QVERIFY(!answered);
    }
    QCOMPARE(CurrentThread, thread.toStdString());
    QCOMPARE(pushButton->text(), caption);
}

void BrowserKeysTest::tabAndSpaceReachTheButtons() {
    // A page with one field: Tab leaves the page from it for the column of buttons.
    WebView &view = m_window->view();
    view.page()->setHtml(
        QStringLiteral("<html><body><input id='only' autofocus>"
                       "<script>document.title = 'loaded';</script></body></html>"),
        QUrl(QString::fromStdString(std::string(ForumBaseUrl()) + "tab.html")));
    VIEWER_TRY_COMPARE_WITH_TIMEOUT(view.page()->title(), QStringLiteral("loaded"), kWindowWaitMs);
    QVERIFY(focusPage());
    VIEWER_TRY_VERIFY_WITH_TIMEOUT(
        evaluate(QStringLiteral("document.activeElement.id")).toString() == QStringLiteral("only"),
        kWindowWaitMs);
    CurrentThread = "950";
    QVERIFY(keys(QStringLiteral("Tab")));
    auto *previous = m_window->findChild<QPushButton *>(QStringLiteral("按钮14"));
    auto *next = m_window->findChild<QPushButton *>(QStringLiteral("按钮13"));
    VIEWER_TRY_VERIFY_WITH_TIMEOUT(previous->hasFocus(), kWindowWaitMs);
    QVERIFY(keys(QStringLiteral("Tab")));
    VIEWER_TRY_VERIFY_WITH_TIMEOUT(next->hasFocus(), kWindowWaitMs);
    const std::size_t before = m_ready.size();
    QVERIFY(keys(QStringLiteral("space")));
    QVERIFY(waitForReady(ThreadUrl("951"), before));
    QCOMPARE(CurrentThread, "951");
}

void BrowserKeysTest::pageKeepsTheKeys_data() {
    QTest::addColumn<bool>("fromOwnPage");
    // The reader clicks 下一页 with the mouse, then reads on with Space.
    QTest::newRow("after_a_click_on_next") << false;
    // The thread comes after the waiting page, which the engine draws in another renderer and
    // so in another widget: the start-up against a forum that answers late.
    QTest::newRow("after_the_waiting_page") << true;
}

void BrowserKeysTest::pageKeepsTheKeys() {
    QFETCH(bool, fromOwnPage);
    WebView &view = m_window->view();
    auto *next = m_window->findChild<QPushButton *>(QStringLiteral("按钮13"));
    std::size_t from = m_ready.size();
    if (fromOwnPage) {
        view.ShowWaitingPage();
        VIEWER_TRY_VERIFY_WITH_TIMEOUT(view.ShowsOwnPage() && !view.page()->isLoading(),
                                       kWindowWaitMs);
        QVERIFY(focusPage());
        view.Navigate(ThreadUrl("951"));
    } else {
        QVERIFY(show("950"));
        QVERIFY(focusPage());
        QVERIFY(clickButton("按钮13"));
    }
    QVERIFY(waitForReady(ThreadUrl("951"), from));
    QCOMPARE(CurrentThread, "951");
    // The keyboard is in the page: Space scrolls the thread, and presses no button.
    VIEWER_TRY_VERIFY_WITH_TIMEOUT(view.focusProxy() != nullptr && view.focusProxy()->hasFocus(),
                                   kWindowWaitMs);
    QVERIFY(!next->hasFocus());
    from = m_ready.size();
    QVERIFY(keys(QStringLiteral("space")));
    VIEWER_TRY_VERIFY_WITH_TIMEOUT(evaluate(QStringLiteral("window.scrollY")).toInt() > 0,
                                   kWindowWaitMs);
    QVERIFY(!waitForReady(ThreadUrl("952"), from, kQuietMs));
    QCOMPARE(CurrentThread, "951");
}

void BrowserKeysTest::textareaKeepsItsKeys() {
    QVERIFY(show("950"));
    WebView &view = m_window->view();
    const QVariant box = evaluate(
        QStringLiteral("(function () { var t = document.getElementById('fastpostmessage');"
                       "  t.scrollIntoView({block: 'center'}); var r = t.getBoundingClientRect();"
                       "  return [Math.round(r.left + 20), Math.round(r.top + 20)]; })()"));
    QVERIFY2(box.toList().size() == 2, "the thread page has no reply box");
    const QPoint at = inView(QPoint(box.toList()[0].toInt(), box.toList()[1].toInt()));
    QVERIFY(clickAt(at));
    VIEWER_TRY_VERIFY_WITH_TIMEOUT(
        evaluate(QStringLiteral("document.activeElement.id")).toString() ==
            QStringLiteral("fastpostmessage"),
        kWindowWaitMs);
    const std::size_t requests = m_forum.requests().size();
    const std::size_t ready = m_ready.size();
    const double zoom = view.zoomFactor();

    // Each key, then the field's text and its selection (start, end) that the key must leave.
    const struct {
        const char *keys;
        const char *text;
        int start, end;
    } steps[] = {
        {"a b 1 2 space c d", "ab12 cd", 7, 7},
        {"BackSpace", "ab12 c", 6, 6},
        {"Left Left", "ab12 c", 4, 4},
        {"shift+Left", "ab12 c", 3, 4},
        {"Right", "ab12 c", 4, 4},
        {"ctrl+Left", "ab12 c", 0, 0},
        {"ctrl+shift+Right", "ab12 c", 0, 4},
        {"End", "ab12 c", 6, 6},
        {"Home", "ab12 c", 0, 0},
        {"shift+End", "ab12 c", 0, 6},
        {"End Return x", "ab12 c\nx", 8, 8},
        {"Up", "ab12 c\nx", 1, 1},
        {"Down", "ab12 c\nx", 8, 8},
        {"ctrl+shift+Left", "ab12 c\nx", 7, 8},
    };
    for (const auto &step : steps) {
        QVERIFY(keys(QString::fromLatin1(step.keys)));
        const QString want = QStringLiteral("%1 %2 %3")
                                 .arg(QString::fromLatin1(step.text).replace(u'\n', u'|'))
                                 .arg(step.start)
                                 .arg(step.end);
        VIEWER_TRY_COMPARE_WITH_TIMEOUT(
            evaluate(QStringLiteral("(function () { var t = document.activeElement;"
                                    "  return t.value.replace(/\\n/g, '|') + ' ' +"
                                    "         t.selectionStart + ' ' + t.selectionEnd; })()"))
                .toString(),
            want, kWindowWaitMs);
    }
    // Nothing of ours ran meanwhile: no request, no other page, the same zoom, no find field.
    QCOMPARE(m_forum.requests().size(), requests);
    QCOMPARE(m_ready.size(), ready);
    QCOMPARE(view.zoomFactor(), zoom);
    QCOMPARE(CurrentThread, "950");
    // A key that is no field's still reaches the window from the field. The text typed there is
    // not sent, so 下一页 asks first; 离开 (Tab from 留下, then Space) goes on.
    bool asked = false;
    bool numberKept = false;
    Poller leave([&] {
        QWidget *question = QApplication::activeModalWidget();
        if (question == nullptr || !question->isVisible() || !question->isActiveWindow() ||
            question->windowTitle() != QStringLiteral("离开此页？"))
            return false;
        asked = true;
        numberKept = CurrentThread == "950";
        keys(QStringLiteral("Tab space"));
        return true;
    });
    QVERIFY(keys(QStringLiteral("alt+Next")));
    QVERIFY(waitForReady(ThreadUrl("951"), ready));
    QVERIFY(asked);
    QVERIFY(numberKept);
    QCOMPARE(CurrentThread, "951");
}

}  // namespace viewer

int main(int argc, char **argv) {
    return viewer::RunApplication(argc, argv, [&] {
        viewer::BrowserKeysTest test;
        return QTest::qExec(&test, argc, argv);
    });
}

#include "browser_keys_test.moc"
