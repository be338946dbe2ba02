#pragma once

namespace viewer {

// SIGTERM, SIGINT and SIGHUP (a session that ends, Ctrl+C in a terminal, a closed terminal) end
// the program as the end of its event loop does, without questions: the window and its web view
// go first, so that the engine writes what it keeps (a login changed in the last seconds) before
// the process ends. Call once, after the application exists. Where there are no such signals, it
// does nothing.
void QuitOnEndSignals();

}  // namespace viewer
