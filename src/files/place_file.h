#pragma once

#include <QString>
#include <atomic>

namespace viewer {

enum class PlaceResult { Placed, Failed, Stopped };

// Moves the file `from` to `to`, replacing a file that is there. A rename when both are on one
// file system; otherwise a copy into a new file beside `to` that replaces it only once complete,
// after which `from` is removed. `stop` is looked at between blocks of the copy: a stopped or
// failed copy leaves `to` as it was and no part of the copy behind. Blocks: run it off the GUI
// thread.
PlaceResult PlaceFile(const QString &from, const QString &to, const std::atomic<bool> &stop);

}  // namespace viewer
