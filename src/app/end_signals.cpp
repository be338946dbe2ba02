/*
 * Turns SIGTERM, SIGINT and SIGHUP into a quit of the Qt event loop through a socket pair: the
 * handler only writes one byte, and a read notifier parented to the application reads it on the
 * GUI thread and quits. A second call returns early; off Unix nothing happens.
 */
#include "app/end_signals.h"

#include <QtGlobal>

#ifdef Q_OS_UNIX
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QSocketNotifier>
#include <csignal>
#endif

namespace viewer {

#ifdef Q_OS_UNIX

namespace {

// The handler only writes a byte; the event loop reads it and quits.
int g_signalPipe[2] = {-1, -1};

extern "C" void NoteEndSignal(int) {
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(g_signalPipe[1], &byte, 1);
}

}  // namespace

void QuitOnEndSignals() {
    // An existing pair, or a failed socketpair, leaves the signals at their defaults.
    if (g_signalPipe[0] >= 0 || ::socketpair(AF_UNIX, SOCK_STREAM, 0, g_signalPipe) != 0)
        return;
    auto *notifier =
        new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [notifier] {
        char byte = 0;
        [[maybe_unused]] const ssize_t read = ::read(g_signalPipe[0], &byte, 1);
        // Disabled after the first byte, so later signals bring no further quits.
        notifier->setEnabled(false);
        QCoreApplication::quit();
    });
    struct sigaction action {};
    action.sa_handler = NoteEndSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal : {SIGTERM, SIGINT, SIGHUP})
        ::sigaction(signal, &action, nullptr);
}

#else

void QuitOnEndSignals() {}

#endif

}  // namespace viewer
