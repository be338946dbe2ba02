#include "window/page_close.h"

#include <QEventLoop>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include "window/web_page.h"
#include "window/web_view.h"

namespace viewer {

namespace {

// How long a page may take to run its leave-warning before the window closes without it: a
// page that is busy, or whose process hangs, keeps no window open.
constexpr int kPageAnswerMs = 2000;

// The page's beforeunload handlers run, and its leave-warning with them; true unless the reader
// chose to stay there.
bool PageLetsGo(WebPage &page) {
    enum class Answer { None, Close, Stay } answer = Answer::None;
    QEventLoop loop;
    QObject context;
    QObject::connect(&page, &QWebEnginePage::windowCloseRequested, &context, [&] {
        answer = Answer::Close;
        loop.quit();
    });
    QObject::connect(&page, &WebPage::leaveRefused, &context, [&] {
        answer = Answer::Stay;
        loop.quit();
    });
    QTimer silence;
    QObject::connect(&silence, &QTimer::timeout, &context, [&] {
        // The reader is still reading the page's question.
        if (!page.AsksLeave())
            loop.quit();
    });
    silence.start(kPageAnswerMs);
    page.triggerAction(QWebEnginePage::RequestClose);
    if (answer == Answer::None)
        loop.exec();
    return answer != Answer::Stay;
}

// The close that the reader has agreed to, for the window that asked.
bool g_agreed = false;
bool g_asking = false;

}  // namespace

bool PageAgreesToClose(WebView &view) {
    if (view.RefusesNavigation() || g_agreed)
        return true;
    // A second close while the first one asks waits for that answer.
    if (g_asking)
        return false;
    WebPage *page = view.webPage();
    if (!page->HasTypedText()) {
        g_asking = true;
        g_agreed = PageLetsGo(*page);
        g_asking = false;
        return g_agreed;
    }
    // Our question comes once the window system's close has been handled, as a command's would:
    // a box of our own inside that handling gets no keys under some window managers.
    g_asking = true;
    QTimer::singleShot(0, &view, [&view, page] {
        g_agreed = page->MayLeave() && PageLetsGo(*page);
        g_asking = false;
        if (g_agreed)
            view.window()->close();
    });
    return false;
}

}  // namespace viewer
