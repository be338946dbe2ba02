#include "app/start_program.h"

#include <curl/curl.h>

#include <QAccessible>
#include <QAccessibleObject>
#include <QApplication>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QMessageBox>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <vector>

#include "app/language.h"
#include "app/platform_choice.h"
#include "app/start_window.h"
#include "app/terminal_output.h"
#include "app/termination.h"
#include "app/window_module.h"
#include "http/page_fetcher.h"
#include "navigation/newest_thread.h"
#include "navigation/thread_navigator.h"
#include "suggest/suggestion_post.h"

namespace viewer {
namespace {

// How long the end of the program waits for a suggestion's worker to leave its transfer; the
// worker looks at its stop flag at least once a second.
constexpr std::chrono::milliseconds kExitWaitBound{1500};

// The program's name as people read it; the application name is the ASCII window class.
QString ProgramName() {
    return QStringLiteral("翎澜浏览器");
}

// Screen readers announce the application by its accessible name, which Qt takes from the
// application name.
class NamedApplication : public QAccessibleApplication {
public:
    QString text(QAccessible::Text kind) const override {
        return kind == QAccessible::Name ? ProgramName() : QAccessibleApplication::text(kind);
    }
};

QAccessibleInterface *NamedApplicationFactory(const QString &, QObject *object) {
    return object == qApp ? new NamedApplication : nullptr;
}

}  // namespace

void SetVersionRecord() {
    // The name is the class of every window on X11 (WM_CLASS, a Latin-1 property), which desktops
    // match against the menu entry's StartupWMClass; readers see the titles and the entry's name.
    QCoreApplication::setApplicationName(QStringLiteral("thread-viewer"));
    QCoreApplication::setApplicationVersion(QStringLiteral(VIEWER_VERSION));
    // Lets the desktop match the window to its menu entry and icon.
    QGuiApplication::setDesktopFileName(QStringLiteral(VIEWER_APP_ID));
    QAccessible::installFactory(NamedApplicationFactory);
}

void ProcessPendingEvents(std::chrono::milliseconds forUpTo) {
    if (forUpTo.count() <= 0)
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    else
        QCoreApplication::processEvents(QEventLoop::AllEvents, static_cast<int>(forUpTo.count()));
}

void ReleaseGlobals() {
    std::string().swap(CurrentThread);
    std::string().swap(GuidePageHtml);
}

namespace {

// Stands in for the view when no window could be made, so that the discovery ends as usual.
class NoView final : public BrowserView {
public:
    void Navigate(const std::string &) override {}
    std::string Url() const override { return {}; }
    void SetUrl(const std::string &) override {}
    bool NewWindowIsUserInitiated() const override { return false; }
    bool MayLeave() override { return true; }
    std::string NewWindowUrl() const override { return {}; }
    void OfferNewWindow(const std::string &) override {}
};

void ReportMissingWindow(const QString &reason) {
    qCritical().noquote() << "thread-viewer: cannot make the window:" << reason;
    QMessageBox::critical(nullptr, ProgramName(),
                          QStringLiteral("无法打开窗口，请重新安装本程序。\n\n") + reason);
}

}  // namespace

std::unique_ptr<StartWindow> OpenStartWindow(const MakeWindow &makeWindow, QString &failure,
                                             std::chrono::steady_clock::time_point started) {
    static const bool registered = [] {
        qAddPostRoutine(ReleaseGlobals);
        return true;
    }();
    Q_UNUSED(registered);

    // The discovery request goes out first; the window, with its web engine, is made while the
    // forum answers, and stays hidden until the discovery has ended, so that a healthy forum's
    // thread is what the window first shows. A slow forum must not keep the program out of
    // sight, though: the window then shows, saying what it waits for, while the fetch's event
    // pump runs the timer.
    std::unique_ptr<StartWindow> window;
    NoView noView;
    QTimer showWaiting;
    showWaiting.setSingleShot(true);
    QObject::connect(&showWaiting, &QTimer::timeout, &showWaiting, [&window] {
        if (window && !window->isClosed())
            window->ShowWaitingAtStart();
    });
    ShowNewestThread(
        [&]() -> BrowserView & {
            window = makeWindow(failure);
            if (!window)
                return noView;
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                started + kWaitingWindowAfter - std::chrono::steady_clock::now());
            showWaiting.start(std::max(left, std::chrono::milliseconds(0)));
            return window->threadView();
        },
        [&] {
            showWaiting.stop();
            if (!window)
                return true;
            window->EndWaitingAtStart();
            return window->WantsStartAnswer();
        });
    if (window && !window->isClosed())
        window->ShowAtStart();
    return window;
}

int StartProgram(const MakeWindow &makeWindow, std::chrono::steady_clock::time_point started) {
    QString failure;
    std::unique_ptr<StartWindow> window = OpenStartWindow(makeWindow, failure, started);
    if (!window) {
        ReportMissingWindow(failure);
        return EXIT_FAILURE;
    }
    if (window->isClosed() || TerminationRequested())
        return 0;
    const int status = QApplication::exec();
    // The view and its engine profile go while the application still exists.
    window.reset();
    return status;
}

int RunApplication(int &argc, char **argv, const std::function<int()> &body) {
    // Shader caches would otherwise land under the user's cache folder.
    for (const auto &[name, value] : {std::pair{"QT_DISABLE_SHADER_DISK_CACHE", "1"},
                                      std::pair{"MESA_SHADER_CACHE_DISABLE", "true"}}) {
        if (qEnvironmentVariableIsEmpty(name))
            qputenv(name, value);
    }
    // libcurl's global state is set up once, before any thread exists.
    curl_global_init(CURL_GLOBAL_DEFAULT);
    KeepTerminalQuiet();
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    SetVersionRecord();
    // The choice reaches Qt as its -platform argument, in a copy of the arguments; the
    // environment, which the engine's helper processes inherit, stays as the user left it.
    std::string platform = ChoosePlatform(argc, argv, qgetenv("QT_QPA_PLATFORM").toStdString(),
                                          qgetenv("DISPLAY").toStdString());
    std::string platformOption = "-platform";
    std::vector<char *> arguments(argv, argv + argc);
    if (!platform.empty())
        arguments.insert(arguments.begin() + std::min(argc, 1),
                         {platformOption.data(), platform.data()});
    int argumentCount = static_cast<int>(arguments.size());
    arguments.push_back(nullptr);
    int status = 0;
    {
        QApplication app(argumentCount, arguments.data());
        SpeakSimplifiedChinese();
        EndOnTerminationRequests();
        SetEventPump(ProcessPendingEvents);
        status = body();
        SetEventPump({});
    }
    // A suggestion's worker still inside a transfer would find libcurl gone: its global state
    // goes only once every worker has been joined. One that will not stop in time is left to
    // the process's end, with libcurl as it is.
    if (StopSuggestionPosts(kExitWaitBound))
        curl_global_cleanup();
    return status;
}

}  // namespace viewer
