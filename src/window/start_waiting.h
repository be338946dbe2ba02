#pragma once

#include <QObject>

namespace viewer {

// The window shown before the start-up's look-up of the newest thread has ended. The look-up goes
// on until the reader acts; then it ends, and its answer no longer opens anything.
class StartWaiting : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    bool IsWaiting() const { return m_waiting; }
    // Whether the reader took the view over while the look-up ran.
    bool ReaderTookOver() const { return m_readerTookOver; }
    void Begin();
    // The look-up has ended by itself.
    void End();
    // The reader acts while the look-up still runs: it ends, and stops the running fetches.
    void TakeOver();

Q_SIGNALS:
    void waitingChanged();

private:
    bool m_waiting = false;
    bool m_readerTookOver = false;
};

}  // namespace viewer
