#pragma once

#include <QDeadlineTimer>
#include <QObject>
#include <QString>
#include <memory>

#include "files/place_file.h"

namespace viewer {

// One finished download on its way to the reader's place for it (PlaceFile), on a thread of its
// own so that a copy to another disk never holds the window. The result comes back as a signal
// on this object's thread, so it reaches nobody once this object is gone.
class FileMove : public QObject {
    Q_OBJECT

public:
    explicit FileMove(PlaceRequest request, QObject *parent = nullptr);
    // Stops the move and waits for it, but never longer than kStopWaitMs after the first Stop():
    // a copy that a slow disk holds longer is left to end by itself, on its own thread, which
    // removes its temporary file then. Nothing here touches the target's disk.
    ~FileMove() override;

    void Start();
    // Asks a copy under way to end at its next block; `finished` then reports Stopped.
    void Stop();

    static constexpr int kStopWaitMs = 1500;

Q_SIGNALS:
    void finished(const viewer::Placement &placement);

private:
    struct Shared;
    // Shared with the thread, which holds it until it ends: a thread that outlives this object
    // leaves nothing behind that an event loop would have to delete.
    std::shared_ptr<Shared> m_shared;
    bool m_started = false;
    QDeadlineTimer m_stopDeadline;
    bool m_stopped = false;
};

}  // namespace viewer
