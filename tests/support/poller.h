#pragma once

#include <QObject>
#include <QTimer>
#include <functional>

namespace viewer {

// Runs `step` every 20 ms until it answers true; it runs inside any nested loop as well, such as
// that of a modal box, which is how a test answers one.
class Poller {
public:
    explicit Poller(std::function<bool()> step) {
        QObject::connect(&m_timer, &QTimer::timeout, &m_timer, [this, step] {
            if (step())
                m_timer.stop();
        });
        m_timer.start(20);
    }

private:
    QTimer m_timer;
};

}  // namespace viewer
