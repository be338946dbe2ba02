// The suggestion command against a loopback feedback server, with scripted input boxes and
// the thanks box answered through its test hook. No web engine: runs under the sanitizers.

#include <curl/curl.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <cstdlib>
#include <mutex>
#include <optional>

#include "loopback_server.h"
#include "suggest/suggestion.h"
#include "suggest/suggestion_post.h"
#include "suggest/thanks_box.h"

using namespace std::chrono_literals;
using viewer::loopback::LoopbackServer;
using viewer::loopback::Reply;
using viewer::loopback::Request;

namespace {

// "请输入您要反馈的问题！" and "请输入您的联系方式！" in GBK.
const std::string kProblemCaption =
    "\xc7\xeb\xca\xe4\xc8\xeb\xc4\xfa\xd2\xaa\xb7\xb4\xc0\xa1\xb5\xc4\xce\xca\xcc\xe2\xa3\xa1";
// The command passes captions as GBK bytes, so they are compared byte for byte.
const std::string kContactCaption =
    "\xc7\xeb\xca\xe4\xc8\xeb\xc4\xfa\xb5\xc4\xc1\xaa\xcf\xb5\xb7\xbd\xca\xbd\xa3\xa1";

// A scripted answer that confirms the box with the text it showed, as Enter does.
const std::string kAsShown = "\x01as shown";

// Input boxes that answer from a script: a text confirms, nullopt cancels.
struct ScriptedBoxes {
    // With no script, every box cancels.
    ScriptedBoxes() = default;
    // Answer i is used for the i-th box asked.
    explicit ScriptedBoxes(std::vector<std::optional<std::string>> script)
        : answers(std::move(script)) {}

    // A nullopt entry cancels its box, and so does any box past the end of the list.
    std::vector<std::optional<std::string>> answers;
    std::vector<std::string> captions;
    // Each box's prefilled text as the command passed it, which shows any text kept from an
    // earlier attempt.
    std::vector<std::string> initialTexts;

    // The returned callable captures `this`, so the ScriptedBoxes must outlive the command's run.
    // Worked example: with the script {"p", nullopt}, box 1 gets "p" and confirms, box 2 cancels,
    // and a third call also cancels because 3 > 2.
    viewer::AskText asker() {
        return [this](std::string_view caption, std::string &answer) {
            captions.emplace_back(caption);
            initialTexts.push_back(answer);
            if (captions.size() > answers.size() || !answers[captions.size() - 1])
                return false;
            // kAsShown leaves the prefilled text unchanged and still confirms, the way Enter does.
            if (*answers[captions.size() - 1] != kAsShown)
                answer = *answers[captions.size() - 1];
            return true;
        };
    }
};

// A snapshot of a message box, taken in the hook before the box is answered.
struct ShownBox {
    QString caption;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons;
    // True when the box carries the stays-on-top window flag.
    bool onTop = false;
    bool plainText = false;
    // True when the box's parent is the test's main window.
    bool owned = true;
    // True if the box is modal itself or if any modal widget is active when it shows.
    bool modal = true;
    // Milliseconds since initTestCase started m_clock.
    qint64 shownAtMs = 0;
};

}  // namespace

// One main window, one loopback server and one thanks-box hook serve every test function; init
// resets the per-test state between them.
class SuggestionTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void bodyGoesOutAsTyped_data();
    void bodyGoesOutAsTyped();
    void cancelEndsSilently_data();
    void cancelEndsSilently();
    void eachOutcomeIsTold_data();
    void eachOutcomeIsTold();
    void redirectsKeepThePostOrFail_data();
    void redirectsKeepThePostOrFail();
    void boxGoesWithItsWindow_data();
    void boxGoesWithItsWindow();
    void failedTextsComeBackForResend();
    void quitDuringTheWaitShowsNoBox_data();
    void quitDuringTheWaitShowsNoBox();
    void responseText_data();
    void responseText();
    void thanksBoxLeavesItsWindowUsable();
    void waitKeepsDispatchingEvents();
    void secondSuggestionRunsInsideTheWait();
    void abandonedRequestFinishesIntoItsOwnRecord();
    void userInputKeepsTheWaitGoing();
    void abandonedRequestIsStopped();
    void redirectToHttpsVerifiesTheCertificate();

private:
    // The application's own loop, as the program runs it. The last window that a quit closes
    // asks for a quit again; that one was meant for the loop that has ended, and would end
    // every later loop of this test at once.
    static int execApplication() {
        const int status = QCoreApplication::exec();
        QCoreApplication::removePostedEvents(QCoreApplication::instance(), QEvent::Quit);
        return status;
    }

    // 建议 from inside the application's own loop, as a click sends it, with the loop ended by
    // force after `bound`; the loop's exit status. `returned` tells whether the handler came back.
    int sendInApplicationLoop(ScriptedBoxes &boxes, bool &returned, std::chrono::seconds bound) {
        // A zero-delay timer runs the command from inside exec, as a click's handler would.
        // `returned` is set only if SendSuggestion comes back.
        QTimer::singleShot(0, this, [&] {
            viewer::SendSuggestion(boxes.asker(), &m_window);
            returned = true;
        });
        // If the loop is still running after `bound`, exit(1) ends it, so a status of 1 means the
        // loop overran. The guard is local and stops when this function returns.
        QTimer guard;
        guard.setSingleShot(true);
        connect(&guard, &QTimer::timeout, this, [] { QCoreApplication::exit(1); });
        guard.start(bound);
        return execApplication();
    }

    // Locked because the server calls m_reply on its own thread.
    void setReply(std::function<Reply(const Request &)> reply) {
        const std::lock_guard lock(m_replyMutex);
        m_reply = std::move(reply);
    }

    std::mutex m_replyMutex;
    std::function<Reply(const Request &)> m_reply;
    // Declared after the mutex and function it uses, so it is constructed after them and destroyed
    // before them.
    LoopbackServer m_server{[this](const Request &request) {
        const std::lock_guard lock(m_replyMutex);
        return m_reply(request);
    }};
    // The window that the command's boxes belong to, as the main window is in the program.
    QWidget m_window;
    // Every box the hook saw, in order; init clears it.
    std::vector<ShownBox> m_boxes;
    QElapsedTimer m_clock;
    // Runs inside the hook after the snapshot and before the box is answered, while the box is
    // showing.
    std::function<void()> m_whileBoxShown;
    // Answers the box instead of its OK button.
    std::function<void(QMessageBox &)> m_answerBox;
};

// The hook is installed once for the whole run. It snapshots each box, runs m_whileBoxShown, then
// answers through m_answerBox or the OK button.
void SuggestionTest::initTestCase() {
    QVERIFY(m_server.start());
    m_window.setWindowTitle(QStringLiteral("main"));
    m_window.resize(200, 100);
    m_window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&m_window));
    m_clock.start();
    viewer::SetThanksBoxHookForTesting([this](QMessageBox &box) {
        ShownBox shown;
        shown.caption = box.windowTitle();
        shown.text = box.text();
        shown.icon = box.icon();
        shown.buttons = box.standardButtons();
        shown.onTop = box.windowFlags().testFlag(Qt::WindowStaysOnTopHint);
        shown.plainText = box.textFormat() == Qt::PlainText;
        shown.owned = box.parentWidget() == &m_window;
        shown.modal = box.isModal() || QApplication::activeModalWidget() != nullptr;
        shown.shownAtMs = m_clock.elapsed();
        m_boxes.push_back(shown);
        if (m_whileBoxShown)
            m_whileBoxShown();
        if (m_answerBox)
            m_answerBox(box);
        else
            box.button(QMessageBox::Ok)->click();
    });
}

// QTest runs this before every test function and every data row, resetting the reply, the address,
// the post options, the wait bound, the kept texts and the recorded boxes.
void SuggestionTest::init() {
    setReply([](const Request &) { return Reply::Http(200, "ok"); });
    viewer::OverrideFeedbackUrlForTesting(m_server.url("/qq.txt"));
    viewer::SetSuggestionPostOptionsForTesting({});
    // Restored because several tests shorten the bound.
    viewer::SetSuggestionWaitBoundForTesting(viewer::kSuggestionWaitBound);
    // Otherwise texts kept from a failed test would prefill the next test's boxes.
    viewer::ForgetKeptSuggestionForTesting();
    m_server.clearRequests();
    m_boxes.clear();
    m_whileBoxShown = nullptr;
    m_answerBox = nullptr;
    // A quit closes the windows, as the program's end does.
    if (!m_window.isVisible()) {
        m_window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&m_window));
    }
}

// Fails the run if any worker is still running after 10 s.
void SuggestionTest::cleanupTestCase() {
    viewer::SetThanksBoxHookForTesting({});
    QVERIFY(viewer::StopSuggestionPosts(10s));
}

// Title is the contact and content is the problem, both unescaped. Example: problem "x", contact
// "a&b=c" gives "title=a&b=c&content=x".
void SuggestionTest::bodyGoesOutAsTyped_data() {
    QTest::addColumn<QByteArray>("problem");
    QTest::addColumn<QByteArray>("contact");
    QTest::addColumn<QByteArray>("body");

    QTest::newRow("both empty") << QByteArray() << QByteArray() << QByteArray("title=&content=");
    QTest::newRow("separators unescaped")
        << QByteArray("x") << QByteArray("a&b=c") << QByteArray("title=a&b=c&content=x");
    // "中文问题" and "联系我" as GBK bytes.
    QTest::newRow("chinese as gbk")
        << QByteArray("\xd6\xd0\xce\xc4\xce\xca\xcc\xe2") << QByteArray("\xc1\xaa\xcf\xb5\xce\xd2")
        << QByteArray("title=\xc1\xaa\xcf\xb5\xce\xd2&content=\xd6\xd0\xce\xc4\xce\xca\xcc\xe2");
    // "%41" stays three literal bytes, and '+' is not turned into a space.
    QTest::newRow("percent and plus kept")
        << QByteArray("100% + 1") << QByteArray("%41") << QByteArray("title=%41&content=100% + 1");
}

void SuggestionTest::bodyGoesOutAsTyped() {
    QFETCH(QByteArray, problem);
    QFETCH(QByteArray, contact);
    QFETCH(QByteArray, body);

    ScriptedBoxes boxes{{problem.toStdString(), contact.toStdString()}};
    viewer::SendSuggestion(boxes.asker(), &m_window);

    QCOMPARE(boxes.captions, (std::vector<std::string>{kProblemCaption, kContactCaption}));
    // Both boxes start empty because init forgot any kept texts.
    QCOMPARE(boxes.initialTexts, (std::vector<std::string>{"", ""}));
    const auto requests = m_server.requests();
    QCOMPARE(requests.size(), std::size_t(1));
    QCOMPARE(QByteArray::fromStdString(requests[0].body), body);
    // Content-Length equals the body's byte count; for example "title=&content=" is 15.
    QCOMPARE(requests[0].header("Content-Length"), std::to_string(body.size()));
    QCOMPARE(requests[0].method, std::string("POST"));
    QCOMPARE(requests[0].target, std::string("/qq.txt"));
    // A 200 with "ok" gives the one box, the thanks box.
    QCOMPARE(m_boxes.size(), std::size_t(1));
}

void SuggestionTest::cancelEndsSilently_data() {
    QTest::addColumn<bool>("confirmFirst");
    QTest::addColumn<int>("boxesShown");
    // No script, so the first box cancels and the second is never asked.
    QTest::newRow("cancel in the problem box") << false << 1;
    QTest::newRow("cancel in the contact box") << true << 2;
}

void SuggestionTest::cancelEndsSilently() {
    QFETCH(bool, confirmFirst);
    QFETCH(int, boxesShown);

    ScriptedBoxes boxes;
    if (confirmFirst)
        boxes.answers = {std::string("problem"), std::nullopt};
    viewer::SendSuggestion(boxes.asker(), &m_window);

    QCOMPARE(int(boxes.captions.size()), boxesShown);
    // A cancel sends nothing and shows no box, neither thanks nor warning.
    QVERIFY(m_server.requests().empty());
    QVERIFY(m_boxes.empty());
}

void SuggestionTest::eachOutcomeIsTold_data() {
    QTest::addColumn<QString>("answer");
    // "" for the thanks box, else a part of the warning that names the cause.
    QTest::addColumn<QString>("cause");
    // The cause shared by a 200 without body, a 204 and a body that starts with a zero byte.
    const QString empty = QString::fromUtf8("回答是空的");
    QTest::newRow("200 with a page") << "200"
                                     << "";
    QTest::newRow("200 without body") << "empty" << empty;
    QTest::newRow("204 no content") << "204" << empty;
    QTest::newRow("404 with a page") << "404" << QString::fromUtf8("错误（状态码 404）");
    QTest::newRow("500 with a page") << "500" << QString::fromUtf8("错误（状态码 500）");
    QTest::newRow("closed port") << "unreachable" << QString::fromUtf8("无法连接到反馈服务器");
    QTest::newRow("name does not resolve") << "unresolvable" << QString::fromUtf8("域名无法解析");
    QTest::newRow("closed without an answer")
        << "closed" << QString::fromUtf8("没有回答就断开了连接");
    // The bound is shortened to 300 ms, yet the warning still names 90 s, so the text does not
    // follow the bound.
    QTest::newRow("wait runs out") << "hang" << QString::fromUtf8("90 秒内没有回答");
    QTest::newRow("answer stands still") << "stalled body" << QString::fromUtf8("90 秒内没有回答");
    // A body holding only a UTF-8 byte-order mark still counts as an answer and is thanked.
    QTest::newRow("utf-8 byte-order mark alone") << "bom"
                                                 << "";
    QTest::newRow("zero byte first") << "zero" << empty;
}

void SuggestionTest::eachOutcomeIsTold() {
    QFETCH(QString, answer);
    QFETCH(QString, cause);

    // Each row picks how the server answers. The last line is the fallback for rows whose request
    // never reaches this server.
    setReply([answer](const Request &request) {
        if (answer == "200")
            return Reply::Http(200, "ok");
        if (answer == "empty")
            return Reply::Http(200, "");
        if (answer == "204")
            return Reply().send("HTTP/1.1 204 No Content\r\n\r\n");
        if (answer == "404")
            return Reply::Http(404, "<html>not found</html>");
        if (answer == "500")
            return Reply::Http(500, "<html>server error</html>");
        if (answer == "closed")
            return Reply().close();
        if (answer == "hang")
            return Reply().hang();
        if (answer == "stalled body")
            return Reply().send("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n").hang();
        if (answer == "bom")
            return Reply::Http(200, "\xef\xbb\xbf", "Content-Type: text/plain; charset=utf-8\r\n");
        if (answer == "zero")
            return Reply::Http(200, std::string("\0abc", 4));
        return Reply::Http(200, std::string(request.body.empty() ? "" : "ok"));
    });
    if (answer == "unreachable") {
        // `gone` is destroyed at the end of this block, so its port is closed by the time the post
        // runs.
        LoopbackServer gone([](const Request &) { return Reply::Http(200, "x"); });
        QVERIFY(gone.start());
        viewer::OverrideFeedbackUrlForTesting(gone.url("/qq.txt"));
    }
    if (answer == "unresolvable") {
        // A label longer than 63 bytes: the resolver refuses the name without asking any server.
        viewer::OverrideFeedbackUrlForTesting("http://" + std::string(64, 'a') + ".invalid/qq.txt");
    }
    // The wait gives up after 300 ms instead of kSuggestionWaitBound.
    if (answer == "hang")
        viewer::SetSuggestionWaitBoundForTesting(300ms);
    if (answer == "stalled body") {
        // The headers promise 10 bytes that never come; the 500 ms idle timeout ends the transfer.
        viewer::FormPostOptions options;
        options.idleTimeout = 500ms;
        viewer::SetSuggestionPostOptionsForTesting(options);
    }

    ScriptedBoxes boxes{{std::string("p"), std::string("c")}};
    viewer::SendSuggestion(boxes.asker(), &m_window);

    // Every outcome, good or bad, shows exactly one box, with OK only, on top and owned by the
    // main window.
    QCOMPARE(m_boxes.size(), std::size_t(1));
    const ShownBox &box = m_boxes[0];
    QCOMPARE(box.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    QVERIFY(box.onTop);
    QVERIFY(box.owned);
    if (cause.isEmpty()) {
        QCOMPARE(box.icon, QMessageBox::Information);
        QCOMPARE(box.text, QString::fromUtf8("反馈成功，谢谢您的反馈！"));
    } else {
        QCOMPARE(box.icon, QMessageBox::Warning);
        QCOMPARE(box.caption, QString::fromUtf8("建议未能送达"));
        QVERIFY2(box.text.contains(cause), qPrintable(box.text));
        // Every warning also says the typed texts were kept.
        QVERIFY2(box.text.contains(QString::fromUtf8("您填写的内容已保留")), qPrintable(box.text));
    }
    // A request the wait gave up on is stopped, not left to run to its own bounds.
    QTRY_COMPARE_WITH_TIMEOUT(viewer::RunningSuggestionPosts(), std::size_t(0), 5000);
}

void SuggestionTest::redirectsKeepThePostOrFail_data() {
    // The feedback address answers `status` with `location`; /moved.txt then answers as `then`
    // says: "page" (200 with a body), "empty" (200 without), "404", "301" (on to /elsewhere),
    // "307 back" (to /qq.txt, for ever).
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("location");
    QTest::addColumn<QString>("then");
    // "" for the thanks box, else a part of the warning that names the cause.
    QTest::addColumn<QString>("cause");
    // Where the warning says the address points, "" when it names none.
    QTest::addColumn<QString>("pointsTo");
    // The requests that reach the server: each one the same POST.
    QTest::addColumn<int>("posts");

    const QString moved = QStringLiteral("/moved.txt");
    const QString redirect = QString::fromUtf8("回答的是重定向");
    const QString empty = QString::fromUtf8("回答是空的");
    // 301, 302 and 303 are not followed: one request, and a warning that names where the redirect
    // points.
    QTest::newRow("301") << 301 << moved << "page" << redirect << moved << 1;
    QTest::newRow("302") << 302 << moved << "page" << redirect << moved << 1;
    QTest::newRow("303") << 303 << moved << "page" << redirect << moved << 1;
    // 307 and 308 are followed with the same POST, so /moved.txt gets a second, identical request.
    QTest::newRow("307 to a page") << 307 << moved << "page" << QString() << QString() << 2;
    QTest::newRow("308 to a page") << 308 << moved << "page" << QString() << QString() << 2;
    QTest::newRow("307 to 200 without body") << 307 << moved << "empty" << empty << QString() << 2;
    QTest::newRow("307 to 404") << 307 << moved << "404" << QString::fromUtf8("状态码 404")
                                << QString() << 2;
    QTest::newRow("307 then 301") << 307 << moved << "301" << redirect << "/elsewhere" << 2;
    // The first request plus one per redirect followed, kFormPostMaxRedirects + 1 in all, before
    // the client gives up.
    QTest::newRow("307 loop") << 307 << moved << "307 back" << QString::fromUtf8("一再重定向")
                              << QString() << int(viewer::kFormPostMaxRedirects) + 1;
    // A 307 to a scheme other than http is not followed, and the warning names the location as it
    // was given.
    QTest::newRow("307 to ftp") << 307 << "ftp://127.0.0.1/qq.txt"
                                << "page" << redirect << "ftp://127.0.0.1/qq.txt" << 1;
    QTest::newRow("307 to javascript") << 307 << "javascript:alert(1)"
                                       << "page" << redirect << "javascript:alert(1)" << 1;
}

void SuggestionTest::redirectsKeepThePostOrFail() {
    QFETCH(int, status);
    QFETCH(QString, location);
    QFETCH(QString, then);
    QFETCH(QString, cause);
    QFETCH(QString, pointsTo);
    QFETCH(int, posts);

    const std::string to = location.toStdString();
    const std::string next = then.toStdString();
    setReply([status, to, next](const Request &request) {
        if (request.target == "/qq.txt")
            return Reply::Http(status, "moved", "Location: " + to + "\r\n");
        // Any other target gets a 404, which would show up as a wrong request count or a wrong
        // warning.
        if (request.target != "/moved.txt")
            return Reply::Http(404, "lost");
        if (next == "empty")
            return Reply::Http(200, "");
        if (next == "404")
            return Reply::Http(404, "<html>not found</html>");
        if (next == "301")
            return Reply::Http(301, "moved", "Location: /elsewhere\r\n");
        if (next == "307 back")
            return Reply::Http(307, "moved", "Location: /qq.txt\r\n");
        // Only a request that carried the texts is thanked, as a feedback host would.
        return Reply::Http(200, std::string(request.body.empty() ? "" : "ok"));
    });

    ScriptedBoxes boxes{{std::string("p"), std::string("c")}};
    viewer::SendSuggestion(boxes.asker(), &m_window);

    QCOMPARE(m_boxes.size(), std::size_t(1));
    const ShownBox &box = m_boxes[0];
    QVERIFY(box.owned);
    const auto requests = m_server.requests();
    QCOMPARE(int(requests.size()), posts);
    for (const Request &request : requests) {
        QCOMPARE(request.method, std::string("POST"));
        // Every request, first or redirected, carries the same method and body.
        QCOMPARE(request.body, std::string("title=c&content=p"));
    }
    if (posts > 1)
        QCOMPARE(requests[1].target, std::string("/moved.txt"));
    if (cause.isEmpty()) {
        QCOMPARE(box.icon, QMessageBox::Information);
        QCOMPARE(box.text, QString::fromUtf8("反馈成功，谢谢您的反馈！"));
        return;
    }
    QCOMPARE(box.icon, QMessageBox::Warning);
    // The warning is plain text, so a Location value is shown as written and not rendered as
    // markup.
    QVERIFY(box.plainText);
    QVERIFY2(box.text.contains(cause), qPrintable(box.text));
    if (!pointsTo.isEmpty()) {
        // Named in full, as the client resolved it against the feedback address.
        const QString named = pointsTo.startsWith('/')
                                  ? QString::fromStdString(m_server.url(pointsTo.toStdString()))
                                  : pointsTo;
        QVERIFY2(box.text.contains(QString::fromUtf8("指向 ") + named + QString::fromUtf8("，")),
                 qPrintable(box.text));
    }
    // The texts wait for the next 建议.
    ScriptedBoxes again{{std::nullopt}};
    viewer::SendSuggestion(again.asker(), &m_window);
    QCOMPARE(again.initialTexts, (std::vector<std::string>{"p"}));
}

void SuggestionTest::boxGoesWithItsWindow_data() {
    QTest::addColumn<int>("status");
    QTest::newRow("thanks") << 200;
    QTest::newRow("failure") << 404;
}

// While its box shows, the main window is closed and the box is left alone. The box must close
// with the window, and the loop must end with status 0 because its last window closed.
void SuggestionTest::boxGoesWithItsWindow() {
    QFETCH(int, status);
    setReply([status](const Request &) { return Reply::Http(status, "page"); });
    QPointer<QMessageBox> shown;
    bool shownAfterClose = false;
    // The user closes the main window and leaves the box alone.
    m_answerBox = [&](QMessageBox &box) {
        shown = &box;
        m_window.close();
        // Read right after close(), to show the box went away together with its window.
        shownAfterClose = box.isVisible();
    };

    bool returned = false;
    ScriptedBoxes boxes{{std::string("p"), std::string("c")}};
    // The application's own loop, as the program runs it: its last window closed ends it.
    const int exitCode = sendInApplicationLoop(boxes, returned, 10s);

    QCOMPARE(m_boxes.size(), std::size_t(1));
    QVERIFY(!shownAfterClose);
    // QPointer covers both ends: the box may be deleted or only hidden.
    QVERIFY(shown.isNull() || !shown->isVisible());
    QVERIFY(returned);
    // 0, not the guard's 1: the window's close ended the loop.
    QCOMPARE(exitCode, 0);
}

void SuggestionTest::failedTextsComeBackForResend() {
    // "中文问题" as GBK, with the separators that go out unescaped.
    const std::string problem = "\xd6\xd0\xce\xc4\xce\xca\xcc\xe2 a&b=c";
    const std::string contact = "qq 10001";
    setReply([](const Request &) { return Reply::Http(404, "<html>not found</html>"); });
    ScriptedBoxes first{{problem, contact}};
    viewer::SendSuggestion(first.asker(), &m_window);
    QCOMPARE(m_boxes.size(), std::size_t(1));
    QCOMPARE(m_boxes[0].icon, QMessageBox::Warning);

    // Cancelling keeps them too.
    ScriptedBoxes cancelled{{kAsShown, std::nullopt}};
    viewer::SendSuggestion(cancelled.asker(), &m_window);
    QCOMPARE(cancelled.initialTexts, (std::vector<std::string>{problem, contact}));

    // Enter, Enter: the same bytes go out again, and this time they arrive.
    setReply([](const Request &) { return Reply::Http(200, "ok"); });
    ScriptedBoxes again{{kAsShown, kAsShown}};
    viewer::SendSuggestion(again.asker(), &m_window);
    QCOMPARE(again.initialTexts, (std::vector<std::string>{problem, contact}));
    const auto requests = m_server.requests();
    // Two requests in all: the failed one, and this one; the cancelled attempt sent none.
    QCOMPARE(requests.size(), std::size_t(2));
    QCOMPARE(requests[1].body, requests[0].body);
    QCOMPARE(requests[1].body, "title=" + contact + "&content=" + problem);
    QCOMPARE(m_boxes.size(), std::size_t(2));
    QCOMPARE(m_boxes[1].icon, QMessageBox::Information);

    // Delivered: the next suggestion starts empty.
    ScriptedBoxes next{{std::nullopt}};
    viewer::SendSuggestion(next.asker(), &m_window);
    // A delivered suggestion drops the kept texts.
    QCOMPARE(next.initialTexts, (std::vector<std::string>{""}));
}

void SuggestionTest::quitDuringTheWaitShowsNoBox_data() {
    QTest::addColumn<bool>("answered");
    QTest::newRow("no answer yet") << false;
    // The answer and the quit race; whichever comes first, no box follows the quit.
    QTest::newRow("answer with the quit") << true;
}

// The server thread posts a Quit to the application while it holds the request, as if the user
// quit during the wait. Whether or not an answer follows, no box may appear.
void SuggestionTest::quitDuringTheWaitShowsNoBox() {
    QFETCH(bool, answered);
    // The window closes, as the user's click would, once the request is at the server.
    setReply([answered](const Request &) {
        QCoreApplication::postEvent(QCoreApplication::instance(), new QEvent(QEvent::Quit));
        // Without an answer the post would wait for its full bound; with a 404 a warning would be
        // due if the quit were ignored.
        return answered ? Reply::Http(404, "gone") : Reply().hang();
    });

    bool returned = false;
    ScriptedBoxes boxes{{std::string("p"), std::string("c")}};
    const qint64 started = m_clock.elapsed();
    // The application's own loop, as the program runs it: the quit ends it.
    QCOMPARE(sendInApplicationLoop(boxes, returned, 20s), 0);

    QVERIFY(returned);
    QVERIFY(m_boxes.empty());
    // Under 2 s: the quit ended the wait instead of the wait running to its bound.
    QVERIFY2(m_clock.elapsed() - started < 2000,
             qPrintable(QString::number(m_clock.elapsed() - started)));
    // What the program does before libcurl's global cleanup: every worker is out and joined.
    QVERIFY(viewer::StopSuggestionPosts(1500ms));
    // A worker posts to the loop before it counts as done: all it posted is delivered here.
    QCoreApplication::processEvents();
    QVERIFY(m_boxes.empty());
}

// Rows give a body, whether it is UTF-8, and the GBK bytes ResponseText must return. Bodies not
// marked UTF-8 are kept as they are, and the text ends at the first zero byte: "ab\0cd" gives
// "ab".
void SuggestionTest::responseText_data() {
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("utf8");
    QTest::addColumn<QByteArray>("text");
    QTest::newRow("code page kept") << QByteArray("\xd6\xd0") << false << QByteArray("\xd6\xd0");
    QTest::newRow("utf-8 to gbk") << QByteArray("\xe4\xb8\xad") << true << QByteArray("\xd6\xd0");
    // Invalid UTF-8 is still converted, to four bytes, and is not dropped.
    QTest::newRow("invalid utf-8 still text")
        << QByteArray("\xff") << true << QByteArray("\x84\x31\xa4\x37");
    QTest::newRow("cut at zero") << QByteArray("ab\0cd", 5) << false << QByteArray("ab");
    QTest::newRow("empty") << QByteArray() << true << QByteArray();
}

void SuggestionTest::responseText() {
    QFETCH(QByteArray, body);
    QFETCH(bool, utf8);
    QFETCH(QByteArray, text);
    // Built directly, with no request, so only the conversion is tested.
    viewer::FormPostAnswer answer;
    answer.body = body.toStdString();
    answer.utf8 = utf8;
    QCOMPARE(QByteArray::fromStdString(viewer::ResponseText(answer)), text);
}

// While the thanks box shows, the owning window and an unrelated window stay enabled, and clicks
// on both reach their buttons.
void SuggestionTest::thanksBoxLeavesItsWindowUsable() {
    // The window that owns the box, and another one.
    const std::unique_ptr<QPushButton> button(new QPushButton("next", &m_window));
    button->show();
    QWidget other;
    auto *otherButton = new QPushButton("other", &other);
    other.show();
    QVERIFY(QTest::qWaitForWindowExposed(&other));
    int clicks = 0;
    connect(button.get(), &QPushButton::clicked, this, [&clicks] { ++clicks; });
    connect(otherButton, &QPushButton::clicked, this, [&clicks] { ++clicks; });
    m_whileBoxShown = [&] {
        QVERIFY(m_window.isEnabled());
        QVERIFY(other.isEnabled());
        QTest::mouseClick(button.get(), Qt::LeftButton);
        QTest::mouseClick(otherButton, Qt::LeftButton);
    };

    ScriptedBoxes boxes{{std::string("p"), std::string("c")}};
    viewer::SendSuggestion(boxes.asker(), &m_window);

    QCOMPARE(m_boxes.size(), std::size_t(1));
    const ShownBox &box = m_boxes[0];
    QCOMPARE(box.caption, QString::fromUtf8("感谢您的支持~"));
    QCOMPARE(box.text, QString::fromUtf8("反馈成功，谢谢您的反馈！"));
    QCOMPARE(box.icon, QMessageBox::Information);
    QCOMPARE(box.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    QVERIFY(box.onTop);
    QVERIFY(box.owned);
    QVERIFY(!box.modal);
    // Both clicks made during the box were delivered.
    QCOMPARE(clicks, 2);
}

// The answer is held back 800 ms while a timer ticks every 20 ms. At least 10 ticks means timers
// kept firing during the wait, and the box appears no sooner than 750 ms, allowing slack below
// 800.
void SuggestionTest::waitKeepsDispatchingEvents() {
    setReply([](const Request &) {
        return Reply().pause(800ms).send("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
    });
    int ticks = 0;
    QTimer ticker;
    connect(&ticker, &QTimer::timeout, &ticker, [&ticks] { ++ticks; });
    ticker.start(20);

    ScriptedBoxes boxes{{std::string("p"), std::string("c")}};
    const qint64 started = m_clock.elapsed();
    viewer::SendSuggestion(boxes.asker(), &m_window);

    QCOMPARE(m_boxes.size(), std::size_t(1));
    QVERIFY2(ticks >= 10, qPrintable(QString::number(ticks)));
    QVERIFY(m_boxes[0].shownAtMs - started >= 750);
}

// The first answer is held for 1200 ms; after 100 ms a timer starts a second suggestion inside the
// first one's wait. That second one finishes and shows its box before it returns, then the first
// one's box follows.
void SuggestionTest::secondSuggestionRunsInsideTheWait() {
    setReply([](const Request &request) {
        if (request.body.ends_with("first"))
            return Reply().pause(1200ms).send("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
        return Reply::Http(200, "ok");
    });
    std::vector<std::string> order;
    m_whileBoxShown = [&order] { order.push_back("box"); };
    ScriptedBoxes first{{std::string("first"), std::string("c1")}};
    ScriptedBoxes second{{std::string("second"), std::string("c2")}};
    QTimer::singleShot(100, this, [&] {
        viewer::SendSuggestion(second.asker(), &m_window);
        order.push_back("second returned");
    });

    viewer::SendSuggestion(first.asker(), &m_window);

    QCOMPARE(order, (std::vector<std::string>{"box", "second returned", "box"}));
    const auto requests = m_server.requests();
    QCOMPARE(requests.size(), std::size_t(2));
    // The first suggestion's request reached the server first, before the timer started the
    // second.
    QCOMPARE(requests[0].body, std::string("title=c1&content=first"));
    QCOMPARE(requests[1].body, std::string("title=c2&content=second"));
}

// The wait gives up at 200 ms, well before the answer at 1000 ms, so a warning is shown. The late
// answer must not produce a second box.
void SuggestionTest::abandonedRequestFinishesIntoItsOwnRecord() {
    viewer::SetSuggestionWaitBoundForTesting(200ms);
    setReply([](const Request &) {
        return Reply().pause(1000ms).send("HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\nlate");
    });

    {
        // The scripted boxes are destroyed at the end of this block, before the late answer can
        // arrive.
        ScriptedBoxes boxes{{std::string("p"), std::string("c")}};
        viewer::SendSuggestion(boxes.asker(), &m_window);
    }
    QCOMPARE(m_boxes.size(), std::size_t(1));
    QCOMPARE(m_boxes[0].icon, QMessageBox::Warning);
    // The late answer lands, if at all, while the handler's texts and its wait are long gone.
    QTRY_VERIFY_WITH_TIMEOUT(viewer::RunningSuggestionPosts() == 0, 10000);
    // Delivers anything the worker posted before it finished.
    QCoreApplication::processEvents();
    QCOMPARE(m_boxes.size(), std::size_t(1));
}

// Keys are typed every 100 ms during a 1200 ms answer while the bound is 300 ms. At least five
// must reach the field, so input kept being dispatched past 500 ms, and only one box appears.
void SuggestionTest::userInputKeepsTheWaitGoing() {
    viewer::SetSuggestionWaitBoundForTesting(300ms);
    setReply([](const Request &) {
        return Reply().pause(1200ms).send("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
    });
    QLineEdit field;
    field.show();
    QVERIFY(QTest::qWaitForWindowExposed(&field));
    QTimer typist;
    connect(&typist, &QTimer::timeout, &field, [&field] { QTest::keyClick(&field, Qt::Key_A); });
    typist.start(100);

    ScriptedBoxes boxes{{std::string("p"), std::string("c")}};
    viewer::SendSuggestion(boxes.asker(), &m_window);

    QCOMPARE(m_boxes.size(), std::size_t(1));
    QVERIFY(field.text().size() >= 5);
}

// The server never answers and the wait gives up at 200 ms. Stopping must then finish within 1.5 s
// and leave no worker running.
void SuggestionTest::abandonedRequestIsStopped() {
    viewer::SetSuggestionWaitBoundForTesting(200ms);
    setReply([](const Request &) { return Reply().hang(); });

    ScriptedBoxes boxes{{std::string("p"), std::string("c")}};
    viewer::SendSuggestion(boxes.asker(), &m_window);
    QCOMPARE(m_boxes.size(), std::size_t(1));

    // Stopped when the wait gave up, long before the client's own 90 s bounds.
    QElapsedTimer stopping;
    stopping.start();
    QVERIFY(viewer::StopSuggestionPosts(5s));
    QVERIFY2(stopping.elapsed() < 1500, qPrintable(QString::number(stopping.elapsed())));
    QCOMPARE(viewer::RunningSuggestionPosts(), std::size_t(0));
}

namespace {

// Runs openssl in `dir` with stdout and stderr merged. A timeout after 30 s or a nonzero exit logs
// the output and returns false.
bool RunOpenssl(const QString &dir, const QStringList &arguments) {
    QProcess openssl;
    openssl.setWorkingDirectory(dir);
    openssl.setProcessChannelMode(QProcess::MergedChannels);
    openssl.start("openssl", arguments);
    if (!openssl.waitForFinished(30000) || openssl.exitCode() != 0) {
        qWarning() << openssl.readAll();
        return false;
    }
    return true;
}

}  // namespace

// Makes two CAs, one of which signs the server certificate, and runs an https loopback server. The
// plain server then sends each POST there by 307, with the client trusting either the signing CA
// or the other one.
void SuggestionTest::redirectToHttpsVerifiesTheCertificate() {
    if (QStandardPaths::findExecutable("openssl").isEmpty())
        QSKIP("openssl is not installed");
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.path();
    // A new P-256 key, written unencrypted (-nodes).
    const QStringList ecKey = {"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                               "-nodes"};
    QVERIFY(RunOpenssl(path, QStringList{"req", "-x509"} + ecKey +
                                 QStringList{"-keyout", "ca.key", "-out", "ca.pem", "-days", "2",
                                             "-subj", "/CN=Suggestion Test CA"}));
    QVERIFY(RunOpenssl(path, QStringList{"req", "-x509"} + ecKey +
                                 QStringList{"-keyout", "other.key", "-out", "other.pem", "-days",
                                             "2", "-subj", "/CN=Other CA"}));
    QVERIFY(RunOpenssl(path, QStringList{"req"} + ecKey +
                                 QStringList{"-keyout", "server.key", "-out", "server.csr", "-subj",
                                             "/CN=127.0.0.1"}));
    {
        QFile ext(path + "/ext.cnf");
        QVERIFY(ext.open(QIODevice::WriteOnly));
        ext.write("subjectAltName=IP:127.0.0.1,DNS:localhost\nbasicConstraints=CA:FALSE\n");
    }
    QVERIFY(RunOpenssl(
        path, {"x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key",
               "-CAcreateserial", "-out", "server.pem", "-days", "2", "-extfile", "ext.cnf"}));

    // The result over https: a page, or a redirect back to the plain server.
    LoopbackServer tls([this](const Request &request) {
        if (request.target == "/back.txt")
            return Reply::Http(307, "back", "Location: " + m_server.url("/final") + "\r\n");
        return Reply::Http(200, "thanks over tls");
    });
    // Skipped when this build's loopback server cannot serve TLS.
    if (!tls.serveTls((path + "/server.pem").toStdString(), (path + "/server.key").toStdString()))
        QSKIP("the loopback server has no TLS in this build");
    QVERIFY(tls.start());
    const std::string tlsBase = "https://127.0.0.1:" + std::to_string(tls.port()) + "/";

    // The form goes on, as the same POST, to https (and maybe back to http).
    const struct {
        const char *name;
        const char *authority;
        const char *resultPage;
        std::string finalAnswer;
        bool thanked;
    } cases[] = {
        {"trusted", "ca.pem", "thanks.txt", "", true},
        {"back to http with a page", "ca.pem", "back.txt", "back on http", true},
        {"back to http without a body", "ca.pem", "back.txt", "", false},
        {"untrusted certificate", "other.pem", "thanks.txt", "", false},
    };
    // Each case sets its own reply and CA file, then clears the boxes and both servers' request
    // logs.
    for (const auto &c : cases) {
        const std::string location = tlsBase + c.resultPage;
        const std::string finalAnswer = c.finalAnswer;
        setReply([location, finalAnswer](const Request &request) {
            if (request.target == "/final")
                return Reply::Http(200, finalAnswer);
            return Reply::Http(307, "temporary", "Location: " + location + "\r\n");
        });
        viewer::FormPostOptions options;
        options.connectTimeout = 10s;
        options.idleTimeout = 10s;
        // The client trusts only this file's CA for the https hop.
        options.caFile = (path + "/" + c.authority).toStdString();
        viewer::SetSuggestionPostOptionsForTesting(options);
        m_boxes.clear();
        m_server.clearRequests();
        tls.clearRequests();

        ScriptedBoxes boxes{{std::string("p"), std::string("c")}};
        viewer::SendSuggestion(boxes.asker(), &m_window);

        QVERIFY2(m_boxes.size() == 1, c.name);
        QVERIFY2(m_boxes[0].icon == (c.thanked ? QMessageBox::Information : QMessageBox::Warning),
                 c.name);
        // Only with the signing CA does the handshake succeed; with the other CA no request
        // reaches the https server.
        const bool trusted = std::string_view(c.authority) == "ca.pem";
        const auto overTls = tls.requests();
        QVERIFY2(overTls.size() == std::size_t(trusted ? 1 : 0), c.name);
        if (trusted)
            QVERIFY2(overTls[0].method == "POST" && overTls[0].body == "title=c&content=p", c.name);
        const auto requests = m_server.requests();
        // back.txt sends the POST on by 307 to /final on the plain server, which answers with the
        // case's body. An empty body there means a warning.
        const bool cameBack = std::string_view(c.resultPage) == "back.txt" && trusted;
        QVERIFY2(requests.size() == std::size_t(cameBack ? 2 : 1), c.name);
        if (cameBack)
            QVERIFY2(requests[1].method == "POST" && requests[1].target == "/final" &&
                         requests[1].body == "title=c&content=p",
                     c.name);
    }
}

// libcurl's global state is set up before any post and torn down after every worker has stopped.
int main(int argc, char **argv) {
    // The machine's proxy settings must not divert requests meant for the loopback servers.
    for (const char *name : {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY",
                             "no_proxy", "NO_PROXY"})
        unsetenv(name);
    curl_global_init(CURL_GLOBAL_DEFAULT);
    int status = 0;
    {
        // The application and the test object are destroyed at the end of this block, before the
        // workers are stopped.
        QApplication app(argc, argv);
        SuggestionTest test;
        status = QTest::qExec(&test, argc, argv);
    }
    // Workers are gone before libcurl's global state is.
    viewer::StopSuggestionPosts(10s);
    curl_global_cleanup();
    return status;
}

#include "suggestion_test.moc"
