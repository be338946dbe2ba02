#pragma once

#include <QLockFile>
#include <QString>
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
// a power cut) are removed by the next run that makes its own. QTemporaryDir would name the
// folder itself, so its lock could only come after it, and another run's clean-up could take a
// folder in that moment: the lock is taken first, on a name of our own.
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

}  // namespace viewer
