#pragma once

// Waits that run the event loop the way the program does.
//
// QTest::qWaitFor, qWait and the QTRY_ macros process the pending events and then sleep 10 ms,
// round after round. In a process that embeds the web engine its browser side runs on this very
// thread, fed by posted tasks: each sleep holds up every step of a load, and on Qt 6.4 a page that
// the running program shows in 100-200 ms takes 4-5 s under those waits. These waits block in the
// event loop instead, so they wake as soon as anything arrives, and check their condition on every
// wake and at least every 10 ms.

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEvent>
#include <QEventLoop>
#include <QTest>
#include <QTimer>
#include <chrono>
#include <functional>

namespace viewer {

// Runs events until `done` answers true or `timeout` has passed; answers `done`'s last word.
template <typename Predicate>
[[nodiscard]] bool WaitFor(Predicate done, std::chrono::milliseconds timeout) {
    if (done())
        return true;
    QDeadlineTimer deadline(timeout);
    // Wakes the loop when nothing else does, so that a condition that changes without an event
    // (another thread, a child process) is seen in time.
    QTimer wake;
    wake.start(10);
    while (!deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        // deleteLater() outside a loop of its own, as QTest's waits do it.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        if (done())
            return true;
    }
    return done();
}

template <typename Predicate>
[[nodiscard]] bool WaitFor(Predicate done, int timeoutMs) {
    return WaitFor(std::move(done), std::chrono::milliseconds(timeoutMs));
}

// Runs events for `ms`: for what a test shows does not happen within a time.
inline void WaitQuietly(int ms) {
    (void)WaitFor([] { return false; }, std::chrono::milliseconds(ms));
}

}  // namespace viewer

// The QTRY_ macros on these waits: the condition is awaited, then checked as QVERIFY/QCOMPARE
// would, so a failure reports the expression and its values.
#define VIEWER_TRY_VERIFY_WITH_TIMEOUT(expr, timeout)                 \
    do {                                                              \
        (void)::viewer::WaitFor([&] { return bool(expr); }, timeout); \
        QVERIFY(expr);                                                \
    } while (false)

#define VIEWER_TRY_VERIFY(expr) VIEWER_TRY_VERIFY_WITH_TIMEOUT(expr, 5000)

#define VIEWER_TRY_VERIFY2_WITH_TIMEOUT(expr, messageExpression, timeout) \
    do {                                                                  \
        (void)::viewer::WaitFor([&] { return bool(expr); }, timeout);     \
        QVERIFY2(expr, messageExpression);                                \
    } while (false)

#define VIEWER_TRY_VERIFY2(expr, messageExpression) \
    VIEWER_TRY_VERIFY2_WITH_TIMEOUT(expr, messageExpression, 5000)

#define VIEWER_TRY_COMPARE_WITH_TIMEOUT(actual, expected, timeout)                \
    do {                                                                          \
        (void)::viewer::WaitFor([&] { return (actual) == (expected); }, timeout); \
        QCOMPARE(actual, expected);                                               \
    } while (false)

#define VIEWER_TRY_COMPARE(actual, expected) VIEWER_TRY_COMPARE_WITH_TIMEOUT(actual, expected, 5000)
