#pragma once

#include <QObject>
#include <QString>
#include <memory>

#include "files/place_file.h"

class QThread;

namespace viewer {

// One finished download on its way to the reader's place for it (PlaceFile), on a thread of its
// own so that a copy to another disk never holds the window. The result comes back as a signal
// on this object's thread, so it reaches nobody once this object is gone.
class FileMove : public QObject {
    Q_OBJECT

public:
    FileMove(QString from, QString to, QObject *parent = nullptr);
    // Stops the move and waits for its thread.
    ~FileMove() override;

    void Start();
    // Asks a copy under way to end at its next block; `finished` then reports Stopped.
    void Stop();

Q_SIGNALS:
    void finished(viewer::PlaceResult result);

private:
    struct Shared;
    std::shared_ptr<Shared> m_shared;
    QThread *m_thread = nullptr;
};

}  // namespace viewer
