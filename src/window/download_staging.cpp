#include "window/download_staging.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSaveFile>
#include <QStandardPaths>
#include <filesystem>
#include <system_error>

namespace viewer {

namespace {

QString LockFileOf(const QDir &parent, const QString &name) {
    return parent.filePath(name + QStringLiteral(".lock"));
}

// Blocks of a copy between two looks at the stop flag.
constexpr qint64 kCopyBlock = 1 << 20;

// Removes the staging folders whose lock no live run holds, and locks without a folder.
void RemoveLeftovers(const QDir &parent) {
    QStringList names = parent.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden);
    for (const QString &lock :
         parent.entryList({QStringLiteral("*.lock")}, QDir::Files | QDir::Hidden)) {
        const QString name = QFileInfo(lock).completeBaseName();
        if (!names.contains(name))
            names.append(name);
    }
    for (const QString &name : names) {
        QLockFile lock(LockFileOf(parent, name));
        // Only an owner that is gone makes a lock stale, however old it is: a run may last days.
        lock.setStaleLockTime(0);
        if (!lock.tryLock(0))
            continue;
        QDir(parent.filePath(name)).removeRecursively();
    }
}

std::filesystem::path FileSystemPath(const QString &path) {
    return std::filesystem::path(path.toStdU16String());
}

PlaceResult CopyInPlace(const QString &from, const QString &to, const std::atomic<bool> &stop) {
    QFile source(from);
    // Written beside `to` and renamed over it once whole; dropped if not committed.
    QSaveFile target(to);
    if (!source.open(QIODevice::ReadOnly) || !target.open(QIODevice::WriteOnly))
        return PlaceResult::Failed;
    QByteArray block;
    while (!source.atEnd()) {
        if (stop.load())
            return PlaceResult::Stopped;
        block = source.read(kCopyBlock);
        if (block.isEmpty() || target.write(block) != block.size())
            return PlaceResult::Failed;
    }
    if (stop.load())
        return PlaceResult::Stopped;
    if (!target.commit())
        return PlaceResult::Failed;
    source.close();
    QFile::remove(from);
    return PlaceResult::Placed;
}

}  // namespace

QString DefaultStagingParent() {
    QString cache = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
    if (cache.isEmpty())
        cache = QDir::tempPath();
    return QDir(cache).filePath(QStringLiteral("downloads"));
}

StagingFolder::StagingFolder(QString parent)
    : m_parent(parent.isEmpty() ? DefaultStagingParent() : std::move(parent)) {}

StagingFolder::~StagingFolder() {
    if (m_path.isEmpty())
        return;
    QDir(m_path).removeRecursively();
    // The lock goes last: without it, a folder would be any run's to remove.
    m_lock.reset();
}

QString StagingFolder::Path() {
    if (!m_path.isEmpty())
        return m_path;
    QDir parent(m_parent);
    if (!parent.mkpath(QStringLiteral(".")))
        return {};
    RemoveLeftovers(parent);
    for (int attempt = 0; attempt < 8; ++attempt) {
        const QString name = QString::number(QRandomGenerator::global()->generate64(), 36);
        // The lock comes before the folder, so a folder without a live lock is a leftover.
        auto lock = std::make_unique<QLockFile>(LockFileOf(parent, name));
        lock->setStaleLockTime(0);
        if (!lock->tryLock(0))
            continue;
        if (!parent.mkdir(name, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner))
            continue;
        m_lock = std::move(lock);
        m_path = parent.filePath(name);
        return m_path;
    }
    return {};
}

PlaceResult PlaceFile(const QString &from, const QString &to, const std::atomic<bool> &stop) {
    if (stop.load())
        return PlaceResult::Stopped;
    std::error_code error;
    // Replaces `to` at once where the file system can, which is the usual case.
    std::filesystem::rename(FileSystemPath(from), FileSystemPath(to), error);
    if (!error)
        return PlaceResult::Placed;
    return CopyInPlace(from, to, stop);
}

}  // namespace viewer
