// How a finished download reaches the place that the reader chose: renamed or copied, never
// over a file that the reader did not agree to replace, never leaving a part behind, and with
// a cause when it cannot be done.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QStorageInfo>
#include <QTemporaryDir>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <thread>

#include "file_fixture.h"
#include "files/file_move.h"
#include "files/place_file.h"

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <csignal>
#endif
#ifdef Q_OS_LINUX
#include <linux/fs.h>
#include <poll.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <condition_variable>
#include <iostream>
#include <mutex>
#include <vector>
#endif

using namespace std::chrono_literals;

namespace viewer {
namespace {

template <typename Done>
bool WaitUntil(Done done, std::chrono::milliseconds bound = 10s) {
    const auto end = std::chrono::steady_clock::now() + bound;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

// A staging folder and a target folder: on one file system (the rename) or on two (the copy:
// /dev/shm and the temporary folder are two on Linux as a rule).
struct Folders {
    explicit Folders(bool acrossFileSystems)
        : staging(acrossFileSystems ? QStringLiteral("/dev/shm/viewer-staging-XXXXXX")
                                    : QDir::tempPath() + QStringLiteral("/viewer-staging-XXXXXX")) {
    }
    // Why the pair cannot serve; "" when it can.
    std::string Unusable(bool acrossFileSystems) const {
        if (!staging.isValid() || !target.isValid())
            return "no folder for the test";
        const bool two =
            QStorageInfo(staging.path()).rootPath() != QStorageInfo(target.path()).rootPath();
        return two == acrossFileSystems ? std::string() : "the file systems are not as needed";
    }
    QString From() const { return staging.filePath(QStringLiteral("staged")); }
    QString To(const char *name) const { return target.filePath(QString::fromUtf8(name)); }

    QTemporaryDir staging;
    QTemporaryDir target;
};

// What is at the target before the download ends, and where it must go.
struct NameCase {
    const char *name;
    // Files of the reader's in the target folder when the reader answers.
    QStringList before;
    // The reader agreed to replace the file at the chosen name.
    bool agreed;
    // Files that appear after the answer (or are written anew, when they were there).
    QStringList after;
    // Names that other downloads of this run will take.
    QStringList reserved;
    // Where the download must end.
    const char *placedAs;
};

void PrintTo(const NameCase &c, std::ostream *out) {
    *out << c.name;
}

class PlaceNameTest : public ::testing::TestWithParam<std::tuple<NameCase, bool>> {};

TEST_P(PlaceNameTest, ReplacesOnlyTheFileTheReaderGaveAway) {
    const auto &[c, across] = GetParam();
    Folders folders(across);
    if (const std::string why = folders.Unusable(across); !why.empty())
        GTEST_SKIP() << why;
    const QByteArray body(200 * 1024 + 3, 'd');
    ASSERT_TRUE(WriteFile(folders.From(), body));
    const QString to = folders.To("报告.txt");
    for (const QString &name : c.before)
        ASSERT_TRUE(WriteFile(folders.target.filePath(name), "the reader's"));
    PlaceRequest request{folders.From(), to, std::nullopt, {}};
    if (c.agreed)
        request.replaces = FileStamp::Of(to);
    for (const QString &name : c.reserved)
        request.reserved.append(folders.target.filePath(name));
    for (const QString &name : c.after)
        ASSERT_TRUE(WriteFile(folders.target.filePath(name), "appeared after the answer"));

    std::atomic<bool> stop{false};
    const Placement placement = PlaceFile(request, stop);
    ASSERT_EQ(placement.result, PlaceResult::Placed);
    EXPECT_EQ(placement.path.toStdString(), folders.To(c.placedAs).toStdString());
    EXPECT_TRUE(ReadFile(folders.To(c.placedAs)) == body);
    EXPECT_FALSE(QFileInfo::exists(folders.From()));
    // Every other file of the reader's is as it was, and nothing else is there.
    QStringList expected = c.before + c.after;
    expected.append(QString::fromUtf8(c.placedAs));
    expected.removeDuplicates();
    expected.sort();
    EXPECT_EQ(Entries(folders.target.path()), expected)
        << Entries(folders.target.path()).join(u' ').toStdString();
    for (const QString &name : expected) {
        if (name == QString::fromUtf8(c.placedAs))
            continue;
        const QByteArray was =
            c.after.contains(name) ? "appeared after the answer" : "the reader's";
        EXPECT_EQ(ReadFile(folders.target.filePath(name)), was) << name.toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Names, PlaceNameTest,
    ::testing::Combine(
        ::testing::Values(
            NameCase{"free", {}, false, {}, {}, "报告.txt"},
            NameCase{"agreed_replace", {QStringLiteral("报告.txt")}, true, {}, {}, "报告.txt"},
            NameCase{"appeared_after_the_answer",
                     {},
                     false,
                     {QStringLiteral("报告.txt")},
                     {},
                     "报告 (1).txt"},
            NameCase{"agreed_file_written_anew",
                     {QStringLiteral("报告.txt")},
                     true,
                     {QStringLiteral("报告.txt")},
                     {},
                     "报告 (1).txt"},
            NameCase{"next_names_taken_on_disk",
                     {QStringLiteral("报告 (1).txt")},
                     false,
                     {QStringLiteral("报告.txt")},
                     {},
                     "报告 (2).txt"},
            NameCase{"next_name_another_download_will_take",
                     {},
                     false,
                     {QStringLiteral("报告.txt")},
                     {QStringLiteral("报告 (1).txt")},
                     "报告 (2).txt"},
            // The first of two downloads of one name to end takes the name.
            NameCase{
                "own_name_also_anothers", {}, false, {}, {QStringLiteral("报告.txt")}, "报告.txt"},
            // No fixed suffix of ours can meet a file of the reader's.
            NameCase{"readers_files_with_part_names",
                     {QStringLiteral("报告.txt.part"), QStringLiteral("报告.txt.download"),
                      QStringLiteral(".报告.txt.tmp"), QStringLiteral("报告.txt.new")},
                     false,
                     {},
                     {},
                     "报告.txt"}),
        ::testing::Bool()),
    [](const ::testing::TestParamInfo<std::tuple<NameCase, bool>> &row) {
        return std::string(std::get<0>(row.param).name) +
               (std::get<1>(row.param) ? "_copy" : "_rename");
    });

TEST(PlaceFileTest, AFailureKeepsTheBytesAndSaysWhy) {
    for (const bool across : {false, true}) {
        SCOPED_TRACE(across ? "copy" : "rename");
        Folders folders(across);
        if (!folders.Unusable(across).empty())
            continue;
        ASSERT_TRUE(WriteFile(folders.From(), "bytes"));
        std::atomic<bool> stop{false};

        // A folder that has gone since the dialog, as a removed stick does.
        const QString gone = folders.target.filePath(QStringLiteral("stick"));
        ASSERT_TRUE(QDir().mkpath(gone));
        const PlaceRequest intoGone{folders.From(), gone + QStringLiteral("/x.txt"), {}, {}};
        ASSERT_TRUE(QDir(gone).removeRecursively());
        const Placement placement = PlaceFile(intoGone, stop);
        EXPECT_EQ(placement.result, PlaceResult::Failed);
        EXPECT_EQ(placement.failure, PlaceFailure::FolderGone);
        EXPECT_EQ(ReadFile(folders.From()), "bytes");

        // A folder that the reader may not write to; root writes to it all the same.
        const QString locked = folders.target.filePath(QStringLiteral("locked"));
        ASSERT_TRUE(QDir().mkpath(locked));
        ASSERT_TRUE(QFile::setPermissions(locked, QFile::ReadOwner | QFile::ExeOwner));
        if (!WriteFile(locked + QStringLiteral("/probe"), "x")) {
            const Placement refused =
                PlaceFile({folders.From(), locked + QStringLiteral("/x.txt"), {}, {}}, stop);
            EXPECT_EQ(refused.result, PlaceResult::Failed);
            EXPECT_EQ(refused.failure, PlaceFailure::NoPermission);
            EXPECT_EQ(ReadFile(folders.From()), "bytes");
        }
        QFile::setPermissions(locked, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        EXPECT_EQ(Entries(folders.staging.path()), QStringList{QStringLiteral("staged")});
    }
}

TEST(PlaceFileTest, FailureCauses) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const struct {
        int error;
        PlaceFailure cause;
    } rows[] = {
        {ENOSPC, PlaceFailure::DiskFull},
#ifdef EDQUOT
        {EDQUOT, PlaceFailure::DiskFull},
#endif
        {EACCES, PlaceFailure::NoPermission}, {EPERM, PlaceFailure::NoPermission},
        {EROFS, PlaceFailure::NoPermission},  {EIO, PlaceFailure::Other},
    };
    for (const auto &row : rows) {
        const std::error_code error(row.error, std::generic_category());
        EXPECT_EQ(FailureOf(error, folder.path()), row.cause) << error.message();
        // Whatever the call said, a folder that is not there is the reader's reason.
        EXPECT_EQ(FailureOf(error, folder.filePath(QStringLiteral("gone"))),
                  PlaceFailure::FolderGone)
            << error.message();
    }
}

TEST(PlaceFileTest, CopiesToAnotherFileSystemInBlocks) {
    Folders folders(true);
    if (const std::string why = folders.Unusable(true); !why.empty())
        GTEST_SKIP() << why;
    // More than one block of the copy.
    QByteArray body(3 * 1024 * 1024 + 17, '\0');
    for (qsizetype i = 0; i < body.size(); ++i)
        body[i] = static_cast<char>(i * 7 + i / 4096);
    const QString to = folders.To("大文件.bin");
    ASSERT_TRUE(WriteFile(folders.From(), body));
    ASSERT_TRUE(WriteFile(to, "the reader's own"));
    std::atomic<bool> stop{false};
    // Two copies to one place have temporary files of their own.
    QStringList temps;
    const auto noteTemp = [&temps](const QString &temp) {
        if (!temp.isEmpty())
            temps.append(temp);
    };

    const Placement placement =
        PlaceFile({folders.From(), to, FileStamp::Of(to), {}}, stop, noteTemp);
    EXPECT_EQ(placement.result, PlaceResult::Placed);
    EXPECT_TRUE(ReadFile(to) == body);
    EXPECT_FALSE(QFileInfo::exists(folders.From()));
    ASSERT_TRUE(WriteFile(folders.From(), "second"));
    EXPECT_EQ(PlaceFile({folders.From(), to, {}, {}}, stop, noteTemp).result, PlaceResult::Placed);
    EXPECT_EQ(ReadFile(folders.To("大文件 (1).bin")), "second");
    EXPECT_EQ(Entries(folders.target.path()),
              (QStringList{QStringLiteral("大文件 (1).bin"), QStringLiteral("大文件.bin")}));
    ASSERT_EQ(temps.size(), 2);
    EXPECT_NE(temps[0], temps[1]);
    for (const QString &temp : temps)
        EXPECT_EQ(QFileInfo(temp).absolutePath(), QDir(folders.target.path()).absolutePath());
}

#ifdef Q_OS_UNIX
// A download whose copy a slow disk holds up: its source is a pipe that the test feeds, so the
// copy reads as slowly as the test likes, or not at all.
class SlowCopyTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A feeder that writes after the copy has ended must not end the test.
        std::signal(SIGPIPE, SIG_IGN);
        if (const std::string why = m_folders.Unusable(true); !why.empty())
            GTEST_SKIP() << why;
        ASSERT_EQ(::mkfifo(QFile::encodeName(m_folders.From()).constData(), 0600), 0);
        ASSERT_TRUE(WriteFile(m_folders.To("大文件.bin"), "the reader's own"));
    }
    void closePipe() {
        if (m_pipe >= 0)
            ::close(m_pipe);
        m_pipe = -1;
    }
    // Opens the pipe once the copy reads it.
    bool openPipe() {
        return WaitUntil([this] {
            m_pipe = ::open(QFile::encodeName(m_folders.From()).constData(), O_WRONLY | O_NONBLOCK);
            return m_pipe >= 0;
        });
    }
    // Writes `bytes` into the pipe as fast as the copy takes them, for 10 s at most.
    bool feed(qsizetype bytes) {
        const QByteArray chunk(4 * 1024, 'p');
        qsizetype sent = 0;
        bool broken = false;
        return WaitUntil([&] {
                   const ssize_t n = ::write(m_pipe, chunk.constData(), chunk.size());
                   if (n > 0)
                       sent += n;
                   broken = n < 0 && errno != EAGAIN;
                   return sent >= bytes || broken;
               }) &&
               !broken;
    }
    // The temporary file of the copy in the target folder.
    bool copyUnderWay() const {
        const bool seen =
            WaitUntil([this] { return Entries(m_folders.target.path()).size() == 2; });
        if (!seen)
            ADD_FAILURE() << "the target folder holds "
                          << Entries(m_folders.target.path()).join(u' ').toStdString();
        return seen;
    }
    QStringList readersFilesOnly() const { return {QStringLiteral("大文件.bin")}; }

    Folders m_folders{true};
    int m_pipe = -1;
};

TEST_F(SlowCopyTest, StopEndsTheCopyAndLeavesNothing) {
    std::atomic<bool> stop{false};
    const PlaceRequest request{m_folders.From(), m_folders.To("大文件.bin"), {}, {}};
    auto copy = std::async(std::launch::async, [&] { return PlaceFile(request, stop).result; });
    // Whatever fails, the copy's read ends before the test waits for it to join.
    const auto unblock = qScopeGuard([this] { closePipe(); });
    ASSERT_TRUE(openPipe());
    ASSERT_TRUE(feed(256 * 1024));
    ASSERT_TRUE(copyUnderWay());
    stop = true;
    // The copy looks at the flag after its next block, which the test still feeds.
    std::atomic<bool> done{false};
    std::thread feeder([&] {
        while (!done && feed(4 * 1024))
            std::this_thread::sleep_for(5ms);
    });
    const bool ended = copy.wait_for(10s) == std::future_status::ready;
    done = true;
    feeder.join();
    closePipe();
    ASSERT_TRUE(ended) << "the copy went on after the stop";
    EXPECT_EQ(copy.get(), PlaceResult::Stopped);
    EXPECT_EQ(Entries(m_folders.target.path()), readersFilesOnly());
    EXPECT_EQ(ReadFile(m_folders.To("大文件.bin")), "the reader's own");
}

TEST_F(SlowCopyTest, AMoveThatCannotStopIsLeftWithoutItsFile) {
    // The copy hangs in a read that never ends, as on a disk that does not answer: the move
    // goes all the same, soon after it was stopped, and the copy takes its file away once the
    // read ends.
    std::atomic<bool> fed{false};
    std::atomic<bool> underWay{false};
    auto gone = std::async(std::launch::async, [&] {
        FileMove move({m_folders.From(), m_folders.To("大文件.bin"), {}, {}});
        move.Start();
        underWay = WaitUntil([&] { return fed.load(); }) && copyUnderWay();
        move.Stop();
    });
    const auto unblock = qScopeGuard([this] { closePipe(); });
    ASSERT_TRUE(openPipe());
    // One block and a part of the next, which the copy then waits for.
    ASSERT_TRUE(feed(100 * 1024));
    fed = true;
    const bool ended = gone.wait_for(10s) == std::future_status::ready;
    // Either way the copy's read ends now, and the copy with it.
    closePipe();
    ASSERT_TRUE(ended) << "the move waited for a copy that could not stop";
    EXPECT_TRUE(underWay);
    EXPECT_TRUE(WaitUntil([this] {
        return Entries(m_folders.target.path()) == readersFilesOnly();
    })) << Entries(m_folders.target.path()).join(u' ').toStdString();
    EXPECT_EQ(ReadFile(m_folders.To("大文件.bin")), "the reader's own");
}
#endif

#ifdef Q_OS_LINUX
// A copy that a disk holds in a write, as a stick or a share that stops answering does: the
// target is an ext4 image of the test's own, mounted in a mount namespace of a child process and
// frozen while the copy writes, so that every write and unlink there waits until it is thawed.
class FrozenDiskMove {
public:
    // Thawed by itself this long after the freeze, so that the test ends whatever the move does.
    static constexpr auto kThawAfter = 10s;

    explicit FrozenDiskMove(QString work) : m_work(std::move(work)) {}
    ~FrozenDiskMove() {
        thaw();
        if (m_thawer.joinable())
            m_thawer.join();
        if (m_pipe >= 0)
            ::close(m_pipe);
        if (m_frozen >= 0)
            ::close(m_frozen);
        if (!m_disk.isEmpty())
            ::umount2(QFile::encodeName(m_disk).constData(), MNT_DETACH);
    }

    // One line for the parent: "skip: why", "fail: why", or how long the move took to go and
    // what the target folder held once the disk answered again.
    std::string Run() {
        if (::unshare(CLONE_NEWNS) != 0 ||
            ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            return "skip: no mount namespace of the test's own";
        const QString image = m_work + QStringLiteral("/disk.img");
        m_disk = m_work + QStringLiteral("/disk");
        const QString staging = m_work + QStringLiteral("/staging");
        if (!QDir().mkpath(m_disk) || !QDir().mkpath(staging) || !WriteFile(image, {}) ||
            !QFile::resize(image, 16 * 1024 * 1024))
            return "fail: no image for the disk";
        if (!Command({"mkfs.ext4", "-q", "-F", image}))
            return "skip: mkfs.ext4 cannot make the disk";
        if (!Command({"mount", "-o", "loop", image, m_disk}))
            return "skip: no loop device for the disk";
        const QString from = staging + QStringLiteral("/staged");
        const QString to = m_disk + QStringLiteral("/大文件.bin");
        if (::mkfifo(QFile::encodeName(from).constData(), 0600) != 0 ||
            !WriteFile(to, "the reader's own"))
            return "fail: no source or no reader's file";

        auto move = std::make_unique<FileMove>(PlaceRequest{from, to, {}, {}});
        move->Start();
        const bool opened = WaitUntil([&] {
            m_pipe = ::open(QFile::encodeName(from).constData(), O_WRONLY | O_NONBLOCK);
            return m_pipe >= 0;
        });
        if (!opened)
            return "fail: the copy never read its source";
        // A first block reaches the disk before it freezes.
        feed(100 * 1024);
        const auto temp = [&] {
            for (const QFileInfo &entry :
                 QDir(m_disk).entryInfoList(QDir::Files | QDir::Hidden, QDir::Name))
                if (entry.fileName().startsWith(u'.'))
                    return entry;
            return QFileInfo();
        };
        if (!WaitUntil([&] { return temp().size() >= 64 * 1024; }))
            return "fail: the copy wrote nothing to the disk";
        m_frozen = ::open(QFile::encodeName(m_disk).constData(), O_RDONLY | O_DIRECTORY);
        if (m_frozen < 0 || ::ioctl(m_frozen, FIFREEZE, 0) != 0)
            return "skip: the disk cannot be frozen";
        m_thawer = std::thread([this] {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_thawed.wait_for(lock, kThawAfter, [this] { return m_thawNow; });
            ::ioctl(m_frozen, FITHAW, 0);
        });
        // The next block meets the frozen disk: the copy waits in its write.
        const bool stuck = WaitUntil(
            [&] {
                feed(16 * 1024);
                return SomeThreadWaitsOnADisk();
            },
            5s);
        if (!stuck)
            return "fail: the copy never waited in a write";

        const auto start = std::chrono::steady_clock::now();
        move->Stop();
        move.reset();
        const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now() - start);
        thaw();
        ::close(m_pipe);
        m_pipe = -1;
        // Once the disk answers, the copy ends at its next look at the stop and removes its file.
        (void)WaitUntil([&] { return Entries(m_disk).size() == 2; });
        return "took " + std::to_string(took.count()) + " ms; left " +
               Entries(m_disk).join(u' ').toStdString();
    }

private:
    // Runs a system tool, its output dropped; true when it succeeded.
    static bool Command(const std::vector<QString> &words) {
        std::vector<QByteArray> bytes;
        for (const QString &word : words)
            bytes.push_back(QFile::encodeName(word));
        std::vector<char *> argv;
        for (QByteArray &word : bytes)
            argv.push_back(word.data());
        argv.push_back(nullptr);
        const pid_t pid = ::fork();
        if (pid == 0) {
            const int null = ::open("/dev/null", O_RDWR);
            ::dup2(null, 1);
            ::dup2(null, 2);
            // The test runs with no environment at all.
            ::setenv("PATH", "/usr/sbin:/usr/bin:/sbin:/bin", 1);
            ::execvp(argv[0], argv.data());
            ::_exit(127);
        }
        int status = 0;
        return pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) &&
               WEXITSTATUS(status) == 0;
    }
    // A thread of this process in uninterruptible sleep: the copy in its write to the frozen disk.
    static bool SomeThreadWaitsOnADisk() {
        for (const QString &task : QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs)) {
            QFile stat(QStringLiteral("/proc/self/task/%1/stat").arg(task));
            if (!stat.open(QIODevice::ReadOnly))
                continue;
            const QByteArray line = stat.readAll();
            const qsizetype end = line.lastIndexOf(')');
            if (end >= 0 && line.mid(end + 2, 1) == "D")
                return true;
        }
        return false;
    }
    void feed(qsizetype bytes) {
        const QByteArray chunk(4 * 1024, 'p');
        for (qsizetype sent = 0; sent < bytes;) {
            const ssize_t n = ::write(m_pipe, chunk.constData(), chunk.size());
            if (n <= 0)
                return;
            sent += n;
        }
    }
    void thaw() {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_thawNow = true;
        m_thawed.notify_all();
    }

    QString m_work;
    QString m_disk;
    int m_pipe = -1;
    int m_frozen = -1;
    std::mutex m_mutex;
    std::condition_variable m_thawed;
    bool m_thawNow = false;
    std::thread m_thawer;
};

TEST(FrozenDiskTest, AMoveStuckInAWriteGoesAtOnce) {
    // The GUI thread ends a move when the window closes: it must never wait on the frozen disk.
    if (::geteuid() != 0)
        GTEST_SKIP() << "freezing a disk needs root";
    std::signal(SIGPIPE, SIG_IGN);
    QTemporaryDir work;
    ASSERT_TRUE(work.isValid());
    int report[2];
    ASSERT_EQ(::pipe(report), 0);
    // A child of its own: a mount namespace is made before any thread starts.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(report[0]);
        std::string line;
        {
            FrozenDiskMove move(work.path());
            line = move.Run();
        }
        (void)!::write(report[1], line.data(), line.size());
        ::_exit(0);
    }
    ::close(report[1]);
    std::string line;
    const auto end = std::chrono::steady_clock::now() + 60s;
    while (std::chrono::steady_clock::now() < end) {
        pollfd in{report[0], POLLIN, 0};
        if (::poll(&in, 1, 100) <= 0)
            continue;
        char buffer[512];
        const ssize_t n = ::read(report[0], buffer, sizeof buffer);
        if (n <= 0)
            break;
        line.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(report[0]);
    if (std::chrono::steady_clock::now() >= end)
        ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (line.rfind("skip: ", 0) == 0)
        GTEST_SKIP() << line.substr(6);
    ASSERT_EQ(line.rfind("took ", 0), 0u) << line;
    std::cout << "  " << line << '\n';
    const int took = std::stoi(line.substr(5));
    // The bounded wait for a copy between blocks, and a margin for a busy machine.
    EXPECT_LT(took, FileMove::kStopWaitMs + 1500) << line;
    // The reader's file and the disk's own folder; the copy's file went once the disk answered.
    EXPECT_NE(line.find("; left lost+found 大文件.bin"), std::string::npos) << line;
}
#endif

}  // namespace
}  // namespace viewer
