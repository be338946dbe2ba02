#include "files/file_move.h"

#include <QThread>
#include <atomic>

namespace viewer {

// What the thread reads and writes; it outlives neither this object nor the thread.
struct FileMove::Shared {
    QString from;
    QString to;
    std::atomic<bool> stop{false};
    PlaceResult result = PlaceResult::Failed;
};

FileMove::FileMove(QString from, QString to, QObject *parent)
    : QObject(parent), m_shared(std::make_shared<Shared>()) {
    m_shared->from = std::move(from);
    m_shared->to = std::move(to);
}

FileMove::~FileMove() {
    if (m_thread == nullptr)
        return;
    Stop();
    m_thread->wait();
    delete m_thread;
}

void FileMove::Start() {
    if (m_thread != nullptr)
        return;
    const std::shared_ptr<Shared> shared = m_shared;
    m_thread = QThread::create(
        [shared] { shared->result = PlaceFile(shared->from, shared->to, shared->stop); });
    // Queued to this object's thread; dropped with this object.
    connect(m_thread, &QThread::finished, this, [this] { Q_EMIT finished(m_shared->result); });
    m_thread->start();
}

void FileMove::Stop() {
    m_shared->stop = true;
}

}  // namespace viewer
