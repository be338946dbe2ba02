// Where a download waits for the reader's answer and its end.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QSysInfo>
#include <QTemporaryDir>
#include <memory>
#include <string>

#include "file_fixture.h"
#include "files/staging_folder.h"

namespace viewer {
namespace {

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

}  // namespace
}  // namespace viewer
