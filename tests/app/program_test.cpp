// The real program, started as users start it, against the demo forum on the port it was built
// for: its window module loads while the forum answers, a missing module is reported, and a run
// leaves no file behind.

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <chrono>
#include <cstdint>
#include <memory>

#include "demo_forum.h"

using namespace std::chrono_literals;

namespace viewer {

namespace {

constexpr const char *kListTarget = "/forum.php?mod=guide&view=new";
constexpr const char *kThreadTarget = "/thread-987-1-1.html";

// Whether the process has a library whose file name contains `name` mapped.
bool HasLoaded(qint64 pid, const QByteArray &name) {
    QFile maps(QStringLiteral("/proc/%1/maps").arg(pid));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains(name);
}

}  // namespace

class ProgramTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void engineLoadsWhileTheForumAnswers();
    void missingWindowModuleIsReported();
    void runLeavesNoFiles();

private:
    // Starts `program` with a home and a runtime folder of its own in the scratch folder.
    bool start(QProcess &viewer, const QString &program);
    QString home() const { return m_scratch->filePath(QStringLiteral("home")); }

    std::unique_ptr<demo::DemoForum> m_forum;
    std::unique_ptr<QTemporaryDir> m_scratch;
};

void ProgramTest::init() {
    // The real program asks the forum it was built for: a demo forum on this machine's port.
    const QUrl base(QStringLiteral(VIEWER_FORUM_BASE_URL));
    if (base.scheme() != u"http" || base.host() != u"127.0.0.1" || base.path() != u"/" ||
        base.port() <= 0)
        QSKIP("the program is built for another forum");
    m_forum = std::make_unique<demo::DemoForum>();
    if (!m_forum->start(static_cast<std::uint16_t>(base.port())))
        QSKIP("the forum's port is taken");
    m_scratch = std::make_unique<QTemporaryDir>();
    QVERIFY(m_scratch->isValid());
}

void ProgramTest::cleanup() {
    if (m_forum)
        m_forum->stop();
    m_forum.reset();
    m_scratch.reset();
}

bool ProgramTest::start(QProcess &viewer, const QString &program) {
    const QString home = this->home();
    const QString runtime = m_scratch->filePath(QStringLiteral("runtime"));
    QDir().mkpath(home);
    QDir().mkpath(runtime);
    QFile::setPermissions(runtime,
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/.cache"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share"));
    env.insert(QStringLiteral("XDG_STATE_HOME"), home + QStringLiteral("/.local/state"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    // The program keeps the shader caches off the disk by itself.
    env.remove(QStringLiteral("QT_DISABLE_SHADER_DISK_CACHE"));
    env.remove(QStringLiteral("MESA_SHADER_CACHE_DISABLE"));
    viewer.setProcessEnvironment(env);
    viewer.start(program, {});
    return viewer.waitForStarted(10000);
}

void ProgramTest::engineLoadsWhileTheForumAnswers() {
    if (!QFileInfo::exists(QStringLiteral("/proc/self/maps")))
        QSKIP("needs /proc to see what a process has loaded");
    m_forum->holdNewestList(true);
    QProcess viewer;
    viewer.setProcessChannelMode(QProcess::ForwardedChannels);
    QVERIFY(start(viewer, QStringLiteral(VIEWER_PROGRAM)));

    const bool asked = m_forum->waitForRequest(kListTarget, 30s);
    // While the list is held, the program loads its window and with it the web engine.
    const bool engineWhileHeld =
        asked && QTest::qWaitFor(
                     [&] { return HasLoaded(viewer.processId(), "libQt6WebEngineCore"); }, 10000);
    const bool windowWhileHeld = HasLoaded(viewer.processId(), "thread-viewer-window");
    const bool threadWhileHeld = m_forum->waitForRequest(kThreadTarget, 0ms);
    m_forum->holdNewestList(false);
    const bool threadAsked = m_forum->waitForRequest(kThreadTarget, 30s);
    viewer.kill();
    viewer.waitForFinished(10000);

    QVERIFY2(asked, "the program never asked for the newest list");
    QVERIFY2(engineWhileHeld, "the web engine was not loaded while the forum held the list back");
    QVERIFY(windowWhileHeld);
    QVERIFY2(!threadWhileHeld, "a thread was asked for before the list was answered");
    QVERIFY2(threadAsked, "the program did not open the newest thread once the list came");
}

void ProgramTest::missingWindowModuleIsReported() {
    // The executable alone, without the module beside it.
    const QString program = m_scratch->filePath(QStringLiteral("thread-viewer"));
    QVERIFY(QFile::copy(QStringLiteral(VIEWER_PROGRAM), program));
    QProcess viewer;
    viewer.setProcessChannelMode(QProcess::SeparateChannels);
    QVERIFY(start(viewer, program));

    QByteArray errors;
    const bool reported = QTest::qWaitFor(
        [&] {
            viewer.waitForReadyRead(50);
            errors += viewer.readAllStandardError();
            return errors.contains("cannot make the window");
        },
        30000);
    // It says so and waits for the user in its message box, or has ended with a failure; it
    // does not crash.
    const bool sound = viewer.state() == QProcess::Running ||
                       (viewer.exitStatus() == QProcess::NormalExit && viewer.exitCode() != 0);
    viewer.kill();
    viewer.waitForFinished(10000);

    QVERIFY2(reported, errors.constData());
    QVERIFY2(errors.contains("thread-viewer-window"), errors.constData());
    QVERIFY2(sound, "the program crashed");
    QVERIFY2(m_forum->waitForRequest(kListTarget, 0ms), "the newest list was never asked for");
}

void ProgramTest::runLeavesNoFiles() {
    QProcess viewer;
    viewer.setProcessChannelMode(QProcess::ForwardedChannels);
    QVERIFY(start(viewer, QStringLiteral(VIEWER_PROGRAM)));
    const bool framed = m_forum->waitForRequest("/frame-987.html", 30s);
    viewer.kill();
    viewer.waitForFinished(10000);
    QVERIFY2(framed, "the program did not open the newest thread");

    QStringList written;
    QDirIterator it(home(), QDir::Files | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        written << it.next();
    QVERIFY2(written.isEmpty(), qPrintable(written.join(u'\n')));
}

}  // namespace viewer

QTEST_GUILESS_MAIN(viewer::ProgramTest)

#include "program_test.moc"
