#include "files/place_file.h"

#include <QFile>
#include <QSaveFile>
#include <filesystem>
#include <system_error>

namespace viewer {

namespace {

// Blocks of a copy between two looks at the stop flag.
constexpr qint64 kCopyBlock = 1 << 20;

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
