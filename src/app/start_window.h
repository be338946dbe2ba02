#pragma once

#include "navigation/browser_view.h"

namespace viewer {

// The main window as the start routine sees it. The program builds the window, and the web
// engine under it, in a module of its own (window_module.h) that it loads only once the
// newest-list request is out; this is all that it calls of the window.
class StartWindow {
public:
    virtual ~StartWindow() = default;

    // The view that the newest thread opens in.
    virtual BrowserView &threadView() = 0;
    // The user has closed the window.
    virtual bool isClosed() const = 0;
    // Lays the window out and shows it centred; until then it stays hidden. Nothing happens
    // when it is on screen already.
    virtual void ShowAtStart() = 0;
    // Shows the window as ShowAtStart does while the newest thread is still being looked for,
    // with a page of the program's own in the view that says so. From then on, whatever the
    // reader does first that moves the view (上一页, 下一页, 最新贴, a confirmed jump, a key such
    // as F5 or Back), Esc, or closing the window ends the look-up: it stops the running fetches
    // and takes the view over from the start-up. 建议 and the rest leave it running.
    virtual void ShowWaitingAtStart() = 0;
    // The look-up has ended.
    virtual void EndWaitingAtStart() = 0;
    // Whether the look-up's answer may still open what it found: not when the reader took the
    // view over, or closed the window, while it ran.
    virtual bool WantsStartAnswer() const = 0;
};

}  // namespace viewer
