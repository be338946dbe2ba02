#pragma once

#include <string>

namespace viewer {

// What the thread handlers need of the web view. Addresses are code-page texts.
class BrowserView {
public:
    virtual ~BrowserView() = default;

    // Starts loading the address and returns at once; the page loads while events run.
    virtual void Navigate(const std::string &url) = 0;
    // While a document-ready event is handled: that document's address; otherwise the
    // view's current location.
    virtual std::string Url() const = 0;
    // Navigates to the address when it is a web address (http/url.h), and to "about:blank" for
    // the empty text; any other address, as a page may hand one over, leaves the view as it is.
    virtual void SetUrl(const std::string &url) = 0;
    // While a new-window event is handled: whether the reader's own act asked for the window (a
    // click, Enter or Space on a link, a button, a control, and what the page did while that
    // event was handled), rather than a timer, a later script or a click on plain content;
    // otherwise false.
    virtual bool NewWindowIsUserInitiated() const = 0;
    // Before a command leaves the page on screen: whether it may. The view asks the reader when
    // the page holds text that the reader typed and has not sent; otherwise it answers true.
    virtual bool MayLeave() = 0;
    // While a new-window event is handled: the address that the request names; otherwise empty.
    virtual std::string NewWindowUrl() const = 0;
    // A window that the page asked for without the reader's act, at a web address: the view
    // offers it to the reader, who may follow it as their own click would.
    virtual void OfferNewWindow(const std::string &url) = 0;
    // How many navigations the view has started so far: a handler that waited can tell whether
    // the view has moved meanwhile.
    virtual unsigned long long NavigationsStarted() const { return 0; }
};

}  // namespace viewer
