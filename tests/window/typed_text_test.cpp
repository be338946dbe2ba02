// The reader's typed text on every way out of a page, with real clicks and keys on a real X
// server: the forum's full reply editor (a frame made editable, then written afresh), a send that
// the page refuses, events that a page makes by itself, a link that asks for a new window, a
// cancelled jump whose look-up answers after the reader has moved on, F5 after a stopped GET to a
// reply's address, and closing the window. The window of the program runs in this process on the
// xcb platform; x11_keys_test.sh starts the X server and the window manager, and the test starts
// the demo forum on the build's port.

#include <QApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QWebEnginePage>
#include <memory>
#include <optional>
#include <string>

#include "demo_forum.h"
#include "event_wait.h"
#include "forum_window_test.h"
#include "navigation/thread_navigator.h"
#include "poller.h"
#include "window/input_box.h"
#include "window/main_window.h"
#include "window/web_view.h"
#include "x11_window.h"

namespace viewer {

namespace {

// How long a page that must not move is watched.
constexpr int kQuietMs = 2500;
const QString kLeaveTitle = QStringLiteral("离开此页？");

demo::ForumOptions Forum() {
    demo::ForumOptions options{900, 987};
    options.oldListShape = true;
    return options;
}

}  // namespace

class TypedTextTest : public ForumWindowTest {
    Q_OBJECT

public:
    TypedTextTest() : ForumWindowTest(Forum()) {}

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();

    void wayOutAsks_data();
    void wayOutAsks();
    void questionEndsWhenThePageChanges();
    void cancelledJumpAfterTheReaderMoved();
    void reloadAfterAStoppedGet();
    void closingTheWindow();

private:
    std::string replyPage(const char *thread) const {
        return m_forum.baseUrl() + "forum.php?mod=post&action=reply&tid=" + thread;
    }
    bool typeInto(const QString &selector, const QString &text);
    // The box on top, when it is a visible, active question titled `title`.
    static QWidget *questionUp(const QString &title);
};

void TypedTextTest::initTestCase() {
    openForumWindow(ThreadUrl("987"));
}

void TypedTextTest::cleanupTestCase() {
    closeForumWindow();
}

bool TypedTextTest::typeInto(const QString &selector, const QString &text) {
    if (!clickInPage(selector))
        return false;
    if (!xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("40"), text}))
        return false;
    // The text has arrived where it was typed, a frame's body included.
    return viewer::WaitFor(
        [&] {
            return evaluate(QStringLiteral("(function () { var e = document.querySelector('%1');"
                                           "  var t = e.tagName === 'IFRAME'"
                                           "      ? e.contentDocument.body.textContent : e.value;"
                                           "  return t.indexOf('%2') >= 0; })()")
                                .arg(selector, text))
                .toBool();
        },
        kWindowWaitMs);
}

QWidget *TypedTextTest::questionUp(const QString &title) {
    QWidget *box = QApplication::activeModalWidget();
    if (box == nullptr || !box->isVisible() || box->windowTitle() != title)
        return nullptr;
    // As the reader's click on the box would, when the window manager left the keyboard elsewhere.
    if (!box->isActiveWindow()) {
        box->activateWindow();
        return nullptr;
    }
    return box;
}

// Each row leaves text in the page, or not, and then takes a way out of it; when the text counts,
// our question comes, and 留下 (Esc) keeps the page, its number and the text.
void TypedTextTest::wayOutAsks_data() {
    QTest::addColumn<QString>("page");   // "reply": the full reply page, else the thread
    QTest::addColumn<QString>("setup");  // what happens in the page before the way out
    QTest::addColumn<QString>("way");    // "next": 下一页; "blank": a link to a new window
    QTest::addColumn<bool>("asks");
    // The forum's editor: a frame made editable and then written afresh.
    QTest::newRow("rewritten_editor") << "reply"
                                      << "editor"
                                      << "next" << true;
    // A send that the page's own check refuses has sent nothing.
    QTest::newRow("refused_send") << "reply"
                                  << "subject refused"
                                  << "next" << true;
    // The page's own events cannot make typed text count as gone.
    QTest::newRow("fake_events") << "thread"
                                 << "box fake"
                                 << "next" << true;
    // Nor make text that a script wrote count as typed.
    QTest::newRow("script_input") << "thread"
                                  << "script"
                                  << "next" << false;
    // A link that asks for a new window replaces the page here.
    QTest::newRow("blank_link") << "thread"
                                << "box"
                                << "blank" << true;
}

void TypedTextTest::wayOutAsks() {
    QFETCH(QString, page);
    QFETCH(QString, setup);
    QFETCH(QString, way);
    QFETCH(bool, asks);
    const bool reply = page == u"reply";
    const std::string start = reply ? replyPage("950") : ThreadUrl("950");
    QVERIFY(openPage(start));
    CurrentThread = "950";
    if (reply) {
        // The forum's script has written the editor afresh after it was made editable.
        VIEWER_TRY_VERIFY_WITH_TIMEOUT(
            evaluate(QStringLiteral("document.getElementById('e_iframe').contentDocument"
                                    ".designMode === 'on' && document.readyState === 'complete'"))
                .toBool(),
            kWindowWaitMs);
    }

    if (setup.contains(u"editor"))
        QVERIFY(typeInto(QStringLiteral("#e_iframe"), QStringLiteral("short")));
    if (setup.contains(u"subject"))
        QVERIFY(typeInto(QStringLiteral("#subject"), QStringLiteral("title")));
    if (setup.contains(u"box"))
        QVERIFY(typeInto(QStringLiteral("#fastpostmessage"), QStringLiteral("draft")));
    const std::size_t skip = m_forum.requests().size();
    if (setup.contains(u"refused")) {
        QVERIFY(clickInPage(QStringLiteral("#postsubmit")));
        VIEWER_TRY_VERIFY_WITH_TIMEOUT(
            !evaluate(QStringLiteral("document.getElementById('posterror').textContent"))
                 .toString()
                 .isEmpty(),
            kWindowWaitMs);
    }
    if (setup.contains(u"fake"))
        evaluate(QStringLiteral(
            "(function () { var t = document.getElementById('fastpostmessage');"
            "  t.dispatchEvent(new Event('input', {bubbles: true}));"
            "  t.form.dispatchEvent(new Event('submit', {bubbles: true, cancelable: true}));"
            "  window.dispatchEvent(new Event('pagehide')); })()"));
    if (setup == u"script")
        evaluate(
            QStringLiteral("(function () { var t = document.getElementById('fastpostmessage');"
                           "  t.focus(); t.value = 'written by the page';"
                           "  t.dispatchEvent(new Event('input', {bubbles: true})); })()"));
    // Our reports come by the console, after the page's own work.
    WaitQuietly(500);

    bool questioned = false;
    Poller stay([&] {
        QWidget *box = questionUp(kLeaveTitle);
        if (box == nullptr)
            return false;
        questioned = true;
        keys(QStringLiteral("Escape"));
        return true;
    });
    const std::string away = ThreadUrl("951");
    const std::size_t from = m_ready.size();
    if (way == u"next") {
        QVERIFY(keys(QStringLiteral("alt+Next")));
    } else {
        // The thread page's 下一主题 link, which the forum opens in a new window.
        QVERIFY(
            clickInPage(QStringLiteral(".nav2 a[target=_blank][href$=\"thread-951-1-1.html\"]")));
    }
    if (!asks) {
        QVERIFY(waitForReady(away, from));
        QVERIFY(!questioned);
        return;
    }
    VIEWER_TRY_VERIFY2_WITH_TIMEOUT(
        questioned && QApplication::activeModalWidget() == nullptr,
        qPrintable(QStringLiteral("asked: %1, a box open: %2, left: %3")
                       .arg(questioned)
                       .arg(QApplication::activeModalWidget() != nullptr)
                       .arg(everAsked("/thread-951", skip))),
        kWindowWaitMs);
    WaitQuietly(kQuietMs);
    QVERIFY2(!everAsked("/thread-951", skip), "留下 left the page");
    QCOMPARE(CurrentThread, "950");
    QCOMPARE(m_window->view().page()->url().toString().toStdString(), start);
}

// Our question is up when the page under it goes by itself (its own script moves it): the
// question closes as 留下 would, and 下一页 does not go on from the page that came.
void TypedTextTest::questionEndsWhenThePageChanges() {
    QVERIFY(openPage(ThreadUrl("950")));
    QVERIFY(typeInto(QStringLiteral("#fastpostmessage"), QStringLiteral("draft")));
    WaitQuietly(500);
    const std::size_t skip = m_forum.requests().size();
    const std::size_t from = m_ready.size();
    bool seen = false;
    bool answered = false;
    QElapsedTimer open;
    Poller watch([&] {
        QWidget *box = questionUp(kLeaveTitle);
        if (box == nullptr)
            return seen;
        if (!seen) {
            seen = true;
            open.start();
            // The page moves itself while the reader reads the question.
            evaluate(QStringLiteral("setTimeout(function () { location.href = '%1'; }, 500)")
                         .arg(QString::fromStdString(ThreadUrl("952"))));
        } else if (open.elapsed() > kWindowWaitMs / 2) {
            // It stayed: answered here, so that the test goes on to tell.
            answered = true;
            keys(QStringLiteral("Escape"));
            return true;
        }
        return false;
    });
    QVERIFY(keys(QStringLiteral("alt+Next")));
    VIEWER_TRY_VERIFY_WITH_TIMEOUT(seen && QApplication::activeModalWidget() == nullptr,
                                   kWindowWaitMs);
    QVERIFY2(!answered, "the question stayed open after the page under it changed");
    QVERIFY(waitForReady(ThreadUrl("952"), from));
    WaitQuietly(kQuietMs);
    QVERIFY2(!everAsked("/thread-951", skip), "下一页 went on after the page changed");
    QVERIFY2(!everAsked("/thread-953", skip), "下一页 went on after the page changed");
    QCOMPARE(CurrentThread, "952");
}

// 跳转 cancelled: the look-up of the newest thread answers only after the reader has pressed
// 下一页; its answer then moves nothing, and nothing asks.
void TypedTextTest::cancelledJumpAfterTheReaderMoved() {
    QVERIFY(openPage(ThreadUrl("950")));
    const std::size_t skip = m_forum.requests().size();
    const std::size_t from = m_ready.size();
    m_forum.holdNewestList(true);
    enum class Step { Box, Look, Moved, Released } step = Step::Box;
    bool questioned = false;
    Poller reader([&] {
        if (questionUp(kLeaveTitle) != nullptr)
            questioned = true;
        switch (step) {
            case Step::Box:
                if (qobject_cast<InputBox *>(QApplication::activeModalWidget()) == nullptr)
                    return false;
                keys(QStringLiteral("Escape"));
                step = Step::Look;
                return false;
            case Step::Look:
                if (!everAsked("/forum.php?mod=guide", skip))
                    return false;
                keys(QStringLiteral("alt+Next"));
                step = Step::Moved;
                return false;
            case Step::Moved:
                if (!m_ready.waitFor(ThreadUrl("951"), from, 0))
                    return false;
                m_forum.holdNewestList(false);
                step = Step::Released;
                return true;
            case Step::Released:
                return true;
        }
        return true;
    });
    QVERIFY(clickButton("按钮15"));
    VIEWER_TRY_VERIFY_WITH_TIMEOUT(step == Step::Released, 3 * kWindowWaitMs);
    m_forum.holdNewestList(false);
    WaitQuietly(kQuietMs);
    QVERIFY(!questioned);
    QVERIFY2(!everAsked("/thread-987", skip), "the late look-up moved the view");
    QCOMPARE(CurrentThread, "951");
    QCOMPARE(m_window->view().page()->url().toString().toStdString(), ThreadUrl("951"));
}

// A reply posted from the thread, then a GET to the reply's address that the reader stops: the
// reply's answer stays on screen, and F5 asks before it posts again.
void TypedTextTest::reloadAfterAStoppedGet() {
    QVERIFY(openPage(ThreadUrl("950")));
    QVERIFY(typeInto(QStringLiteral("#fastpostmessage"), QStringLiteral("a reply")));
    const std::string post = "/forum.php?mod=post&action=reply&tid=950";
    const std::size_t skip = m_forum.requests().size();
    std::size_t from = m_ready.size();
    QVERIFY(clickInPage(QStringLiteral("#fastpostsubmit")));
    QVERIFY(asked(post, skip));
    QVERIFY(waitForReady(replyPage("950"), from));
    VIEWER_TRY_VERIFY_WITH_TIMEOUT(
        !m_window->view().page()->action(QWebEnginePage::Stop)->isEnabled(), kWindowWaitMs);

    // The same address by GET, held by the forum and stopped by the reader.
    m_forum.holdThreadPages(demo::ThreadHold::BeforeAnswer);
    const std::size_t getSkip = m_forum.requests().size();
    m_window->view().Navigate(replyPage("950"));
    QVERIFY(asked(post, getSkip));
    QVERIFY(keys(QStringLiteral("Escape")));
    VIEWER_TRY_VERIFY_WITH_TIMEOUT(
        !m_window->view().page()->action(QWebEnginePage::Stop)->isEnabled(), kWindowWaitMs);
    m_forum.holdThreadPages(demo::ThreadHold::None);
    QVERIFY(evaluate(QStringLiteral("document.body.textContent.indexOf('回复发布成功') >= 0"))
                .toBool());

    bool questioned = false;
    Poller cancel([&] {
        QWidget *box = questionUp(QStringLiteral("重新提交表单？"));
        if (box == nullptr)
            return false;
        questioned = true;
        keys(QStringLiteral("Escape"));
        return true;
    });
    QVERIFY(keys(QStringLiteral("F5")));
    VIEWER_TRY_VERIFY_WITH_TIMEOUT(questioned && QApplication::activeModalWidget() == nullptr,
                                   kWindowWaitMs);
    WaitQuietly(kQuietMs / 2);
    std::size_t posts = 0;
    for (const auto &request : m_forum.requests())
        posts += request.method == "POST" && request.target == post ? 1 : 0;
    QCOMPARE(posts, std::size_t(1));
}

// Alt+F4 with text typed into the reply box: our question comes; Esc keeps the window, and 离开
// closes it. The thread's page has a leave-warning of its own, which asks nothing more.
void TypedTextTest::closingTheWindow() {
    QVERIFY(openPage(ThreadUrl("956")));
    QVERIFY(typeInto(QStringLiteral("#fastpostmessage"), QStringLiteral("draft")));
    WaitQuietly(500);
    for (const bool leave : {false, true}) {
        int questions = 0;
        QPointer<QWidget> answered;
        QElapsedTimer sincePress;
        Poller answer([&] {
            QWidget *box = QApplication::activeModalWidget();
            if (box == nullptr || !box->isVisible() || box->windowTitle() != kLeaveTitle)
                return answered && questions > 0;
            if (box != answered) {
                answered = box;
                ++questions;
            } else if (sincePress.elapsed() < 1000) {
                return false;
            }
            // Again when a busy machine lost the keys.
            sincePress.start();
            if (!leave) {
                keys(QStringLiteral("Escape"));
                return false;
            }
            // Tab from 留下 to 离开, then Space on it.
            const auto *focused = qobject_cast<QPushButton *>(box->focusWidget());
            const bool onLeave = focused != nullptr && focused->text() == QStringLiteral("离开");
            keys(onLeave ? QStringLiteral("space") : QStringLiteral("Tab"));
            return false;
        });
        // Openbox closes the active window on Alt+F4, as on a click on its close button.
        m_window->activateWindow();
        QVERIFY(keys(QStringLiteral("alt+F4")));
        VIEWER_TRY_VERIFY_WITH_TIMEOUT(questions == 1, kWindowWaitMs);
        if (!leave) {
            WaitQuietly(kQuietMs);
            QVERIFY(!m_window->isClosed());
            QVERIFY(m_window->isVisible());
            QCOMPARE(questions, 1);
            continue;
        }
        VIEWER_TRY_VERIFY_WITH_TIMEOUT(m_window->isClosed(), kWindowWaitMs);
        // The page's own leave-warning did not ask a second time.
        QCOMPARE(questions, 1);
    }
}

}  // namespace viewer

int main(int argc, char **argv) {
    return viewer::RunApplication(argc, argv, [&] {
        viewer::TypedTextTest test;
        return QTest::qExec(&test, argc, argv);
    });
}

#include "typed_text_test.moc"
