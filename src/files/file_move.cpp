#include "files/file_move.h"

#include <QFile>
#include <QMutex>
#include <QThread>
#include <atomic>

namespace viewer {

// What the thread reads and writes; it lives as long as the longer of this object and the thread.
struct FileMove::Shared {
    PlaceRequest request;
    std::atomic<bool> stop{false};
    Placement placement;
    QMutex mutex;
    // The copy's temporary file while there is one.
    QString tempFile;
};

FileMove::FileMove(PlaceRequest request, QObject *parent)
    : QObject(parent), m_shared(std::make_shared<Shared>()) {
    m_shared->request = std::move(request);
}

FileMove::~FileMove() {
    if (!m_thread)
        return;
    Stop();
    if (m_thread->wait(m_stopDeadline)) {
        delete m_thread;
        return;
    }
    // The thread deletes itself when it ends, if anything is left to run its deletion.
    QMutexLocker lock(&m_shared->mutex);
    if (!m_shared->tempFile.isEmpty())
        QFile::remove(m_shared->tempFile);
}

void FileMove::Start() {
    if (m_started)
        return;
    m_started = true;
    const std::shared_ptr<Shared> shared = m_shared;
    m_thread = QThread::create([shared] {
        shared->placement =
            PlaceFile(shared->request, shared->stop, [&shared](const QString &temp) {
                QMutexLocker lock(&shared->mutex);
                shared->tempFile = temp;
            });
    });
    connect(m_thread, &QThread::finished, m_thread, &QObject::deleteLater);
    // Queued to this object's thread; dropped with this object.
    connect(m_thread, &QThread::finished, this, [this] { Q_EMIT finished(m_shared->placement); });
    m_thread->start();
}

void FileMove::Stop() {
    m_shared->stop = true;
    if (!m_stopped) {
        m_stopped = true;
        m_stopDeadline = QDeadlineTimer(kStopWaitMs);
    }
}

}  // namespace viewer
