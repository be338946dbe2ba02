// The thread number as a reader moves it, with real clicks and keys on a real X server: links on
// the forum's own address shapes, a cancelled jump that finds no number, and Esc during a step.
// The window of the program runs in this process on the xcb platform; x11_keys_test.sh starts
// the X server and the window manager, and the test starts the demo forum on the build's port.

#include <QAction>
#include <QApplication>
#include <QPushButton>
#include <QScopeGuard>
#include <QTest>
#include <QWebEnginePage>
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

// Threads 540 to 620, twenty to a page of the newest list: page 2 begins with thread 600.
demo::ForumOptions ForumWithListPages() {
    demo::ForumOptions options{540, 620};
    options.listPageRows = 20;
    return options;
}

}  // namespace

class ThreadStepsTest : public ForumWindowTest {
    Q_OBJECT

public:
    ThreadStepsTest() : ForumWindowTest(ForumWithListPages()) {}

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();

    void nextFromPageTwoOfAThread();
    void nextFromAThreadOpenedOnPageTwoOfTheList();
    void cancelledJumpWithoutANumberShowsTheList();
    void stoppedStepKeepsTheNumberOnScreen_data();
    void stoppedStepKeepsTheNumberOnScreen();

private:
    bool open(const std::string &address);
};

void ThreadStepsTest::initTestCase() {
    openForumWindow(ThreadUrl("620"));
}

void ThreadStepsTest::cleanupTestCase() {
    closeForumWindow();
}

bool ThreadStepsTest::open(const std::string &address) {
    const std::size_t from = m_ready.size();
    m_window->view().Navigate(address);
    return waitForReady(address, from);
}

void ThreadStepsTest::nextFromPageTwoOfAThread() {
    QVERIFY(open(ThreadUrl("556")));
    std::size_t from = m_ready.size();
    // The pager's "下一页" link of the thread itself.
    QVERIFY2(clickInPage(QStringLiteral(".pg a.nxt")), "thread 556 has no link to its page 2");
    const std::string pageTwo = std::string(ThreadUrlPrefix()) + "556-2-1.html";
    QVERIFY(waitForReady(pageTwo, from));
    QCOMPARE(CurrentThread, "556");
    from = m_ready.size();
    const std::size_t skip = m_forum.requests().size();
    QVERIFY(clickButton("按钮13"));
    QVERIFY(asked("/thread-557-1-1.html", skip));
    QVERIFY(waitForReady(ThreadUrl("557"), from));
    QCOMPARE(CurrentThread, "557");
}

void ThreadStepsTest::nextFromAThreadOpenedOnPageTwoOfTheList() {
    std::size_t from = m_ready.size();
    QVERIFY(clickButton("按钮12"));
    QVERIFY(waitForReady(NewestListUrl(), from));
    from = m_ready.size();
    QVERIFY2(clickInPage(QStringLiteral(".pg a.nxt")), "the list has no page 2");
    QVERIFY(waitForReady(NewestListUrl() + "&page=2", from));
    // The first row's icon asks for a new window; the view follows it itself.
    from = m_ready.size();
    QVERIFY2(clickInPage(QStringLiteral("td.icn a")), "page 2 of the list has no row");
    const std::string opened = std::string(ThreadUrlPrefix()) + "600-1-2.html";
    QVERIFY(waitForReady(opened, from));
    QCOMPARE(CurrentThread, "600");
    from = m_ready.size();
    const std::size_t skip = m_forum.requests().size();
    QVERIFY(clickButton("按钮13"));
    QVERIFY(asked("/thread-601-1-1.html", skip));
    QVERIFY(waitForReady(ThreadUrl("601"), from));
    QCOMPARE(CurrentThread, "601");
}

void ThreadStepsTest::cancelledJumpWithoutANumberShowsTheList() {
    QVERIFY(open(ThreadUrl("580")));
    demo::ForumOptions changed = ForumWithListPages();
    changed.listMarkers = false;
    m_forum.setNewestListPage(demo::NewestListPage(m_forum.baseUrl(), changed));
    const auto restore = qScopeGuard([this] { m_forum.setNewestListPage(""); });

    // The jump box, cancelled with Esc from inside its own loop: the discovery runs again and
    // finds no number.
    std::size_t from = m_ready.size();
    std::size_t skip = m_forum.requests().size();
    bool cancelled = false;
    Poller user([&] {
        // The key goes to the window that has the focus: the box, once the window manager has
        // made it active.
        const QWidget *box = QApplication::activeModalWidget();
        if (box == nullptr || !box->isVisible() || !box->isActiveWindow())
            return false;
        cancelled = keys(QStringLiteral("Escape"));
        return true;
    });
    QVERIFY(clickButton("按钮15"));
    VIEWER_TRY_VERIFY_WITH_TIMEOUT(cancelled, kWindowWaitMs);
    QVERIFY(waitForReady(NewestListUrl(), from));
    QCOMPARE(CurrentThread, "");
    QCOMPARE(m_window->view().page()->url().toString().toStdString(), NewestListUrl());

    // A reload asks for the list again, never for an address without a number.
    VIEWER_TRY_VERIFY_WITH_TIMEOUT(
        !m_window->view().page()->action(QWebEnginePage::Stop)->isEnabled(), kWindowWaitMs);
    from = m_ready.size();
    skip = m_forum.requests().size();
    m_window->view().setFocus(Qt::MouseFocusReason);
    QVERIFY(keys(QStringLiteral("F5")));
    QVERIFY(asked("/forum.php?mod=guide&view=new", skip));
    QVERIFY(waitForReady(NewestListUrl(), from));
    QVERIFY2(!everAsked("/thread--1-1.html"), "the view was sent to the address of no thread");
}

void ThreadStepsTest::stoppedStepKeepsTheNumberOnScreen_data() {
    QTest::addColumn<int>("hold");
    QTest::addColumn<bool>("byKey");
    QTest::addColumn<QString>("kept");  // the number once stopped
    // The forum has not answered yet: thread 580 stays on screen.
    QTest::newRow("esc_before_the_answer")
        << int(demo::ThreadHold::BeforeAnswer) << true << QStringLiteral("580");
    // The engine's own stop action, as a menu would trigger it.
    QTest::newRow("stop_action_before_the_answer")
        << int(demo::ThreadHold::BeforeAnswer) << false << QStringLiteral("580");
    // Thread 581 had begun to show: it is what stays on screen.
    QTest::newRow("esc_while_the_page_arrives")
        << int(demo::ThreadHold::MidPage) << true << QStringLiteral("581");
}

void ThreadStepsTest::stoppedStepKeepsTheNumberOnScreen() {
    QFETCH(int, hold);
    QFETCH(bool, byKey);
    QFETCH(QString, kept);
    QVERIFY(open(ThreadUrl("580")));
    QCOMPARE(CurrentThread, "580");
    QWebEnginePage *page = m_window->view().page();
    QAction *stop = page->action(QWebEnginePage::Stop);
    VIEWER_TRY_VERIFY_WITH_TIMEOUT(!stop->isEnabled(), kWindowWaitMs);

    m_forum.holdThreadPages(static_cast<demo::ThreadHold>(hold));
    auto release = qScopeGuard([this] { m_forum.holdThreadPages(demo::ThreadHold::None); });
    std::size_t skip = m_forum.requests().size();
    QVERIFY(clickButton("按钮13"));
    QVERIFY(asked("/thread-581-1-1.html", skip));
    QCOMPARE(CurrentThread, "581");
    if (static_cast<demo::ThreadHold>(hold) == demo::ThreadHold::MidPage)
        VIEWER_TRY_COMPARE_WITH_TIMEOUT(page->url().toString().toStdString(), ThreadUrl("581"),
                                        kWindowWaitMs);
    VIEWER_TRY_VERIFY_WITH_TIMEOUT(stop->isEnabled(), kWindowWaitMs);
    if (byKey)
        QVERIFY(keys(QStringLiteral("Escape")));
    else
        stop->trigger();
    VIEWER_TRY_VERIFY_WITH_TIMEOUT(!stop->isEnabled(), kWindowWaitMs);
    QCOMPARE(QString::fromStdString(CurrentThread), kept);

    // The next step opens the thread after the one on screen.
    release.dismiss();
    m_forum.holdThreadPages(demo::ThreadHold::None);
    const std::string next = std::to_string(kept.toInt() + 1);
    const std::size_t from = m_ready.size();
    skip = m_forum.requests().size();
    QVERIFY(clickButton("按钮13"));
    QVERIFY(asked("/thread-" + next + "-1-1.html", skip));
    QVERIFY(waitForReady(ThreadUrl(next), from));
    QCOMPARE(CurrentThread, next);
}

}  // namespace viewer

int main(int argc, char **argv) {
    return viewer::RunApplication(argc, argv, [&] {
        viewer::ThreadStepsTest test;
        return QTest::qExec(&test, argc, argv);
    });
}

#include "thread_steps_test.moc"
