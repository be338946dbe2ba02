#include "window/start_waiting.h"

#include "http/page_fetcher.h"

namespace viewer {

void StartWaiting::Begin() {
    m_waiting = true;
    Q_EMIT waitingChanged();
}

void StartWaiting::End() {
    m_waiting = false;
    Q_EMIT waitingChanged();
}

void StartWaiting::TakeOver() {
    if (!m_waiting)
        return;
    m_waiting = false;
    m_readerTookOver = true;
    Q_EMIT waitingChanged();
    // Only the look-up runs now: what the reader asked for starts after this.
    StopRunningFetches();
}

}  // namespace viewer
