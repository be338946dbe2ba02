#include "window/page_close.h"

#include <QEventLoop>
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

// What the view's window has been told about its close so far; it lives with the view.
class CloseState : public QObject {
public:
    static CloseState &Of(WebView &view) {
        static const QString name = QStringLiteral("viewer-page-close");
        auto *state =
            static_cast<CloseState *>(view.findChild<QObject *>(name, Qt::FindDirectChildrenOnly));
        if (state == nullptr) {
            state = new CloseState(&view);
            state->setObjectName(name);
        }
        return *state;
    }

    bool agreed = false;
    bool asking = false;

private:
    using QObject::QObject;
};

}  // namespace

bool PageAgreesToClose(WebView &view) {
    CloseState &state = CloseState::Of(view);
    if (view.RefusesNavigation() || state.agreed)
        return true;
    // A second close while the first one asks waits for that answer.
    if (state.asking)
        return false;
    WebPage *page = view.webPage();
    if (!page->HasTypedText()) {
        state.asking = true;
        state.agreed = PageLetsGo(*page);
        state.asking = false;
        return state.agreed;
    }
    // Our question comes from the event loop, as a command's would, and not from inside the
    // window system's close; the window closes again once the reader and the page agree.
    state.asking = true;
    QTimer::singleShot(0, &state, [&view, &state, page] {
        state.agreed = page->MayClose() && PageLetsGo(*page);
        state.asking = false;
        if (state.agreed)
            view.window()->close();
    });
    return false;
}

}  // namespace viewer
