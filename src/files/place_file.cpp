#include "files/place_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QStorageInfo>
#include <QTemporaryFile>
#include <cerrno>
#include <filesystem>

#include "files/download_name.h"

#if defined(__linux__)
#include <fcntl.h>
#include <stdio.h>
#elif defined(_WIN32)
#include <windows.h>
#endif

namespace viewer {

namespace {

// Blocks of a copy between two looks at the stop flag: small enough that a slow disk still lets
// a close stop the copy at once.
constexpr qint64 kCopyBlock = 64 * 1024;
// Times a free name is looked for again when another process took it first.
constexpr int kNameAttempts = 20;

std::filesystem::path FileSystemPath(const QString &path) {
    return std::filesystem::path(path.toStdU16String());
}

// A name is taken by a file, a folder or a link, even a link that leads nowhere.
bool IsTaken(const QString &path) {
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

// A rename that fails with file_exists where `to` is taken, whatever takes it in the meantime.
// The one place that knows the systems: Linux says so in one call, Windows' move does not
// replace unless told to; elsewhere a hard link, which fails on a taken name too.
std::error_code RenameWithoutReplacing(const QString &from, const QString &to) {
#if defined(__linux__) && defined(RENAME_NOREPLACE)
    const QByteArray source = QFile::encodeName(from);
    const QByteArray target = QFile::encodeName(to);
    if (::renameat2(AT_FDCWD, source.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE) ==
        0)
        return {};
    // Some file systems do not take the flag; the link below serves them.
    if (errno != EINVAL && errno != ENOSYS)
        return {errno, std::generic_category()};
#elif defined(_WIN32)
    if (::MoveFileExW(reinterpret_cast<const wchar_t *>(from.utf16()),
                      reinterpret_cast<const wchar_t *>(to.utf16()), 0))
        return {};
    const DWORD code = ::GetLastError();
    if (code == ERROR_ALREADY_EXISTS || code == ERROR_FILE_EXISTS)
        return std::make_error_code(std::errc::file_exists);
    return {static_cast<int>(code), std::system_category()};
#endif
    std::error_code error;
    std::filesystem::create_hard_link(FileSystemPath(from), FileSystemPath(to), error);
    if (!error) {
        std::error_code ignored;
        std::filesystem::remove(FileSystemPath(from), ignored);
        return {};
    }
    if (error == std::errc::file_exists || error == std::errc::cross_device_link ||
        error == std::errc::no_such_file_or_directory)
        return error;
    // A file system without hard links: look, then rename.
    if (IsTaken(to))
        return std::make_error_code(std::errc::file_exists);
    error.clear();
    std::filesystem::rename(FileSystemPath(from), FileSystemPath(to), error);
    return error;
}

// Renames `source`, on the target's file system, to the request's place: over the file that the
// reader agreed to replace, else to the name or, when that is taken, the next free one.
std::error_code RenameIntoPlace(const QString &source, const PlaceRequest &request,
                                QString &placedAt) {
    if (request.replaces && FileStamp::Of(request.to) == request.replaces) {
        std::error_code error;
        std::filesystem::rename(FileSystemPath(source), FileSystemPath(request.to), error);
        if (!error)
            placedAt = request.to;
        return error;
    }
    // The reader's own name is theirs to share with another download of this run; the first
    // to end takes it. A free name is never one that another download will take.
    const auto taken = [&request](const QString &path) {
        return IsTaken(path) || (path != request.to && request.reserved.contains(path));
    };
    std::error_code error = std::make_error_code(std::errc::file_exists);
    for (int attempt = 0; attempt < kNameAttempts && error == std::errc::file_exists; ++attempt) {
        const QString name = FreeFileName(request.to, taken);
        if (name.isEmpty())
            break;
        error = RenameWithoutReplacing(source, name);
        if (!error)
            placedAt = name;
    }
    return error;
}

// Why a file could not be made in `folder`, or could not be written there whole.
PlaceFailure WriteFailureIn(const QString &folder, qint64 bytesLeft) {
    const QFileInfo info(folder);
    if (!info.isDir())
        return PlaceFailure::FolderGone;
    if (!info.isWritable())
        return PlaceFailure::NoPermission;
    const QStorageInfo storage(folder);
    if (storage.isValid() && storage.bytesAvailable() < qMax<qint64>(bytesLeft, 1))
        return PlaceFailure::DiskFull;
    if (storage.isReadOnly())
        return PlaceFailure::NoPermission;
    return PlaceFailure::Other;
}

Placement CopyAcross(const PlaceRequest &request, const std::atomic<bool> &stop,
                     const std::function<void(const QString &)> &tempFile) {
    const QString folder = QFileInfo(request.to).absolutePath();
    QFile source(request.from);
    if (!source.open(QIODevice::ReadOnly))
        return {PlaceResult::Failed, PlaceFailure::Other, {}};
    // A name of its own, so that it never meets a file of the reader's; removed with this
    // object unless it was renamed into place.
    QTemporaryFile copy(QDir(folder).filePath(QStringLiteral(".thread-viewer-XXXXXX")));
    if (!copy.open())
        return {PlaceResult::Failed, WriteFailureIn(folder, source.size()), {}};
    // Asking for the name gives the file one where the system made it without: the copy is the
    // same file on every system, and its owner can remove it by that name.
    const QString copyName = copy.fileName();
    if (tempFile)
        tempFile(copyName);
    const auto forget = qScopeGuard([&tempFile] {
        if (tempFile)
            tempFile({});
    });
    qint64 left = source.size();
    // Until the end of what can be read, not of the size at the start: the file is the one the
    // transfer left, and nothing else writes to it.
    for (;;) {
        if (stop.load())
            return {PlaceResult::Stopped, PlaceFailure::None, {}};
        const QByteArray block = source.read(kCopyBlock);
        if (block.isEmpty()) {
            if (source.error() != QFileDevice::NoError)
                return {PlaceResult::Failed, PlaceFailure::Other, {}};
            break;
        }
        if (copy.write(block) != block.size())
            return {PlaceResult::Failed, WriteFailureIn(folder, left), {}};
        left -= block.size();
    }
    if (!copy.flush())
        return {PlaceResult::Failed, WriteFailureIn(folder, 1), {}};
    copy.close();
    if (stop.load())
        return {PlaceResult::Stopped, PlaceFailure::None, {}};
    // The temporary file is the user's alone; the file is as the download's would be.
    copy.setPermissions(source.permissions());
    QString placedAt;
    const std::error_code error = RenameIntoPlace(copyName, request, placedAt);
    if (error)
        return {PlaceResult::Failed, FailureOf(error, folder), {}};
    copy.setAutoRemove(false);
    source.close();
    QFile::remove(request.from);
    return {PlaceResult::Placed, PlaceFailure::None, placedAt};
}

}  // namespace

std::optional<FileStamp> FileStamp::Of(const QString &path) {
    const QFileInfo info(path);
    if (!info.exists())
        return std::nullopt;
    return FileStamp{info.size(), info.lastModified()};
}

PlaceFailure FailureOf(const std::error_code &error, const QString &folder) {
    if (!QFileInfo(folder).isDir())
        return PlaceFailure::FolderGone;
    if (error == std::errc::no_space_on_device)
        return PlaceFailure::DiskFull;
#ifdef EDQUOT
    if (error == std::error_code(EDQUOT, std::generic_category()))
        return PlaceFailure::DiskFull;
#endif
    if (error == std::errc::permission_denied || error == std::errc::operation_not_permitted ||
        error == std::errc::read_only_file_system)
        return PlaceFailure::NoPermission;
    return PlaceFailure::Other;
}

Placement PlaceFile(const PlaceRequest &request, const std::atomic<bool> &stop,
                    const std::function<void(const QString &)> &tempFile) {
    if (stop.load())
        return {PlaceResult::Stopped, PlaceFailure::None, {}};
    QString placedAt;
    const std::error_code error = RenameIntoPlace(request.from, request, placedAt);
    if (!error)
        return {PlaceResult::Placed, PlaceFailure::None, placedAt};
    // Only another file system is a reason to copy: anything else would fail the copy too.
    if (error == std::errc::cross_device_link)
        return CopyAcross(request, stop, tempFile);
    return {PlaceResult::Failed, FailureOf(error, QFileInfo(request.to).absolutePath()), {}};
}

}  // namespace viewer
