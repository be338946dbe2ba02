#pragma once

#include <QLockFile>
#include <QString>
#include <atomic>
#include <memory>

namespace viewer {

// A folder of this run's own where downloads are written until the reader has said where they
// go: under the user's cache folder (on the same file system as the home folder for nearly every
// user, so that the finished file is only renamed into place), readable by the user alone. The
// engine starts a transfer before it lets the program ask, so the bytes have to go somewhere that
// the reader does not look.
//
// The folder goes, with all that is in it, when this object does. A lock file beside it tells
// other runs that it is in use; the folders of runs that ended without removing theirs (a crash,
// a power cut) are removed by the next run that makes its own.
class StagingFolder {
public:
    // `parent` is the folder that holds the staging folders; "" for the user's cache folder.
    explicit StagingFolder(QString parent = {});
    ~StagingFolder();
    StagingFolder(const StagingFolder &) = delete;
    StagingFolder &operator=(const StagingFolder &) = delete;

    // The folder, made at the first call; "" when it cannot be made.
    QString Path();

private:
    QString m_parent;
    QString m_path;
    std::unique_ptr<QLockFile> m_lock;
};

// The folder that holds the staging folders of every run: "downloads" in the user's cache folder.
QString DefaultStagingParent();

enum class PlaceResult { Placed, Failed, Stopped };

// Moves the file `from` to `to`, replacing a file that is there. A rename when both are on one
// file system; otherwise a copy into a new file beside `to` that replaces it only once complete,
// after which `from` is removed. `stop` is looked at between blocks of the copy: a stopped or
// failed copy leaves `to` as it was and no part of the copy behind. Blocks: run it off the GUI
// thread.
PlaceResult PlaceFile(const QString &from, const QString &to, const std::atomic<bool> &stop);

}  // namespace viewer
