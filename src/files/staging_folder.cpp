#include "files/staging_folder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QStandardPaths>

namespace viewer {

namespace {

QString LockFileOf(const QDir &parent, const QString &name) {
    return parent.filePath(name + QStringLiteral(".lock"));
}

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

}  // namespace

QString DefaultStagingParent() {
    QString cache = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    if (cache.isEmpty())
        cache = QDir::tempPath();
    // The folder keeps the program's own name, which its application name no longer is.
    return QDir(cache).filePath(QStringLiteral("翎澜浏览器/downloads"));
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

}  // namespace viewer
