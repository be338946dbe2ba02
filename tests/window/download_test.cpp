// Saving an attachment, as a reader does it on a real X server: the window of the program, in
// this process on the xcb platform, gets real clicks and keys from xdotool. x11_keys_test.sh
// starts the X server, the window manager and this test with a HOME of its own, so the download
// folder is the test's; the test starts the demo forum on the build's forum port.

#include <QAbstractButton>
#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStandardPaths>
#include <QTest>
#include <QWebEnginePage>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "demo_forum.h"
#include "event_wait.h"
#include "files/place_file.h"
#include "files/staging_folder.h"
#include "navigation/thread_navigator.h"
#include "poller.h"
#include "window/download_strip.h"
#include "window/main_window.h"
#include "window/web_view.h"
#include "x11_window.h"

using namespace std::chrono_literals;

namespace viewer {

namespace {

// Page loads, dialogs and key round trips on a slow, shared machine.
constexpr int kWaitMs = 20000;
// How long something that must not happen is given to happen after all.
constexpr int kQuietMs = 1500;
// The thread whose first page links the demo forum's attachments.
constexpr const char *kThread = "985";

enum Aid { kUtf8Star = 1, kGbkName = 2, kNoName = 3, kSlow = 4, kBroken = 5, kSlowsName = 6 };

QString Utf8(const std::string &text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QString AttachmentName(int aid) {
    for (const demo::Attachment &attachment : demo::Attachments())
        if (attachment.aid == aid)
            return Utf8(attachment.fileName);
    return {};
}

QByteArray ReadFile(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

}  // namespace

class DownloadTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void saveWithEnter_data();
    void saveWithEnter();
    void escapeClosesTheFindFieldBeforeTheLines();
    void cancelTheDialog();
    void overwriteIsAsked();
    void cancelAndFailureLeaveNothing();
    void folderGoneBeforeTheEnd();
    void sameNameNeverReplaced();
    void secondDownloadWhileTheDialogIsOpen();
    void keptLinesScrollInAThirdOfTheView();
    void nextStillStepsFromTheThread();
    void closingMidDownloadLeavesNothing();

private:
    bool xdotool(const QStringList &arguments) { return RunXdotool(arguments, kWaitMs); }
    bool keys(const QString &names) { return PressKeys(names, 60, kWaitMs); }
    bool clickAt(QPoint global);
    QVariant evaluate(const QString &script) { return Evaluate(m_window->view(), script, kWaitMs); }
    bool waitForReady(const std::string &address, std::size_t from) {
        return m_ready.waitFor(address, from, kWaitMs);
    }
    // Clicks the attachment's link in the page; `inDialog` runs inside the save dialog's own
    // loop once the dialog is up, and the click returns when the dialog has closed.
    bool clickAttachment(int aid, const std::function<void(QFileDialog &)> &inDialog);
    // Runs `act` once the modal dialog has the focus; closes the dialog when `act` left it open.
    bool answerModal(QDialog &modal, const std::function<void()> &act);
    QStringList downloadFiles() const {
        return QDir(m_folder).entryList(QDir::Files | QDir::Hidden | QDir::System);
    }
    // What the program keeps where transfers wait for the answer and their end, locks aside.
    QStringList stagedFiles() const;
    QList<QWidget *> lines() const;
    // The line whose name label reads `name`; null when there is none.
    QWidget *lineNamed(const QString &name) const;
    static QString statusOf(QWidget *line);
    // The view shows the thread, and the number on screen is its number.
    void checkThreadInView();

    demo::DemoForum m_forum;
    ReadyLog m_ready;
    std::unique_ptr<MainWindow> m_window;
    QString m_folder;
};

bool DownloadTest::clickAt(QPoint global) {
    return xdotool({QStringLiteral("mousemove"), QStringLiteral("--sync"),
                    QString::number(global.x()), QString::number(global.y()),
                    QStringLiteral("click"), QStringLiteral("1")});
}

void DownloadTest::initTestCase() {
    const std::uint16_t port = LocalForumPort();
    if (port == 0)
        QSKIP("the program is built for another forum");
    // Never the reader's own download folder.
    m_folder = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    const QString home = QDir::homePath();
    QVERIFY2(home.contains(QStringLiteral("viewer-keys.")),
             qPrintable(QStringLiteral("HOME is not the test's own: ") + home));
    QVERIFY2(m_folder.startsWith(home), qPrintable(m_folder));
    QVERIFY2(!QFileInfo::exists(m_folder), "the download folder is there before any download");

    QVERIFY2(m_forum.start(port), "the build's forum port is taken");
    m_window = OpenActiveMainWindow(m_ready, kWaitMs);
    QVERIFY(m_window);
    const std::size_t from = m_ready.size();
    m_window->view().Navigate(ThreadUrl(kThread));
    QVERIFY(waitForReady(ThreadUrl(kThread), from));
    QCOMPARE(CurrentThread, kThread);
}

void DownloadTest::cleanupTestCase() {
    m_window.reset();
    m_forum.stop();
}

void DownloadTest::init() {
    // Each case starts with an empty download folder (it may not exist yet) and no line.
    for (const QString &name : downloadFiles())
        QFile::remove(QDir(m_folder).filePath(name));
    if (m_window)
        if (auto *strip = m_window->findChild<DownloadStrip *>())
            strip->DismissFinished();
    VIEWER_TRY_VERIFY_WITH_TIMEOUT(!m_window || lines().isEmpty(), kWaitMs);
}

QStringList DownloadTest::stagedFiles() const {
    QStringList files;
    QDirIterator it(DefaultStagingParent(), QDir::Files | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        if (!file.endsWith(QLatin1String(".lock")))
            files.append(file);
    }
    return files;
}

QList<QWidget *> DownloadTest::lines() const {
    QList<QWidget *> visible;
    for (QWidget *line : m_window->findChildren<QWidget *>(QStringLiteral("下载行")))
        if (line->isVisible())
            visible.append(line);
    return visible;
}

QWidget *DownloadTest::lineNamed(const QString &name) const {
    for (QWidget *line : lines())
        if (auto *label = line->findChild<QLabel *>(QStringLiteral("下载名称")))
            if (label->toolTip() == name)
                return line;
    return nullptr;
}

QString DownloadTest::statusOf(QWidget *line) {
    auto *status = line ? line->findChild<QLabel *>(QStringLiteral("下载状态")) : nullptr;
    return status ? status->text() : QStringLiteral("<no line>");
}

bool DownloadTest::answerModal(QDialog &modal, const std::function<void()> &act) {
    const QPointer<QDialog> guard(&modal);
    // Keys go to the window that has the focus: wait until the window manager gave it.
    if (!viewer::WaitFor([&] { return !guard || guard->isActiveWindow(); }, kWaitMs))
        qWarning("the %s never got the focus", modal.metaObject()->className());
    if (!guard)
        return false;
    act();
    // A box left open would hold this test in its loop for good.
    if (viewer::WaitFor([&] { return !guard || !guard->isVisible(); }, kWaitMs))
        return true;
    qWarning("the %s stayed open", modal.metaObject()->className());
    guard->reject();
    return false;
}

bool DownloadTest::clickAttachment(int aid, const std::function<void(QFileDialog &)> &inDialog) {
    const QVariant at = evaluate(QStringLiteral("(function () {"
                                                "  var a = document.getElementById('aid%1');"
                                                "  a.scrollIntoView({block: 'center'});"
                                                "  var r = a.getBoundingClientRect();"
                                                "  return [r.left + 4, r.top + r.height / 2];"
                                                "})()")
                                     .arg(aid));
    const QVariantList xy = at.toList();
    if (xy.size() != 2) {
        qWarning("no link to attachment %d in the page", aid);
        return false;
    }
    const QPoint point(qRound(xy[0].toDouble()), qRound(xy[1].toDouble()));
    bool answered = false;
    bool closed = true;
    Poller poller([&] {
        auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        if (dialog == nullptr || !dialog->isVisible() || answered)
            return false;
        answered = true;
        closed = answerModal(*dialog, [&] { inDialog(*dialog); });
        return true;
    });
    if (!clickAt(m_window->view().mapToGlobal(point))) {
        qWarning("xdotool did not click");
        return false;
    }
    const bool done =
        viewer::WaitFor([&] { return answered && !QApplication::activeModalWidget(); }, kWaitMs);
    if (!done || !closed)
        qWarning("answered %d, closed %d, modal %s", answered, closed,
                 QApplication::activeModalWidget()
                     ? QApplication::activeModalWidget()->metaObject()->className()
                     : "none");
    return done && closed;
}

void DownloadTest::checkThreadInView() {
    QCOMPARE(m_window->view().page()->url().toString().toStdString(), ThreadUrl(kThread));
    QCOMPARE(CurrentThread, kThread);
}

void DownloadTest::saveWithEnter_data() {
    QTest::addColumn<int>("aid");
    QTest::newRow("utf8_filename_star") << int(kUtf8Star);
    QTest::newRow("gbk_filename") << int(kGbkName);
    QTest::newRow("no_name_address_part") << int(kNoName);
}

void DownloadTest::saveWithEnter() {
    QFETCH(int, aid);
    const QString name = AttachmentName(aid);
    QString offeredFolder;
    QString offeredName;
    QString title;
    QString saveText;
    bool folderMade = false;
    QStringList filesBeforeAnswer;
    QVERIFY(clickAttachment(aid, [&](QFileDialog &dialog) {
        offeredFolder = dialog.directory().absolutePath();
        if (auto *field = dialog.findChild<QLineEdit *>(QStringLiteral("fileNameEdit")))
            offeredName = field->text();
        title = dialog.windowTitle();
        if (auto *buttons = dialog.findChild<QDialogButtonBox *>())
            if (QPushButton *save = buttons->button(QDialogButtonBox::Save))
                saveText = save->text();
        folderMade = QFileInfo(m_folder).isDir();
        // Qt 6.8's engine opens its transfer file in the download folder and moves it to the
        // staging folder once the program has taken the download, some milliseconds later: the
        // folder is looked at once the engine has done so.
        (void)viewer::WaitFor([&] { return !stagedFiles().isEmpty(); }, kWaitMs);
        filesBeforeAnswer = downloadFiles();
        keys(QStringLiteral("Return"));
    }));
    // The folder is there once the dialog is, and nothing is written before the answer.
    QVERIFY(folderMade);
    QVERIFY2(filesBeforeAnswer.isEmpty(), qPrintable(filesBeforeAnswer.join(u' ')));
    QCOMPARE(title, QStringLiteral("保存附件"));
    // Qt's own words in Chinese too, from its translations.
    QVERIFY2(saveText.contains(QStringLiteral("保存")), qPrintable(saveText));
    QCOMPARE(offeredFolder, QDir(m_folder).absolutePath());
    QCOMPARE(offeredName, name);

    const QString path = QDir(m_folder).filePath(name);
    const std::string body = demo::AttachmentBody(aid);
    VIEWER_TRY_VERIFY_WITH_TIMEOUT(downloadFiles() == QStringList{name}, kWaitMs);
    VIEWER_TRY_COMPARE_WITH_TIMEOUT(QFileInfo(path).size(), qint64(body.size()), kWaitMs);
    QVERIFY(ReadFile(path) == QByteArray::fromStdString(body));
    QVERIFY2(stagedFiles().isEmpty(), qPrintable(stagedFiles().join(u' ')));

    // The strip tells where the file went, over the bottom of the view, which keeps its area.
    VIEWER_TRY_COMPARE_WITH_TIMEOUT(lines().size(), 1, kWaitMs);
    auto *status = lines().constFirst()->findChild<QLabel *>(QStringLiteral("下载状态"));
    QVERIFY(status);
    VIEWER_TRY_VERIFY_WITH_TIMEOUT(status->text().contains(QDir::toNativeSeparators(m_folder)),
                                   kWaitMs);
    auto *button = lines().constFirst()->findChild<QPushButton *>(QStringLiteral("下载按钮"));
    QVERIFY(button);
    QCOMPARE(button->text(), QStringLiteral("打开文件夹"));
    auto *strip = m_window->findChild<QWidget *>(QStringLiteral("下载栏"));
    QVERIFY(strip && strip->isVisible());
    const QRect view = m_window->view().geometry();
    QCOMPARE(strip->geometry().bottom(), view.bottom());
    QCOMPARE(strip->geometry().width(), view.width());
    checkThreadInView();

    // Esc takes the finished line away.
    m_window->view().setFocus(Qt::OtherFocusReason);
    QVERIFY(keys(QStringLiteral("Escape")));
    VIEWER_TRY_VERIFY_WITH_TIMEOUT(lines().isEmpty() && !strip->isVisible(), kWaitMs);
    QCOMPARE(m_window->view().geometry(), view);
}

void DownloadTest::escapeClosesTheFindFieldBeforeTheLines() {
    // A finished line under the open find field, the focus in the page: the first Esc closes the
    // field alone, the second takes the line away.
    QVERIFY(clickAttachment(kGbkName, [&](QFileDialog &) { keys(QStringLiteral("Return")); }));
    VIEWER_TRY_COMPARE_WITH_TIMEOUT(lines().size(), 1, kWaitMs);
    auto *button = lines().constFirst()->findChild<QPushButton *>(QStringLiteral("下载按钮"));
    QVERIFY(button);
    VIEWER_TRY_COMPARE_WITH_TIMEOUT(button->text(), QStringLiteral("打开文件夹"), kWaitMs);

    QVERIFY(keys(QStringLiteral("ctrl+f")));
    auto *bar = m_window->findChild<QWidget *>(QStringLiteral("查找栏"));
    QVERIFY(bar);
    VIEWER_TRY_VERIFY_WITH_TIMEOUT(bar->isVisible(), kWaitMs);
    WebView &view = m_window->view();
    view.setFocus(Qt::MouseFocusReason);
    VIEWER_TRY_VERIFY_WITH_TIMEOUT(view.hasFocus() || view.focusProxy()->hasFocus(), kWaitMs);

    QVERIFY(keys(QStringLiteral("Escape")));
    VIEWER_TRY_VERIFY_WITH_TIMEOUT(!bar->isVisible(), kWaitMs);
    QCOMPARE(lines().size(), 1);
    QVERIFY(keys(QStringLiteral("Escape")));
    VIEWER_TRY_VERIFY_WITH_TIMEOUT(lines().isEmpty(), kWaitMs);
    checkThreadInView();
}

void DownloadTest::cancelTheDialog() {
    QVERIFY(clickAttachment(kGbkName, [&](QFileDialog &) { keys(QStringLiteral("Escape")); }));
    // Nothing comes after a while either.
    viewer::WaitQuietly(kQuietMs);
    QVERIFY2(downloadFiles().isEmpty(), qPrintable(downloadFiles().join(u' ')));
    QVERIFY2(stagedFiles().isEmpty(), qPrintable(stagedFiles().join(u' ')));
    QVERIFY(lines().isEmpty());
    checkThreadInView();
}

void DownloadTest::overwriteIsAsked() {
    const QString name = AttachmentName(kUtf8Star);
    const QString path = QDir(m_folder).filePath(name);
    {
        QFile old(path);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("the reader's own file\n");
    }
    // Enter asks; No keeps the file and the dialog; Esc then leaves without saving.
    QString question;
    QVERIFY(clickAttachment(kUtf8Star, [&](QFileDialog &dialog) {
        bool asked = false;
        Poller answer([&] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (box == nullptr || !box->isVisible() || asked)
                return false;
            asked = true;
            question = box->text();
            // Return answers the default, No.
            answerModal(*box, [&] { keys(QStringLiteral("Return")); });
            return true;
        });
        keys(QStringLiteral("Return"));
        (void)viewer::WaitFor([&] { return asked && QApplication::activeModalWidget() == &dialog; },
                              kWaitMs);
        keys(QStringLiteral("Escape"));
    }));
    QVERIFY2(question.contains(name), qPrintable(question));
    viewer::WaitQuietly(kQuietMs);
    QCOMPARE(downloadFiles(), QStringList{name});
    QCOMPARE(ReadFile(path), QByteArray("the reader's own file\n"));

    // Yes replaces it.
    QVERIFY(clickAttachment(kUtf8Star, [&](QFileDialog &) {
        bool asked = false;
        Poller answer([&] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (box == nullptr || !box->isVisible() || asked)
                return false;
            asked = true;
            answerModal(*box, [&] {
                if (QAbstractButton *yes = box->button(QMessageBox::Yes))
                    clickAt(yes->mapToGlobal(yes->rect().center()));
            });
            return true;
        });
        keys(QStringLiteral("Return"));
        (void)viewer::WaitFor([&] { return asked; }, kWaitMs);
    }));
    const std::string body = demo::AttachmentBody(kUtf8Star);
    VIEWER_TRY_VERIFY_WITH_TIMEOUT(ReadFile(path) == QByteArray::fromStdString(body), kWaitMs);
    VIEWER_TRY_COMPARE_WITH_TIMEOUT(downloadFiles(), QStringList{name}, kWaitMs);
    checkThreadInView();
}

void DownloadTest::cancelAndFailureLeaveNothing() {
    // Two at once, each on its line: the slow one is cancelled by its button, the other breaks off.
    QVERIFY(clickAttachment(kSlow, [&](QFileDialog &) { keys(QStringLiteral("Return")); }));
    VIEWER_TRY_COMPARE_WITH_TIMEOUT(lines().size(), 1, kWaitMs);
    QVERIFY(clickAttachment(kBroken, [&](QFileDialog &) { keys(QStringLiteral("Return")); }));
    VIEWER_TRY_COMPARE_WITH_TIMEOUT(lines().size(), 2, kWaitMs);

    // A line that goes is deleted.
    QPointer<QWidget> slow;
    QPointer<QWidget> broken;
    for (QWidget *line : lines()) {
        const QString name = line->findChild<QLabel *>(QStringLiteral("下载名称"))->toolTip();
        (name == AttachmentName(kSlow) ? slow : broken) = line;
    }
    QVERIFY(slow && broken);
    QVERIFY(slow != broken);
    const QPointer<QLabel> brokenStatus = broken->findChild<QLabel *>(QStringLiteral("下载状态"));
    VIEWER_TRY_COMPARE_WITH_TIMEOUT(brokenStatus ? brokenStatus->text() : QStringLiteral("<gone>"),
                                    QStringLiteral("下载失败，未保存"), kWaitMs);
    QVERIFY(!QFileInfo::exists(QDir(m_folder).filePath(AttachmentName(kBroken))));
    QVERIFY(!QFileInfo::exists(
        QDir(m_folder).filePath(AttachmentName(kBroken) + QLatin1String(".download"))));

    // The slow one is still running; its progress is a percentage.
    auto *slowStatus = slow->findChild<QLabel *>(QStringLiteral("下载状态"));
    QVERIFY2(slowStatus->text().endsWith(u'%'), qPrintable(slowStatus->text()));
    // Its bytes wait in the staging folder; the reader's folder gets the file once it is whole.
    QVERIFY2(downloadFiles().isEmpty(), qPrintable(downloadFiles().join(u' ')));
    auto *cancel = slow->findChild<QPushButton *>(QStringLiteral("下载按钮"));
    QCOMPARE(cancel->text(), QStringLiteral("取消"));
    QVERIFY(clickAt(cancel->mapToGlobal(cancel->rect().center())));
    VIEWER_TRY_VERIFY_WITH_TIMEOUT(!slow || !slow->isVisible(), kWaitMs);
    VIEWER_TRY_VERIFY_WITH_TIMEOUT(stagedFiles().isEmpty(), kWaitMs);
    viewer::WaitQuietly(kQuietMs);
    QVERIFY2(downloadFiles().isEmpty(), qPrintable(downloadFiles().join(u' ')));
    QVERIFY2(stagedFiles().isEmpty(), qPrintable(stagedFiles().join(u' ')));
    checkThreadInView();
}

void DownloadTest::folderGoneBeforeTheEnd() {
    // The reader saves into a folder that is gone by the time the transfer ends, as a removed
    // stick is: the line says so and keeps the bytes, and 另存为… saves them elsewhere.
    const QString folder = QDir(m_folder).filePath(QStringLiteral("stick"));
    QVERIFY(QDir().mkpath(folder));
    const QString name = AttachmentName(kSlow);
    QVERIFY(clickAttachment(kSlow, [&](QFileDialog &dialog) {
        if (auto *field = dialog.findChild<QLineEdit *>(QStringLiteral("fileNameEdit")))
            field->setText(QDir(folder).filePath(name));
        keys(QStringLiteral("Return"));
    }));
    VIEWER_TRY_COMPARE_WITH_TIMEOUT(lines().size(), 1, kWaitMs);
    QVERIFY(QDir(folder).removeRecursively());

    const QPointer<QWidget> line = lines().constFirst();
    // The slow attachment takes about 20 s.
    VIEWER_TRY_COMPARE_WITH_TIMEOUT(
        statusOf(line),
        QStringLiteral("未能保存到 %1：文件夹已不存在").arg(QDir::toNativeSeparators(folder)),
        3 * kWaitMs);
    QVERIFY(!QFileInfo::exists(folder));
    QVERIFY2(downloadFiles().isEmpty(), qPrintable(downloadFiles().join(u' ')));
    QCOMPARE(stagedFiles().size(), 1);
    // Esc and time do not take a line with bytes on it away.
    auto *strip = m_window->findChild<DownloadStrip *>();
    QVERIFY(!strip->HasFinishedLines());
    strip->DismissFinished();
    QVERIFY(line && line->isVisible());

    auto *saveAs = line->findChild<QPushButton *>(QStringLiteral("下载另存为"));
    QVERIFY(saveAs && saveAs->isVisible());
    QCOMPARE(saveAs->text(), QStringLiteral("另存为…"));
    QString offeredFolder;
    bool dialogSeen = false;
    Poller answer([&] {
        auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        if (dialog == nullptr || !dialog->isVisible() || dialogSeen)
            return false;
        dialogSeen = true;
        answerModal(*dialog, [&] {
            offeredFolder = dialog->directory().absolutePath();
            keys(QStringLiteral("Return"));
        });
        return true;
    });
    QVERIFY(clickAt(saveAs->mapToGlobal(saveAs->rect().center())));
    VIEWER_TRY_VERIFY_WITH_TIMEOUT(dialogSeen && !QApplication::activeModalWidget(), kWaitMs);
    QCOMPARE(offeredFolder, QDir(m_folder).absolutePath());
    const QString path = QDir(m_folder).filePath(name);
    VIEWER_TRY_VERIFY_WITH_TIMEOUT(
        ReadFile(path) == QByteArray::fromStdString(demo::AttachmentBody(kSlow)), kWaitMs);
    VIEWER_TRY_COMPARE_WITH_TIMEOUT(
        statusOf(line), QStringLiteral("已保存到 %1").arg(QDir::toNativeSeparators(m_folder)),
        kWaitMs);
    QVERIFY2(stagedFiles().isEmpty(), qPrintable(stagedFiles().join(u' ')));
    checkThreadInView();
}

void DownloadTest::sameNameNeverReplaced() {
    // A slow download, then one of the same name while it runs: the dialog offers the next
    // free name. A file of the reader's that appears under the first one's name before it ends
    // stays; the first takes the next free name, and the lines say which.
    const QString name = AttachmentName(kSlow);
    QCOMPARE(AttachmentName(kSlowsName), name);
    QVERIFY(clickAttachment(kSlow, [&](QFileDialog &) { keys(QStringLiteral("Return")); }));
    VIEWER_TRY_COMPARE_WITH_TIMEOUT(lines().size(), 1, kWaitMs);
    QString offeredName;
    QVERIFY(clickAttachment(kSlowsName, [&](QFileDialog &dialog) {
        if (auto *field = dialog.findChild<QLineEdit *>(QStringLiteral("fileNameEdit")))
            offeredName = field->text();
        keys(QStringLiteral("Return"));
    }));
    const QString second = QStringLiteral("大文件 (1).bin");
    QCOMPARE(offeredName, second);
    VIEWER_TRY_VERIFY_WITH_TIMEOUT(ReadFile(QDir(m_folder).filePath(second)) ==
                                       QByteArray::fromStdString(demo::AttachmentBody(kSlowsName)),
                                   kWaitMs);
    VIEWER_TRY_COMPARE_WITH_TIMEOUT(
        statusOf(lineNamed(second)),
        QStringLiteral("已保存到 %1").arg(QDir::toNativeSeparators(m_folder)), kWaitMs);

    const QString readers = QDir(m_folder).filePath(name);
    {
        QFile own(readers);
        QVERIFY(own.open(QIODevice::WriteOnly));
        own.write("the reader's own file\n");
    }
    const QPointer<QWidget> first = lineNamed(name);
    QVERIFY(first);
    const QString third = QStringLiteral("大文件 (2).bin");
    VIEWER_TRY_COMPARE_WITH_TIMEOUT(statusOf(first),
                                    QStringLiteral("已保存到 %1，名为 %2（原名已有文件）")
                                        .arg(QDir::toNativeSeparators(m_folder), third),
                                    3 * kWaitMs);
    QCOMPARE(ReadFile(readers), QByteArray("the reader's own file\n"));
    QVERIFY(ReadFile(QDir(m_folder).filePath(third)) ==
            QByteArray::fromStdString(demo::AttachmentBody(kSlow)));
    QCOMPARE(downloadFiles(), (QStringList{second, third, name}));
    QVERIFY2(stagedFiles().isEmpty(), qPrintable(stagedFiles().join(u' ')));
    checkThreadInView();
}

void DownloadTest::secondDownloadWhileTheDialogIsOpen() {
    // The page's own script starts a second download while the first one's dialog is open: it
    // is refused, and one line counts it; it gets no line of its own.
    const QString refused = QStringLiteral("此页又想下载 1 个文件，已阻止");
    const auto notice = [&]() -> QLabel * {
        for (QWidget *line : m_window->findChildren<QWidget *>(QStringLiteral("提示行")))
            if (line->isVisible())
                return line->findChild<QLabel *>(QStringLiteral("提示"));
        return nullptr;
    };
    QString noticeWhileAsked;
    QVERIFY(clickAttachment(kGbkName, [&](QFileDialog &) {
        evaluate(QStringLiteral("document.getElementById('aid%1').click(); true").arg(kUtf8Star));
        (void)viewer::WaitFor([&] { return notice() != nullptr; }, kWaitMs);
        noticeWhileAsked = notice() ? notice()->text() : QString();
        keys(QStringLiteral("Escape"));
    }));
    QCOMPARE(noticeWhileAsked, refused);
    QCOMPARE(lines().size(), 0);
    // The line stays after the dialog, and neither download wrote anything.
    viewer::WaitQuietly(kQuietMs);
    QVERIFY(notice());
    QCOMPARE(notice()->text(), refused);
    QVERIFY2(downloadFiles().isEmpty(), qPrintable(downloadFiles().join(u' ')));
    QVERIFY2(stagedFiles().isEmpty(), qPrintable(stagedFiles().join(u' ')));
    // It is a finished line: Esc takes it away.
    m_window->view().setFocus(Qt::OtherFocusReason);
    QVERIFY(keys(QStringLiteral("Escape")));
    VIEWER_TRY_VERIFY_WITH_TIMEOUT(notice() == nullptr, kWaitMs);
    checkThreadInView();
}

void DownloadTest::keptLinesScrollInAThirdOfTheView() {
    // Five downloads into folders that are gone before they end: five lines keep their bytes.
    // More than a third of the window's view in all, so the strip scrolls and the page stays.
    constexpr int kLines = 5;
    for (int i = 1; i <= kLines; ++i) {
        // A folder of each download's own, gone before its transfer ends.
        const QString folder = QDir(m_folder).filePath(QStringLiteral("stick%1").arg(i));
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(clickAttachment(kSlow, [&](QFileDialog &dialog) {
            if (auto *field = dialog.findChild<QLineEdit *>(QStringLiteral("fileNameEdit")))
                field->setText(QDir(folder).filePath(QStringLiteral("%1.bin").arg(i)));
            keys(QStringLiteral("Return"));
        }));
        VIEWER_TRY_COMPARE_WITH_TIMEOUT(lines().size(), i, kWaitMs);
        QVERIFY(QDir(folder).removeRecursively());
    }
    const auto allKept = [&] {
        for (QWidget *line : lines())
            if (!statusOf(line).endsWith(QStringLiteral("文件夹已不存在")))
                return false;
        return lines().size() == kLines;
    };
    // The slow attachment takes about 20 s.
    VIEWER_TRY_VERIFY_WITH_TIMEOUT(allKept(), 4 * kWaitMs);
    const QRect view = m_window->view().geometry();
    QVERIFY2(kLines * 30 > view.height() / 3, "the window is too tall for the case");
    auto *strip = m_window->findChild<QWidget *>(QStringLiteral("下载栏"));
    QVERIFY(strip && strip->isVisible());
    const QRect area = strip->geometry();
    qInfo("view %d px high; the strip %d px, from %d to %d", view.height(), area.height(),
          area.top(), area.bottom());
    QVERIFY2(area.height() <= view.height() / 3, qPrintable(QString::number(area.height())));
    QCOMPARE(area.bottom(), view.bottom());
    auto *scroll = strip->findChild<QScrollArea *>();
    QVERIFY(scroll);
    QVERIFY(scroll->verticalScrollBar()->isVisible());
    // The newest line, the last one asked for, shows whole.
    QWidget *newest = lineNamed(QStringLiteral("%1.bin").arg(kLines));
    QVERIFY(newest);
    const QRect shown(newest->mapTo(scroll->viewport(), QPoint()), newest->size());
    QVERIFY2(scroll->viewport()->rect().contains(shown), qPrintable(QStringLiteral("%1,%2 %3x%4")
                                                                        .arg(shown.x())
                                                                        .arg(shown.y())
                                                                        .arg(shown.width())
                                                                        .arg(shown.height())));
    // The reader gives the bytes up, line by line, with the lines' own 关闭.
    for (QWidget *line : lines())
        if (auto *close = line->findChild<QPushButton *>(QStringLiteral("下载关闭")))
            close->click();
    VIEWER_TRY_VERIFY_WITH_TIMEOUT(lines().isEmpty() && !strip->isVisible(), kWaitMs);
    VIEWER_TRY_VERIFY_WITH_TIMEOUT(stagedFiles().isEmpty(), kWaitMs);
    checkThreadInView();
}

void DownloadTest::nextStillStepsFromTheThread() {
    checkThreadInView();
    const std::size_t from = m_ready.size();
    m_window->view().setFocus(Qt::OtherFocusReason);
    QVERIFY(keys(QStringLiteral("alt+Next")));
    QVERIFY(waitForReady(ThreadUrl("986"), from));
    QCOMPARE(CurrentThread, "986");
}

void DownloadTest::closingMidDownloadLeavesNothing() {
    const std::size_t from = m_ready.size();
    m_window->view().Navigate(ThreadUrl(kThread));
    QVERIFY(waitForReady(ThreadUrl(kThread), from));
    QVERIFY(clickAttachment(kSlow, [&](QFileDialog &) { keys(QStringLiteral("Return")); }));
    VIEWER_TRY_COMPARE_WITH_TIMEOUT(lines().size(), 1, kWaitMs);
    QVERIFY(!stagedFiles().isEmpty());

    // The window manager's close, as the reader's click on the frame's button sends it.
    QVERIFY(xdotool({QStringLiteral("key"), QStringLiteral("--window"),
                     QString::number(m_window->winId()), QStringLiteral("alt+F4")}) ||
            m_window->close());
    VIEWER_TRY_VERIFY_WITH_TIMEOUT(m_window->isClosed(), kWaitMs);
    // The program ends here: the window goes at once, whatever the transfer is doing.
    m_window.reset();
    QVERIFY2(downloadFiles().isEmpty(), qPrintable(downloadFiles().join(u' ')));
    // The staging folder went with the window, its lock too.
    QCOMPARE(QDir(DefaultStagingParent())
                 .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             QStringList());
    viewer::WaitQuietly(kQuietMs);
    QVERIFY2(downloadFiles().isEmpty(), qPrintable(downloadFiles().join(u' ')));
    QVERIFY2(stagedFiles().isEmpty(), qPrintable(stagedFiles().join(u' ')));
}

}  // namespace viewer

int main(int argc, char **argv) {
    return viewer::RunApplication(argc, argv, [&] {
        viewer::DownloadTest test;
        return QTest::qExec(&test, argc, argv);
    });
}

#include "download_test.moc"
