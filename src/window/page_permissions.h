#pragma once

class QWebEnginePage;

namespace viewer {

// Every request of a page for more than showing itself (permissions, certificates that fail,
// log-ins, protocol handlers, file system access, full screen) is refused without a word.
void RefusePageRequests(QWebEnginePage &page);

}  // namespace viewer
