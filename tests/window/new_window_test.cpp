// Links and forms that ask for a new window, and the thread number after the forum's query
// addresses, with real clicks and keys on a real X server: the search box (target="_blank") sent
// by POST and by GET in the view itself, Enter in it while the pointer rests on another link, a
// page's own pop-ups, the reader's act against a page's timers and a click on plain content, the
// strip's offer of a refused window, a page's own downloads, and 下一页 after a search result and
// after a "last post" link. The window of
// the program runs in this process on the xcb platform; x11_keys_test.sh starts the X server and
// the window manager, and the test starts the demo forum on the build's port.

#include <QApplication>
#include <QFileDialog>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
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
    void onlyTheReadersActOpensAWindow_data();
    void onlyTheReadersActOpensAWindow();
    void formSubmitInAClickKeepsItsFields();
    void requestSubmitAfterAClickIsRefused();
    void pagesOwnDownloadsAskOnce();
    void nextAfterASearchResult();
    void nextAfterALastPostLink();

private:
    std::string shown() const { return m_window->view().page()->url().toString().toStdString(); }
    bool oneWindow() const;
    // The strip's visible notices whose words begin with `what`.
    QList<QWidget *> notices(const QString &what) const;
    static QString textOf(const QWidget *line, const char *label);
};

void NewWindowTest::initTestCase() {
    openForumWindow(ThreadUrl("987"));
}

void NewWindowTest::cleanupTestCase() {
    closeForumWindow();
}

bool NewWindowTest::oneWindow() const {
    int visible = 0;
    for (const QWidget *widget : QApplication::topLevelWidgets())
        visible += widget->isVisible() ? 1 : 0;
    return visible == 1 && m_window->findChildren<QWebEngineView *>().size() == 1;
}

QList<QWidget *> NewWindowTest::notices(const QString &what) const {
    QList<QWidget *> found;
    for (QWidget *line : m_window->findChildren<QWidget *>(QStringLiteral("提示行")))
        if (line->isVisible() && textOf(line, "提示").startsWith(what))
            found.append(line);
    return found;
}

QString NewWindowTest::textOf(const QWidget *line, const char *label) {
    const auto *text = line ? line->findChild<QLabel *>(QString::fromUtf8(label)) : nullptr;
    return text ? text->text() : QString();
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
    QVERIFY(openPage(start));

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
    QVERIFY(openPage(ThreadUrl("950")));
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
    QVERIFY(openPage(popUps));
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

void NewWindowTest::onlyTheReadersActOpensAWindow_data() {
    QTest::addColumn<QString>("selector");  // clicked
    QTest::addColumn<QString>("key");       // then pressed, unless empty
    QTest::addColumn<QString>("thread");    // the window's address
    QTest::addColumn<bool>("followed");     // else refused and offered
    QTest::newRow("button") << QStringLiteral("#open-button") << QString() << QStringLiteral("951")
                            << true;
    QTest::newRow("javascript_link")
        << QStringLiteral("#open-link") << QString() << QStringLiteral("952") << true;
    // An image viewer's onclick set as a property.
    QTest::newRow("onclick_property")
        << QStringLiteral("#open-image") << QString() << QStringLiteral("956") << true;
    // An advertising script's listener on the document.
    QTest::newRow("plain_content")
        << QStringLiteral("#plain") << QString() << QStringLiteral("955") << false;
    // While the engine's activation still lasts.
    QTest::newRow("timer_after_click")
        << QStringLiteral("#later-button") << QString() << QStringLiteral("953") << false;
    // A key in a field that types nothing, so that 打开 asks nothing about typed text.
    QTest::newRow("timer_after_key") << QStringLiteral("#later-field") << QStringLiteral("Right")
                                     << QStringLiteral("954") << false;
}

void NewWindowTest::onlyTheReadersActOpensAWindow() {
    QFETCH(QString, selector);
    QFETCH(QString, key);
    QFETCH(QString, thread);
    QFETCH(bool, followed);
    const std::string acts = m_forum.baseUrl() + "acts.html";
    const std::string address = ThreadUrl(thread.toStdString());
    const QString offered = QString::fromStdString(address);
    QVERIFY(openPage(acts));
    const std::size_t skip = m_forum.requests().size();
    std::size_t from = m_ready.size();
    QVERIFY(clickInPage(selector));
    if (!key.isEmpty())
        QVERIFY(keys(key));
    const auto offers = [&] {
        QList<QWidget *> same;
        for (QWidget *line : notices(QStringLiteral("此页想打开新窗口")))
            if (textOf(line, "提示详情") == offered)
                same.append(line);
        return same;
    };
    if (followed) {
        QVERIFY(waitForReady(address, from));
        QCOMPARE(shown(), address);
        QVERIFY(offers().isEmpty());
        QVERIFY(oneWindow());
        return;
    }
    // The page stays, and the strip offers the window.
    VIEWER_TRY_COMPARE_WITH_TIMEOUT(offers().size(), 1, kWindowWaitMs);
    viewer::WaitQuietly(kQuietMs);
    QVERIFY2(!everAsked("/thread-" + thread.toStdString(), skip), "the window was followed");
    QCOMPARE(shown(), acts);
    QVERIFY(oneWindow());
    // 打开 follows it as the reader's click would have.
    const auto *open =
        offers().constFirst()->findChild<QPushButton *>(QStringLiteral("打开新窗口"));
    QVERIFY(open);
    from = m_ready.size();
    QVERIFY(clickAt(open->mapToGlobal(open->rect().center())));
    QVERIFY(waitForReady(address, from));
    QCOMPARE(shown(), address);
    VIEWER_TRY_VERIFY_WITH_TIMEOUT(offers().isEmpty(), kWindowWaitMs);
}

void NewWindowTest::formSubmitInAClickKeepsItsFields() {
    // A button's click handler calls submit() on a target="_blank" POST form: no submit event.
    QVERIFY(openPage(m_forum.baseUrl() + "acts.html"));
    const std::size_t skip = m_forum.requests().size();
    const std::size_t from = m_ready.size();
    QVERIFY(clickInPage(QStringLiteral("#submit-button")));
    QVERIFY2(asked("/search.php?searchsubmit=yes", skip), "the form was not sent");
    bool sent = false;
    const auto requests = m_forum.requests();
    for (std::size_t i = skip; i < requests.size(); ++i)
        sent |= requests[i].method == "POST" &&
                requests[i].target == "/search.php?searchsubmit=yes" &&
                requests[i].body.find("srchtxt=bysubmit") != std::string::npos;
    QVERIFY2(sent, "the form did not go by POST with its field");
    const std::string results = m_forum.baseUrl() + kResultsPath + "bysubmit";
    QVERIFY(waitForReady(results, from));
    QCOMPARE(shown(), results);
    QVERIFY(oneWindow());
}

void NewWindowTest::requestSubmitAfterAClickIsRefused() {
    const std::string acts = m_forum.baseUrl() + "acts.html";
    QVERIFY(openPage(acts));
    const std::size_t skip = m_forum.requests().size();
    QVERIFY(clickInPage(QStringLiteral("#later-submit")));
    viewer::WaitQuietly(1500 + kQuietMs);
    QVERIFY2(!everAsked("/search.php", skip), "a form sent 1.5 s after the click was followed");
    QCOMPARE(shown(), acts);
    QVERIFY(oneWindow());
}

void NewWindowTest::pagesOwnDownloadsAskOnce() {
    // The page starts a download every 400 ms: the first asks; the others, while its dialog is
    // open and after it was cancelled, are refused and counted on one line.
    const auto dialogs = [&] {
        int open = 0;
        for (const QWidget *widget : QApplication::topLevelWidgets())
            open += qobject_cast<const QFileDialog *>(widget) && widget->isVisible() ? 1 : 0;
        return open;
    };
    const auto refused = [&] {
        const QList<QWidget *> lines = notices(QStringLiteral("此页又想下载"));
        if (lines.size() != 1)
            return -static_cast<int>(lines.size());
        const QRegularExpressionMatch count =
            QRegularExpression(QStringLiteral("^此页又想下载 (\\d+) 个文件，已阻止$"))
                .match(textOf(lines.constFirst(), "提示"));
        return count.hasMatch() ? count.captured(1).toInt() : -100;
    };
    const auto downloadLines = [&] {
        int shown = 0;
        for (const QWidget *line : m_window->findChildren<QWidget *>(QStringLiteral("下载行")))
            shown += line->isVisible() ? 1 : 0;
        return shown;
    };
    m_window->view().Navigate(m_forum.baseUrl() + "download-loop.html");
    VIEWER_TRY_COMPARE_WITH_TIMEOUT(dialogs(), 1, kWindowWaitMs);
    VIEWER_TRY_VERIFY_WITH_TIMEOUT(refused() >= 3, kWindowWaitMs);
    QCOMPARE(dialogs(), 1);
    QCOMPARE(downloadLines(), 0);

    QVERIFY(keys(QStringLiteral("Escape")));
    VIEWER_TRY_COMPARE_WITH_TIMEOUT(dialogs(), 0, kWindowWaitMs);
    const int before = refused();
    viewer::WaitQuietly(kQuietMs);
    QCOMPARE(dialogs(), 0);
    QVERIFY2(refused() > before,
             qPrintable(QStringLiteral("%1 then %2").arg(before).arg(refused())));
    QCOMPARE(downloadLines(), 0);
    QVERIFY(openPage(ThreadUrl("950")));
}

void NewWindowTest::nextAfterASearchResult() {
    QVERIFY(openPage(ThreadUrl("950")));
    const std::string results = m_forum.baseUrl() + kResultsPath + "next";
    QVERIFY(openPage(results));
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
    QVERIFY(openPage(ThreadUrl("950")));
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
