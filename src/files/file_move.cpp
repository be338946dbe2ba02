#include "files/file_move.h"

#include <QMetaObject>
#include <QMutex>
#include <QMutexLocker>
#include <QWaitCondition>
#include <atomic>
#include <thread>

namespace viewer {

// What the thread reads and writes; it lives as long as the longer of this object and the thread.
struct FileMove::Shared {
    PlaceRequest request;
    std::atomic<bool> stop{false};
    QMutex mutex;
    QWaitCondition ended;
    // The rest under the mutex, which the thread takes only to tell its end, never over a disk.
    bool done = false;
    // Told the result while it is there; only its destructor clears it, under the mutex.
    FileMove *owner = nullptr;
};

FileMove::FileMove(PlaceRequest request, QObject *parent)
    : QObject(parent), m_shared(std::make_shared<Shared>()) {
    m_shared->request = std::move(request);
    m_shared->owner = this;
}

FileMove::~FileMove() {
    Stop();
    QMutexLocker lock(&m_shared->mutex);
    m_shared->owner = nullptr;
    if (!m_started)
        return;
    while (!m_shared->done) {
        if (!m_shared->ended.wait(&m_shared->mutex, m_stopDeadline))
            break;
    }
    // A copy that a disk holds longer is left to it: an unlink there would hang here as the
    // copy does, so the copy's own thread removes its temporary file once the disk answers.
}

void FileMove::Start() {
    if (m_started)
        return;
    m_started = true;
    std::thread([shared = m_shared] {
        const Placement placement = PlaceFile(shared->request, shared->stop);
        const QMutexLocker lock(&shared->mutex);
        shared->done = true;
        shared->ended.wakeAll();
        // Queued to the owner's thread while the owner cannot go; a call still queued when it
        // goes is dropped with it.
        if (shared->owner != nullptr) {
            FileMove *owner = shared->owner;
            QMetaObject::invokeMethod(
                owner, [owner, placement] { Q_EMIT owner->finished(placement); },
                Qt::QueuedConnection);
        }
    }).detach();
}

void FileMove::Stop() {
    m_shared->stop = true;
    if (!m_stopped) {
        m_stopped = true;
        m_stopDeadline = QDeadlineTimer(kStopWaitMs);
    }
}

}  // namespace viewer
