#pragma once

// The program's main window in the test's own process on a real X server, driven by xdotool.
// Every wait is bounded by the `ms` the test passes; the Qt events go on meanwhile.

#include <QApplication>
#include <QObject>
#include <QProcess>
#include <QScopeGuard>
#include <QStringList>
#include <QTest>
#include <QUrl>
#include <QVariant>
#include <QWebEnginePage>
#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "event_wait.h"
#include "navigation/thread_navigator.h"
#include "open_main_window.h"
#include "window/main_window.h"
#include "window/web_view.h"

namespace viewer {

// Runs xdotool while this process goes on handling its events, so that it answers the X server
// as the input comes; false when xdotool fails or is not done within `ms`.
//
// A call from inside another's wait (a box that the other's keys opened, answered from its own
// loop) first lets the other one end: the X server ignores a key pressed again while an earlier
// xdotool still holds it down, and the box would never see its key.
inline bool RunXdotool(const QStringList &arguments, int ms) {
    static std::vector<const QProcess *> running;
    const auto othersDone = [] {
        return std::all_of(running.begin(), running.end(), [](const QProcess *other) {
            return other->state() == QProcess::NotRunning;
        });
    };
    if (!viewer::WaitFor(othersDone, ms))
        return false;
    QProcess tool;
    running.push_back(&tool);
    const auto forget = qScopeGuard([&tool] { std::erase(running, &tool); });
    tool.setProcessChannelMode(QProcess::ForwardedChannels);
    tool.start(QStringLiteral("xdotool"), arguments);
    if (!tool.waitForStarted(5000))
        return false;
    if (!viewer::WaitFor([&] { return tool.state() == QProcess::NotRunning; }, ms)) {
        tool.kill();
        tool.waitForFinished(1000);
        return false;
    }
    return tool.exitStatus() == QProcess::NormalExit && tool.exitCode() == 0;
}

// Presses the keys named, one after the other ("ctrl+f", "Left Left"), `delayMs` apart. Keys go
// to the window that has the focus: when a box has just closed, the window manager gives it back
// to the window below a moment later, so the keys wait until one of ours has it.
inline bool PressKeys(const QString &names, int delayMs, int ms) {
    const auto focused = [] {
        const QWidget *window = QApplication::activeWindow();
        return window != nullptr && window->isVisible();
    };
    if (!viewer::WaitFor(focused, ms))
        return false;
    return RunXdotool(
        QStringList{QStringLiteral("key"), QStringLiteral("--delay"), QString::number(delayMs)} +
            names.split(u' ', Qt::SkipEmptyParts),
        ms);
}

// The build's forum port when the build is for a forum on this machine, where the test can
// start the demo forum; 0 when it is built for another forum.
inline std::uint16_t LocalForumPort() {
    const QUrl base(QString::fromUtf8(ForumBaseUrl().data(), qsizetype(ForumBaseUrl().size())));
    if (base.host() != u"127.0.0.1" || base.port() <= 0)
        return 0;
    return static_cast<std::uint16_t>(base.port());
}

// The value of `script` in the view's page, or a null QVariant when it does not come within `ms`.
inline QVariant Evaluate(WebView &view, const QString &script, int ms) {
    auto result = std::make_shared<std::optional<QVariant>>();
    view.page()->runJavaScript(script, [result](const QVariant &value) { *result = value; });
    if (!viewer::WaitFor([&] { return result->has_value(); }, ms))
        return QVariant();
    return result->value_or(QVariant());
}

// The addresses of the documents a view made ready, in order, so that a test can wait for the
// one its step should bring after the `size()` it saw before the step.
class ReadyLog {
public:
    void record(WebView &view) {
        QObject::connect(&view, &WebView::documentReady, &view,
                         [this, &view] { m_addresses.push_back(view.Url()); });
    }
    std::size_t size() const { return m_addresses.size(); }
    bool waitFor(const std::string &address, std::size_t from, int ms) const {
        return viewer::WaitFor(
            [&] {
                for (std::size_t i = from; i < m_addresses.size(); ++i)
                    if (m_addresses[i] == address)
                        return true;
                return false;
            },
            ms);
    }

private:
    std::vector<std::string> m_addresses;
};

// Opens the program's main window, which `ready` records from its first document on, and has
// the window manager give it the keyboard; null when any step fails within `ms`.
inline std::unique_ptr<MainWindow> OpenActiveMainWindow(ReadyLog &ready, int ms) {
    std::unique_ptr<MainWindow> window = OpenMainWindow();
    if (!window)
        return nullptr;
    ready.record(window->view());
    if (!QTest::qWaitForWindowExposed(window.get()) ||
        !RunXdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"),
                     QString::number(window->winId())},
                    ms) ||
        !viewer::WaitFor([&] { return window->isActiveWindow(); }, ms))
        return nullptr;
    return window;
}

}  // namespace viewer
