// The real program, started as users start it, against the demo forum on the port it was built
// for: its window module loads while the forum answers, a missing module is reported, a run
// leaves no file behind, and an ordinary user's run keeps the engine's sandbox on.

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>

#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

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

// Points the home and every XDG folder of a run into `home`, its runtime folder to `runtime`.
void SetUserFolders(QProcessEnvironment &env, const QString &home, const QString &runtime) {
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/.cache"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share"));
    env.insert(QStringLiteral("XDG_STATE_HOME"), home + QStringLiteral("/.local/state"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
}

// The user that the sandboxed run takes: nobody when the test runs as root, else the test's own.
struct RunAs {
    uid_t uid = 0;
    gid_t gid = 0;
    QStringList prefix;  // the command that switches to the user, empty when none is needed
};

std::optional<RunAs> OrdinaryUser(QString &why) {
    if (::geteuid() != 0)
        return RunAs{::geteuid(), ::getegid(), {}};
    const QString setpriv = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
    const passwd *nobody = ::getpwnam("nobody");
    if (setpriv.isEmpty() || nobody == nullptr) {
        why = QStringLiteral("running as root needs setpriv (util-linux) and the user nobody");
        return std::nullopt;
    }
    return RunAs{nobody->pw_uid,
                 nobody->pw_gid,
                 {setpriv, QStringLiteral("--reuid=%1").arg(nobody->pw_uid),
                  QStringLiteral("--regid=%1").arg(nobody->pw_gid),
                  QStringLiteral("--clear-groups"), QStringLiteral("--")}};
}

// A process below the program: its command line (arguments joined by spaces), and whether the
// kernel filters its system calls, as the engine's sandbox does to its renderers.
struct EngineProcess {
    QByteArray cmdline;
    bool seccompFiltered = false;
};

std::map<qint64, EngineProcess> Descendants(qint64 root) {
    std::map<qint64, qint64> parents;
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool isPid = false;
        const qint64 pid = entry.toLongLong(&isPid);
        QFile stat(QStringLiteral("/proc/%1/stat").arg(entry));
        if (!isPid || !stat.open(QIODevice::ReadOnly))
            continue;
        // "pid (name) state ppid ...": the name may hold spaces, so read after its last ')'.
        const QByteArray line = stat.readAll();
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 1)
            parents[pid] = fields[1].toLongLong();
    }
    std::map<qint64, EngineProcess> found;
    for (const auto &[pid, parent] : parents) {
        for (qint64 up = parent; up > 1; up = parents.count(up) ? parents[up] : 0) {
            if (up != root)
                continue;
            QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
            QFile status(QStringLiteral("/proc/%1/status").arg(pid));
            if (cmdline.open(QIODevice::ReadOnly) && status.open(QIODevice::ReadOnly))
                found[pid] = {cmdline.readAll().replace('\0', ' '),
                              status.readAll().contains("\nSeccomp:\t2")};
            break;
        }
    }
    return found;
}

// What `uid` made or changed under `folder` at or after `since`, `skip` aside. Stays on the
// folder's file system, as other roots may be mounted below it.
QStringList WrittenBy(const std::filesystem::path &folder, uid_t uid, std::time_t since,
                      const std::filesystem::path &skip) {
    namespace fs = std::filesystem;
    QStringList written;
    struct stat top {};
    if (::lstat(folder.c_str(), &top) != 0)
        return written;
    std::error_code error;
    fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied,
                                        error);
    for (; !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
        struct stat entry {};
        if (::lstat(it->path().c_str(), &entry) != 0)
            continue;
        if (it->path() == skip || entry.st_dev != top.st_dev) {
            it.disable_recursion_pending();
            continue;
        }
        if (entry.st_uid == uid && std::max(entry.st_mtime, entry.st_ctime) >= since)
            written << QString::fromStdString(it->path().string());
    }
    return written;
}

}  // namespace

class ProgramTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void engineLoadsWhileTheForumAnswers();
    void missingWindowModuleIsReported();
    void runWritesOnlyItsStore();
    void ordinaryUserRunsTheEngineSandboxed();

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
    SetUserFolders(env, home, runtime);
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

void ProgramTest::runWritesOnlyItsStore() {
    QProcess viewer;
    viewer.setProcessChannelMode(QProcess::ForwardedChannels);
    QVERIFY(start(viewer, QStringLiteral(VIEWER_PROGRAM)));
    const bool framed = m_forum->waitForRequest("/frame-987.html", 30s);
    viewer.kill();
    viewer.waitForFinished(10000);
    QVERIFY2(framed, "the program did not open the newest thread");

    // The view's store, and nothing else: no settings, no history of the program's own.
    const QStringList store{home() + QStringLiteral("/.local/share/thread-viewer"),
                            home() + QStringLiteral("/.cache/thread-viewer")};
    QStringList elsewhere;
    QDirIterator it(home(), QDir::Files | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        if (!file.startsWith(store[0] + u'/') && !file.startsWith(store[1] + u'/'))
            elsewhere << file;
    }
    QVERIFY2(elsewhere.isEmpty(), qPrintable(elsewhere.join(u'\n')));
    for (const QString &folder : store) {
        QVERIFY2(QFileInfo(folder).isDir(), qPrintable(folder));
        QCOMPARE(QFileInfo(folder).permissions() &
                     (QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::ExeGroup |
                      QFileDevice::ExeOther | QFileDevice::WriteGroup | QFileDevice::WriteOther),
                 QFileDevice::Permissions());
    }
}

void ProgramTest::ordinaryUserRunsTheEngineSandboxed() {
    if (!QFileInfo::exists(QStringLiteral("/proc/self/cmdline")))
        QSKIP("needs /proc to see the engine's processes");
    QString why;
    const std::optional<RunAs> user = OrdinaryUser(why);
    QVERIFY2(user, qPrintable(why));

    // The engine's namespace sandbox needs a user namespace; inside a chroot the kernel refuses
    // one to every process, and the engine then ends instead of running without its sandbox.
    QProcess probe;
    probe.setProcessChannelMode(QProcess::MergedChannels);
    probe.start(
        user->prefix.isEmpty() ? QStringLiteral("unshare") : user->prefix.first(),
        user->prefix.mid(1) + QStringList{QStringLiteral("unshare"), QStringLiteral("--user"),
                                          QStringLiteral("true")});
    const bool namespaces = probe.waitForFinished(10000) &&
                            probe.exitStatus() == QProcess::NormalExit && probe.exitCode() == 0;
    QVERIFY2(namespaces,
             qPrintable(QStringLiteral("an ordinary user cannot make a user namespace here, so the "
                                       "engine's sandbox cannot start (`unshare --user` says: %1). "
                                       "Inside a chroot the kernel always refuses it: enter the "
                                       "root through a mount namespace and pivot_root instead.")
                            .arg(QString::fromLocal8Bit(probe.readAll()).trimmed())));

    // The build may lie where the user cannot read (under /root): the executable and its module
    // go into a folder of the scratch with the layout they have in the build.
    QVERIFY(
        QFile::setPermissions(m_scratch->path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                     QFileDevice::ExeOwner | QFileDevice::ExeGroup |
                                                     QFileDevice::ExeOther));
    const QDir buildBin = QFileInfo(QStringLiteral(VIEWER_PROGRAM)).dir();
    const QDir bin(m_scratch->filePath(QStringLiteral("program/bin")));
    const QString program = bin.filePath(QStringLiteral("thread-viewer"));
    const QString module = QDir::cleanPath(
        bin.filePath(buildBin.relativeFilePath(QStringLiteral(VIEWER_WINDOW_MODULE_FILE))));
    QVERIFY(QDir().mkpath(bin.path()) && QDir().mkpath(QFileInfo(module).path()));
    QVERIFY(QFile::copy(QStringLiteral(VIEWER_PROGRAM), program));
    QVERIFY(QFile::copy(QStringLiteral(VIEWER_WINDOW_MODULE_FILE), module));
    for (QString folder = QFileInfo(module).path(); folder.startsWith(m_scratch->path());
         folder = QFileInfo(folder).path())
        QFile::setPermissions(
            folder, QFile::permissions(folder) | QFileDevice::ReadOther | QFileDevice::ExeOther);

    const QString home = m_scratch->filePath(QStringLiteral("user-home"));
    const QString runtime = home + QStringLiteral("/runtime");
    QVERIFY(QDir().mkpath(runtime));
    for (const QString &folder : {home, runtime}) {
        QVERIFY(::chown(QFile::encodeName(folder).constData(), user->uid, user->gid) == 0);
        QVERIFY(QFile::setPermissions(
            folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    }

    // What a user's session has; no sandbox switch and no engine flags.
    QProcessEnvironment env;
    env.insert(QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin"));
    env.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
    SetUserFolders(env, home, runtime);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));

    // File times may have whole seconds only.
    const std::time_t since = std::time(nullptr) - 1;
    QProcess viewer;
    viewer.setProcessChannelMode(QProcess::ForwardedChannels);
    viewer.setProcessEnvironment(env);
    viewer.setWorkingDirectory(home);
    const QStringList command = user->prefix + QStringList{program};
    viewer.start(command.first(), command.mid(1));
    QVERIFY(viewer.waitForStarted(10000));

    const bool framed = m_forum->waitForRequest("/frame-987.html", 60s);
    // setpriv runs the program in its own process, so the engine's processes are below it.
    const std::map<qint64, EngineProcess> engine = Descendants(viewer.processId());
    // As the system ends a program: a SIGKILL would cut the engine off between making a shared
    // memory file and unlinking it, which no program can help.
    viewer.terminate();
    const bool ended = viewer.waitForFinished(10000);
    if (!ended) {
        viewer.kill();
        viewer.waitForFinished(10000);
    }
    // The engine's processes end soon after their browser process; only then is all written.
    const auto engineEnded = [&] {
        for (const auto &process : engine)
            if (QFileInfo::exists(QStringLiteral("/proc/%1").arg(process.first)))
                return false;
        return true;
    };
    if (!QTest::qWaitFor(engineEnded, 10000))
        for (const auto &process : engine)
            ::kill(static_cast<pid_t>(process.first), SIGKILL);

    QVERIFY2(framed, "the program did not open the newest thread as an ordinary user");
    QVERIFY2(ended && viewer.exitStatus() == QProcess::NormalExit,
             "the program did not end by itself within 10 s of a SIGTERM");
    QByteArray lines;
    bool filtered = false;
    for (const auto &[pid, process] : engine) {
        lines += QByteArray::number(pid) + (process.seccompFiltered ? " [seccomp] " : " ") +
                 process.cmdline + '\n';
        filtered = filtered || process.seccompFiltered;
    }
    QVERIFY2(!lines.contains("--no-sandbox"), lines.constData());
    QVERIFY2(filtered, qPrintable("no process of the engine runs in its sandbox:\n" + lines));

    // The places an ordinary user may write to; the scratch, which holds the home, is the test's.
    QStringList written;
    for (const QString &place : {QDir::tempPath(), QStringLiteral("/tmp"),
                                 QStringLiteral("/var/tmp"), QStringLiteral("/dev/shm")})
        written << WrittenBy(QFile::encodeName(place).toStdString(), user->uid, since,
                             QFile::encodeName(m_scratch->path()).toStdString());
    written.removeDuplicates();
    QVERIFY2(written.isEmpty(), qPrintable(written.join(u'\n')));
}

}  // namespace viewer

QTEST_GUILESS_MAIN(viewer::ProgramTest)

#include "program_test.moc"
