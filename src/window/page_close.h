#pragma once

namespace viewer {

class WebView;

// The window is about to close: asks as a command that leaves the page would, first about text
// typed into the page and not sent (typed_text.h), then by the page's own leave-warning. True
// when the page may go; false when the reader chose to stay. Waits, in an event loop of its own,
// for the page's answer, but not for a page that gives none.
bool PageAgreesToClose(WebView &view);

}  // namespace viewer
