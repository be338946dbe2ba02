// The "建议" button of the real main window: its input boxes, and a window that keeps working
// while the POST waits for its answer.

#include <curl/curl.h>

#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <condition_variable>
#include <mutex>

#include "app/start_program.h"
#include "demo_forum.h"
#include "event_wait.h"
#include "http/page_fetcher.h"
#include "loopback_server.h"
#include "navigation/thread_navigator.h"
#include "open_main_window.h"
#include "suggest/suggestion.h"
#include "suggest/suggestion_post.h"
#include "suggest/thanks_box.h"
#include "window/input_box.h"
#include "window/main_window.h"
#include "window/web_view.h"

using namespace std::chrono_literals;

namespace viewer {

class SuggestionGuiTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void windowWorksWhileThePostWaits();
    void failedSuggestionComesBackSelected();
    void thanksBoxIsChinese();

private:
    // Looks up a push button by object name anywhere under the main window; the result is null
    // when no descendant has that name.
    QPushButton *button(const char *name) const {
        return m_window->findChild<QPushButton *>(QString::fromUtf8(name));
    }

    // Started first in initTestCase and stopped last in cleanupTestCase, after the window that
    // reads from it is gone.
    demo::DemoForum m_forum;
    // Held by pointer so cleanupTestCase can destroy the window before the forum stops.
    std::unique_ptr<MainWindow> m_window;
};

// The forum's address is overridden before OpenMainWindow, and the window must be visible before
// any test clicks its buttons.
void SuggestionGuiTest::initTestCase() {
    QVERIFY(m_forum.start());
    OverrideForumBaseUrlForTesting(m_forum.baseUrl());
    m_window = OpenMainWindow();
    QVERIFY(m_window && m_window->isVisible());
    // The newest thread is on screen before anything is clicked.
    VIEWER_TRY_VERIFY_WITH_TIMEOUT(m_window->view().Url() == ThreadUrl(CurrentThread), 30000);
}

void SuggestionGuiTest::cleanupTestCase() {
    // The hook is cleared before the window is destroyed, so no later box reaches a lambda that
    // captured this test's state.
    SetThanksBoxHookForTesting({});
    m_window.reset();
    m_forum.stop();
}

// The feedback server blocks inside its handler until letAnswerGo runs. Meanwhile "下一页" is clicked
// and its thread must appear, so the window kept handling events during the wait. The events must
// then read "next clicked", "next shown", "thanks", in that order.
void SuggestionGuiTest::windowWorksWhileThePostWaits() {
    // The feedback server holds its answer until the test lets it go.
    std::mutex mutex;
    std::condition_variable released;
    bool release = false;
    // Atomic because the server's thread writes it and the clicker timer reads it on the GUI
    // thread.
    std::atomic<bool> arrived{false};
    loopback::LoopbackServer feedback([&](const loopback::Request &) {
        arrived = true;
        std::unique_lock lock(mutex);
        // The 60 s bound lets the handler return even if the test never releases it.
        released.wait_for(lock, 60s, [&] { return release; });
        return loopback::Reply::Http(200, "ok");
    });
    QVERIFY(feedback.start());
    OverrideFeedbackUrlForTesting(feedback.url("/qq.txt"));
    // The flag is set under the mutex and the notify comes after the lock is dropped, so a handler
    // between its predicate check and its wait cannot miss the wakeup.
    const auto letAnswerGo = [&] {
        {
            const std::lock_guard lock(mutex);
            release = true;
        }
        released.notify_all();
    };
    // Releases the handler on every way out, including an early return from a failed QCOMPARE, so
    // the blocked handler is freed before `feedback` goes out of scope.
    const auto releaseOnExit = qScopeGuard(letAnswerGo);

    std::vector<std::string> events;
    QStringList captions;
    // The two boxes get a problem and a contact typed in and confirmed with Enter.
    QTimer typist;
    // Polls every 20 ms for the active modal InputBox. The title is appended before the text is
    // chosen, so the first box gets "中文" and every later box gets "me".
    connect(&typist, &QTimer::timeout, &typist, [&] {
        auto *box = qobject_cast<InputBox *>(QApplication::activeModalWidget());
        // No modal widget, or one not yet shown: the next tick tries again.
        if (box == nullptr || !box->isVisible())
            return;
        captions << box->windowTitle();
        auto *field = box->findChild<QLineEdit *>();
        field->setText(captions.size() == 1 ? QString::fromUtf8("中文") : QStringLiteral("me"));
        QTest::keyClick(field, Qt::Key_Return);
    });
    typist.start(20);

    // Once the POST waits, "下一页" is clicked; when that thread is on screen the answer may go.
    std::string nextThread;
    QTimer clicker;
    // Acts once: only after the request reached the server and before nextThread is set. It stops
    // itself so the button is clicked only once.
    connect(&clicker, &QTimer::timeout, &clicker, [&] {
        if (!arrived || !nextThread.empty())
            return;
        clicker.stop();
        QTest::mouseClick(button("按钮13"), Qt::LeftButton);
        // The expected URL is read after the click, from CurrentThread as it stands then.
        nextThread = ThreadUrl(CurrentThread);
        events.push_back("next clicked");
    });
    clicker.start(20);
    // The connection's context is the clicker, so it goes away with it. The answer is released
    // only when the shown URL is the expected thread and the last event is the click, so a ready
    // signal from another page cannot release it early.
    connect(&m_window->view(), &WebView::documentReady, &clicker, [&] {
        if (!nextThread.empty() && m_window->view().Url() == nextThread &&
            events.back() == "next clicked") {
            events.push_back("next shown");
            letAnswerGo();
        }
    });
    // Records whether the thanks box has the main window as parent, then clicks OK so the box does
    // not stay open.
    SetThanksBoxHookForTesting([&](QMessageBox &box) {
        events.push_back(box.parentWidget() == m_window.get() ? "thanks" : "thanks of its own");
        box.button(QMessageBox::Ok)->click();
    });

    // The checks that follow rely on this click returning only after the whole command has run.
    // The typist, the clicker and the documentReady slot all run inside it.
    QTest::mouseClick(button("按钮1"), Qt::LeftButton);

    QCOMPARE(captions, QStringList({QString::fromUtf8("请输入您要反馈的问题！"),
                                    QString::fromUtf8("请输入您的联系方式！")}));
    QCOMPARE(events, (std::vector<std::string>{"next clicked", "next shown", "thanks"}));
    const auto requests = feedback.requests();
    // Exactly one POST. The contact box fills title and the problem box fills content.
    QCOMPARE(requests.size(), std::size_t(1));
    // "中文" as GBK, unescaped.
    QCOMPARE(requests[0].body, std::string("title=me&content=\xd6\xd0\xce\xc4"));
}

// The first click gets a 500 and a warning. On the second click each box must show the kept text
// fully selected, and the same body must go out again.
void SuggestionGuiTest::failedSuggestionComesBackSelected() {
    loopback::LoopbackServer feedback(
        [](const loopback::Request &) { return loopback::Reply::Http(500, "<html>busy</html>"); });
    QVERIFY(feedback.start());
    OverrideFeedbackUrlForTesting(feedback.url("/qq.txt"));
    QStringList warnings;
    // Only boxes with the warning icon are collected; every box is dismissed with OK.
    SetThanksBoxHookForTesting([&](QMessageBox &box) {
        if (box.icon() == QMessageBox::Warning)
            warnings << box.text();
        box.button(QMessageBox::Ok)->click();
    });

    // The first time texts are typed; after that each box is read and confirmed as it shows.
    bool typing = true;
    QStringList shown;
    QStringList selected;
    QTimer typist;
    connect(&typist, &QTimer::timeout, &typist, [&] {
        auto *box = qobject_cast<InputBox *>(QApplication::activeModalWidget());
        if (box == nullptr || !box->isVisible())
            return;
        auto *field = box->findChild<QLineEdit *>();
        if (typing) {
            // An empty box whose title contains "问题" gets the problem text, with its separators
            // and percent sign. Any other box gets the contact.
            field->setText(field->text().isEmpty() &&
                                   box->windowTitle().contains(QString::fromUtf8("问题"))
                               ? QString::fromUtf8("页面打不开 & = %")
                               : QStringLiteral("me@example"));
        } else {
            shown << field->text();
            selected << field->selectedText();
        }
        QTest::keyClick(field, Qt::Key_Return);
    });
    typist.start(20);

    QTest::mouseClick(button("按钮1"), Qt::LeftButton);
    QCOMPARE(warnings.size(), 1);
    QVERIFY2(warnings[0].contains(QStringLiteral("500")), qPrintable(warnings[0]));

    // From here the script only reads and confirms, so whatever is posted must be the kept text.
    typing = false;
    QTest::mouseClick(button("按钮1"), Qt::LeftButton);
    const QStringList typed = {QString::fromUtf8("页面打不开 & = %"), QStringLiteral("me@example")};
    QCOMPARE(shown, typed);
    // Selected text equal to the whole text means the kept text came back fully selected.
    QCOMPARE(selected, typed);
    const auto requests = feedback.requests();
    QCOMPARE(requests.size(), std::size_t(2));
    QCOMPARE(requests[1].body, requests[0].body);
    QCOMPARE(warnings.size(), 2);
    // Clears the hook and the kept texts, so they do not reach a later test.
    SetThanksBoxHookForTesting({});
    ForgetKeptSuggestionForTesting();
}

// Shows the box directly, without a request, and captures its title, text and button labels
// through the hook.
void SuggestionGuiTest::thanksBoxIsChinese() {
    // Its one button is Qt's own word, which the program shows in Chinese too.
    QString title;
    QString text;
    QStringList buttons;
    SetThanksBoxHookForTesting([&](QMessageBox &box) {
        title = box.windowTitle();
        text = box.text();
        for (const QAbstractButton *button : box.buttons())
            buttons << button->text();
        box.button(QMessageBox::Ok)->click();
    });
    // The hook's OK click closes the box, so the hook can be cleared right after.
    ShowThanksBox(m_window.get());
    SetThanksBoxHookForTesting({});
    QCOMPARE(title, QString::fromUtf8("感谢您的支持~"));
    QCOMPARE(text, QString::fromUtf8("反馈成功，谢谢您的反馈！"));
    QCOMPARE(buttons, QStringList(QString::fromUtf8("确定")));
}

}  // namespace viewer

// After the tests, suggestion workers get up to 10 s to stop before the program returns; the
// result of that stop is not checked.
int main(int argc, char **argv) {
    return viewer::RunApplication(argc, argv, [&] {
        viewer::SuggestionGuiTest test;
        const int status = QTest::qExec(&test, argc, argv);
        viewer::StopSuggestionPosts(10s);
        return status;
    });
}

#include "suggestion_gui_test.moc"
