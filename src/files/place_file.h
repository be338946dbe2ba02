#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <atomic>
#include <functional>
#include <optional>
#include <system_error>

namespace viewer {

enum class PlaceResult { Placed, Failed, Stopped };

// Why a file could not be placed, as far as the reader can do something about it.
enum class PlaceFailure { None, FolderGone, DiskFull, NoPermission, Other };

// A file as it was when the reader agreed to replace it: only that file is replaced.
struct FileStamp {
    qint64 size = 0;
    QDateTime modified;

    // The file at `path` now; nothing when there is none.
    static std::optional<FileStamp> Of(const QString &path);
    bool operator==(const FileStamp &other) const = default;
};

struct PlaceRequest {
    // The finished download, in the staging folder.
    QString from;
    // Where the reader chose to save it.
    QString to;
    // The file at `to` that the reader agreed to replace, when there was one.
    std::optional<FileStamp> replaces;
    // Names that other downloads of this run will take; a free name is never one of them.
    QStringList reserved;
};

struct Placement {
    PlaceResult result = PlaceResult::Failed;
    PlaceFailure failure = PlaceFailure::None;
    // Where the file went: `to`, or the free name it got instead.
    QString path;
};

// Moves the finished download to the reader's place for it. A file found at `to` is replaced
// only when it is the one the reader agreed to replace; any other (one that appeared after the
// answer) stays, and the download takes the next free name beside it ("name (1).ext").
//
// A rename when both are on one file system. When the rename cannot cross file systems, a copy
// into a temporary file of a name of its own in the target folder, renamed into place once whole;
// `from` is removed after that. `stop` is looked at between blocks of the copy. Whatever the
// outcome short of Placed, `from` stays as it was, a file at `to` too, and no part of the copy is
// left: the call removes it itself before it returns, however long the disk holds it.
// `tempFile` is told the copy's temporary file when it is made and "" once it is done with.
// Blocks: run it off the GUI thread.
Placement PlaceFile(const PlaceRequest &request, const std::atomic<bool> &stop,
                    const std::function<void(const QString &)> &tempFile = {});

// The reader's reason for a failed rename or copy into `folder`.
PlaceFailure FailureOf(const std::error_code &error, const QString &folder);

}  // namespace viewer
