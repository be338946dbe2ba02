// Where a download waits for the reader's answer and its end, and how the finished file reaches
// the place that the reader chose.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QStorageInfo>
#include <QSysInfo>
#include <QTemporaryDir>
#include <atomic>
#include <memory>
#include <string>

#include "files/place_file.h"
#include "files/staging_folder.h"

namespace viewer {
namespace {

bool WriteFile(const QString &path, const QByteArray &bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

QByteArray ReadFile(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

QStringList Entries(const QString &folder) {
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden,
                                  QDir::Name);
}

// A lock file as QLockFile writes it, of a process that has ended on this machine.
bool WriteLockOfEndedRun(const QString &path) {
    // Above any process number that Linux hands out.
    const QByteArray pid = "2147483646";
    return WriteFile(path, pid + "\nthread-viewer\n" + QSysInfo::machineHostName().toUtf8() + "\n");
}

TEST(StagingFolderTest, IsTheRunsOwnAndGoesWithAllInIt) {
    QTemporaryDir parent;
    ASSERT_TRUE(parent.isValid());
    QString path;
    {
        StagingFolder staging(parent.path());
        EXPECT_TRUE(Entries(parent.path()).isEmpty()) << "made before it was asked for";
        path = staging.Path();
        ASSERT_FALSE(path.isEmpty());
        EXPECT_EQ(staging.Path(), path);
        const QFileInfo info(path);
        EXPECT_TRUE(info.isDir());
        EXPECT_EQ(info.absolutePath(), QDir(parent.path()).absolutePath());
        EXPECT_EQ(info.permissions() & (QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup |
                                        QFile::ReadOther | QFile::WriteOther | QFile::ExeOther),
                  QFile::Permissions())
            << "others can look into the reader's downloads";
        EXPECT_EQ(Entries(parent.path()),
                  (QStringList{info.fileName(), info.fileName() + QStringLiteral(".lock")}));
        ASSERT_TRUE(WriteFile(QDir(path).filePath(QStringLiteral("7.download")), "part"));
        ASSERT_TRUE(QDir(path).mkdir(QStringLiteral("sub")));
    }
    EXPECT_FALSE(QFileInfo::exists(path));
    EXPECT_TRUE(Entries(parent.path()).isEmpty())
        << Entries(parent.path()).join(u' ').toStdString();
}

TEST(StagingFolderTest, RemovesWhatEndedRunsLeftAndKeepsWhatLiveRunsUse) {
    QTemporaryDir parent;
    ASSERT_TRUE(parent.isValid());
    const QDir dir(parent.path());
    // A run that crashed with a transfer under way.
    ASSERT_TRUE(dir.mkdir(QStringLiteral("crashed")));
    ASSERT_TRUE(WriteFile(dir.filePath(QStringLiteral("crashed/3.download")), "part"));
    ASSERT_TRUE(WriteLockOfEndedRun(dir.filePath(QStringLiteral("crashed.lock"))));
    // A folder without its lock, and a lock without its folder.
    ASSERT_TRUE(dir.mkdir(QStringLiteral("unlocked")));
    ASSERT_TRUE(WriteLockOfEndedRun(dir.filePath(QStringLiteral("alone.lock"))));
    // A run that is still going, a minute old already.
    StagingFolder live(parent.path());
    const QString livePath = live.Path();
    ASSERT_FALSE(livePath.isEmpty());
    ASSERT_TRUE(WriteFile(QDir(livePath).filePath(QStringLiteral("1.download")), "part"));
    QFile(livePath + QStringLiteral(".lock"))
        .setFileTime(QDateTime::currentDateTime().addSecs(-60), QFileDevice::FileModificationTime);

    StagingFolder next(parent.path());
    const QString nextPath = next.Path();
    ASSERT_FALSE(nextPath.isEmpty());
    const QString liveName = QFileInfo(livePath).fileName();
    const QString nextName = QFileInfo(nextPath).fileName();
    QStringList expected{liveName, liveName + QStringLiteral(".lock"), nextName,
                         nextName + QStringLiteral(".lock")};
    expected.sort();
    EXPECT_EQ(Entries(parent.path()), expected);
    EXPECT_EQ(ReadFile(QDir(livePath).filePath(QStringLiteral("1.download"))), "part");
}

TEST(PlaceFileTest, RenamesOnOneFileSystem) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString from = folder.filePath(QStringLiteral("staged"));
    const QString to = folder.filePath(QStringLiteral("附件 说明.txt"));
    std::atomic<bool> stop{false};

    ASSERT_TRUE(WriteFile(from, "first"));
    EXPECT_EQ(PlaceFile(from, to, stop), PlaceResult::Placed);
    EXPECT_EQ(ReadFile(to), "first");

    // The reader said to replace the file that is there.
    ASSERT_TRUE(WriteFile(from, "second"));
    EXPECT_EQ(PlaceFile(from, to, stop), PlaceResult::Placed);
    EXPECT_EQ(ReadFile(to), "second");
    EXPECT_EQ(Entries(folder.path()), QStringList{QStringLiteral("附件 说明.txt")});
}

TEST(PlaceFileTest, FailsOrStopsWithoutTouchingEitherFile) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString from = folder.filePath(QStringLiteral("staged"));
    const QString to = folder.filePath(QStringLiteral("kept.txt"));
    ASSERT_TRUE(WriteFile(from, "new"));
    ASSERT_TRUE(WriteFile(to, "the reader's own"));

    std::atomic<bool> stop{true};
    EXPECT_EQ(PlaceFile(from, to, stop), PlaceResult::Stopped);
    stop = false;
    // A folder that has gone since the dialog.
    EXPECT_EQ(PlaceFile(from, folder.filePath(QStringLiteral("gone/x.txt")), stop),
              PlaceResult::Failed);
    EXPECT_EQ(ReadFile(from), "new");
    EXPECT_EQ(ReadFile(to), "the reader's own");
    EXPECT_EQ(Entries(folder.path()),
              (QStringList{QStringLiteral("kept.txt"), QStringLiteral("staged")}));
}

TEST(PlaceFileTest, CopiesToAnotherFileSystemAndReplacesOnlyWhenWhole) {
    // The shared-memory file system and the temporary folder's are two on Linux as a rule.
    QTemporaryDir source(QStringLiteral("/dev/shm/viewer-staging-XXXXXX"));
    QTemporaryDir target;
    if (!source.isValid() || !target.isValid())
        GTEST_SKIP() << "no /dev/shm here";
    if (QStorageInfo(source.path()).rootPath() == QStorageInfo(target.path()).rootPath())
        GTEST_SKIP() << "the two folders are on one file system here";

    // More than one block of the copy.
    QByteArray body(3 * 1024 * 1024 + 17, '\0');
    for (qsizetype i = 0; i < body.size(); ++i)
        body[i] = static_cast<char>(i * 7 + i / 4096);
    const QString from = source.filePath(QStringLiteral("staged"));
    const QString to = target.filePath(QStringLiteral("大文件.bin"));
    ASSERT_TRUE(WriteFile(from, body));
    ASSERT_TRUE(WriteFile(to, "the reader's own"));
    std::atomic<bool> stop{false};

    EXPECT_EQ(PlaceFile(from, to, stop), PlaceResult::Placed);
    EXPECT_TRUE(ReadFile(to) == body);
    EXPECT_FALSE(QFileInfo::exists(from));
    EXPECT_EQ(Entries(target.path()), QStringList{QStringLiteral("大文件.bin")});
}

}  // namespace
}  // namespace viewer
