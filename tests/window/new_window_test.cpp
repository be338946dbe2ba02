// Links and forms that ask for a new window, and the thread number after the forum's query
// addresses, with real clicks and keys on a real X server: the search box (target="_blank") sent
// by POST and by GET in the view itself, Enter in it while the pointer rests on another link, a
// page's own pop-ups, and 下一页 after a search result and after a "last post" link. The window of
// the program runs in this process on the xcb platform; x11_keys_test.sh starts the X server and
// the window manager, and the test starts the demo forum on the build's port.

#include <QApplication>
#include <QPushButton>
#include <QTest>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <memory>
#include <optional>
#include <string>

#include "demo_forum.h"
#include "event_wait.h"
#include "forum_window_test.h"
#include "navigation/thread_navigator.h"
#include "window/main_window.h"
#include "window/web_view.h"
#include "x11_window.h"

namespace viewer {

namespace {

// How long a page that must not move is watched.
constexpr int kQuietMs = 2500;

// The list in the earlier generation's shape, which the markers read as they are, so that the
// start-up's reading of the list decides nothing here.
demo::ForumOptions Forum() {
    demo::ForumOptions options{900, 987};
    options.oldListShape = true;
    return options;
}

const char *const kResultsPath =
    "search.php?mod=forum&searchid=1&orderby=lastpost&ascdesc=desc&searchsubmit=yes&kw=";

}  // namespace

class NewWindowTest : public ForumWindowTest {
    Q_OBJECT

public:
    NewWindowTest() : ForumWindowTest(Forum()) {}

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();

    void searchFormIsSentInTheView_data();
    void searchFormIsSentInTheView();
    void enterInTheFormOverAnotherLink();
    void pagesOwnWindowsAreRefused();
    void nextAfterASearchResult();
    void nextAfterALastPostLink();

private:
    bool open(const std::string &address);
    std::string shown() const { return m_window->view().page()->url().toString().toStdString(); }
    bool oneWindow() const;
};

void NewWindowTest::initTestCase() {
    openForumWindow(ThreadUrl("987"));
}

void NewWindowTest::cleanupTestCase() {
    closeForumWindow();
}

bool NewWindowTest::open(const std::string &address) {
    const std::size_t from = m_ready.size();
    m_window->view().Navigate(address);
    if (!waitForReady(address, from))
        return false;
    // The page takes the keys and the pointer's clicks from here on.
    m_window->view().setFocus(Qt::MouseFocusReason);
    return viewer::WaitFor(
               [&] { return !m_window->view().page()->action(QWebEnginePage::Stop)->isEnabled(); },
               kWindowWaitMs) &&
           waitForPaint();
}

bool NewWindowTest::oneWindow() const {
    int visible = 0;
    for (const QWidget *widget : QApplication::topLevelWidgets())
        visible += widget->isVisible() ? 1 : 0;
    return visible == 1 && m_window->findChildren<QWebEngineView *>().size() == 1;
}

void NewWindowTest::searchFormIsSentInTheView_data() {
    QTest::addColumn<bool>("post");     // the box at the top of a thread, else the search page
    QTest::addColumn<bool>("byEnter");  // Enter in the field, else a click on the button
    QTest::newRow("post_by_enter") << true << true;
    QTest::newRow("post_by_button") << true << false;
    QTest::newRow("get_by_enter") << false << true;
    QTest::newRow("get_by_button") << false << false;
}

void NewWindowTest::searchFormIsSentInTheView() {
    QFETCH(bool, post);
    QFETCH(bool, byEnter);
    const std::string start = post ? ThreadUrl("950") : m_forum.baseUrl() + "search.php";
    const QString field = post ? QStringLiteral("#scbar_txt") : QStringLiteral("#srchtxt");
    const QString button = post ? QStringLiteral("#scbar_btn") : QStringLiteral("#searchbtn");
    const std::string words = QTest::currentDataTag();
    QVERIFY(open(start));

    QVERIFY(clickInPage(field));
    VIEWER_TRY_COMPARE_WITH_TIMEOUT(
        evaluate(QStringLiteral("document.activeElement.id")).toString(), field.mid(1),
        kWindowWaitMs);
    QVERIFY(xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("40"),
                     QString::fromStdString(words)}));
    VIEWER_TRY_COMPARE_WITH_TIMEOUT(
        evaluate(QStringLiteral("document.activeElement.value")).toString().toStdString(), words,
        kWindowWaitMs);

    const std::size_t skip = m_forum.requests().size();
    std::size_t from = m_ready.size();
    if (byEnter)
        QVERIFY(keys(QStringLiteral("Return")));
    else
        QVERIFY(clickInPage(button));
    // The forum gets the form's fields by the form's method.
    if (post) {
        QVERIFY2(asked("/search.php?searchsubmit=yes", skip), "the form was not sent");
        const auto requests = m_forum.requests();
        bool sent = false;
        for (std::size_t i = skip; i < requests.size(); ++i)
            sent |= requests[i].method == "POST" &&
                    requests[i].target == "/search.php?searchsubmit=yes" &&
                    requests[i].body.find("srchtxt=" + words) != std::string::npos;
        QVERIFY2(sent, "the POST did not carry the field");
    } else {
        QVERIFY2(asked("/search.php?mod=forum&srchtxt=" + words + "&searchsubmit=yes", skip),
                 "the form was not sent");
    }
    const std::string results = m_forum.baseUrl() + kResultsPath + words;
    QVERIFY(waitForReady(results, from));
    QCOMPARE(shown(), results);
    QCOMPARE(evaluate(QStringLiteral("document.getElementById('keyword').textContent"))
                 .toString()
                 .toStdString(),
             words);
    QVERIFY(oneWindow());

    // Back returns to the page the form was sent from.
    from = m_ready.size();
    QVERIFY(keys(QStringLiteral("alt+Left")));
    QVERIFY(waitForReady(start, from));
    QCOMPARE(shown(), start);
}

void NewWindowTest::enterInTheFormOverAnotherLink() {
    QVERIFY(open(ThreadUrl("950")));
    QVERIFY(clickInPage(QStringLiteral("#scbar_txt")));
    VIEWER_TRY_COMPARE_WITH_TIMEOUT(
        evaluate(QStringLiteral("document.activeElement.id")).toString(),
        QStringLiteral("scbar_txt"), kWindowWaitMs);
    QVERIFY(xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("40"),
                     QStringLiteral("over")}));
    // The pointer rests on the link to the thread before, as a reader's hand leaves it.
    const std::optional<QPoint> link =
        placeOf(QStringLiteral(".nav2 a[href$=\"thread-949-1-1.html\"]"));
    QVERIFY2(link, "thread 950 has no link to thread 949");
    QVERIFY(moveTo(*link));
    VIEWER_TRY_COMPARE_WITH_TIMEOUT(m_window->view().StatusText(), ThreadUrl("949"), kWindowWaitMs);
    QCOMPARE(evaluate(QStringLiteral("document.activeElement.id")).toString(),
             QStringLiteral("scbar_txt"));

    const std::size_t skip = m_forum.requests().size();
    const std::size_t from = m_ready.size();
    QVERIFY(keys(QStringLiteral("Return")));
    // The form's answer opens, never the link under the pointer.
    const std::string results = m_forum.baseUrl() + kResultsPath + "over";
    QVERIFY2(waitForReady(results, from), qPrintable(QString::fromStdString("shown: " + shown())));
    QVERIFY(asked("/search.php?searchsubmit=yes", skip));
    QVERIFY2(!everAsked("/thread-949", skip), "the link under the pointer was opened");
    QCOMPARE(shown(), results);
    QVERIFY(oneWindow());
}

void NewWindowTest::pagesOwnWindowsAreRefused() {
    const std::string popUps = m_forum.baseUrl() + "popup.html";
    QVERIFY(open(popUps));
    CurrentThread = "555";
    // Even with the pointer resting on a link.
    const std::optional<QPoint> link = placeOf(QStringLiteral("#hd .nav a"));
    QVERIFY(link);
    QVERIFY(moveTo(*link));
    const std::size_t skip = m_forum.requests().size();
    const auto tries = [&] {
        return evaluate(QStringLiteral("+document.getElementById('tries').textContent")).toInt();
    };
    const int before = tries();
    // The page asks twice a second, by window.open and by sending its form, for as long as it
    // is watched; it stays, and the forum is asked for nothing.
    viewer::WaitQuietly(kQuietMs);
    QVERIFY2(tries() >= before + 3, "the page's script stopped asking");
    QVERIFY2(!everAsked("/thread-950", skip), "a window.open was followed");
    QVERIFY2(!everAsked("/search.php", skip), "a form the page sent by itself was followed");
    QCOMPARE(shown(), popUps);
    QCOMPARE(CurrentThread, "555");
    QVERIFY(oneWindow());
}

void NewWindowTest::nextAfterASearchResult() {
    QVERIFY(open(ThreadUrl("950")));
    const std::string results = m_forum.baseUrl() + kResultsPath + "next";
    QVERIFY(open(results));
    QCOMPARE(CurrentThread, "950");

    // The second result is thread 986, at its query address (target="_blank").
    std::size_t from = m_ready.size();
    QVERIFY2(clickInPage(QStringLiteral("#results li:nth-child(2) a")), "no second result");
    const std::string result =
        m_forum.baseUrl() + "forum.php?mod=viewthread&tid=986&highlight=next";
    QVERIFY(waitForReady(result, from));
    QCOMPARE(CurrentThread, "986");

    from = m_ready.size();
    const std::size_t skip = m_forum.requests().size();
    QVERIFY(clickButton("按钮13"));
    QVERIFY2(asked("/thread-987-1-1.html", skip),
             qPrintable(QString::fromStdString("下一页 went from " + CurrentThread)));
    QVERIFY(waitForReady(ThreadUrl("987"), from));
    QCOMPARE(CurrentThread, "987");
}

void NewWindowTest::nextAfterALastPostLink() {
    QVERIFY(open(ThreadUrl("950")));
    std::size_t from = m_ready.size();
    QVERIFY(clickButton("按钮12"));
    QVERIFY(waitForReady(NewestListUrl(), from));
    QCOMPARE(CurrentThread, "950");

    // Thread 980's last reply: the forum answers 302 to its second page.
    from = m_ready.size();
    std::size_t skip = m_forum.requests().size();
    QVERIFY2(clickInPage(QStringLiteral("#normalthread_980 a.lastpost")), "no row for thread 980");
    QVERIFY(asked("/forum.php?mod=redirect&tid=980&goto=lastpost", skip));
    const std::string landed =
        m_forum.baseUrl() + "forum.php?mod=viewthread&tid=980&page=2#pid9804";
    QVERIFY(waitForReady(landed, from));
    QCOMPARE(CurrentThread, "980");

    from = m_ready.size();
    skip = m_forum.requests().size();
    QVERIFY(clickButton("按钮13"));
    QVERIFY2(asked("/thread-981-1-1.html", skip),
             qPrintable(QString::fromStdString("下一页 went from " + CurrentThread)));
    QVERIFY(waitForReady(ThreadUrl("981"), from));
    QCOMPARE(CurrentThread, "981");
}

}  // namespace viewer

int main(int argc, char **argv) {
    return viewer::RunApplication(argc, argv, [&] {
        viewer::NewWindowTest test;
        return QTest::qExec(&test, argc, argv);
    });
}

#include "new_window_test.moc"
