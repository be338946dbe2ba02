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
    // Lays the window out and shows it centred; until then it stays hidden.
    virtual void ShowAtStart() = 0;
};

}  // namespace viewer
