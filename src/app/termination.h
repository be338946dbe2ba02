#pragma once

namespace viewer {

// Lets the system end the program as cleanly as its window's close does, without the window's
// questions: on a termination request (SIGTERM, SIGHUP or SIGINT where there are signals) every
// running event loop ends, the window and its web engine go as at a close, and the engine's
// processes end with it instead of being cut off in the middle of their work. Call once the
// application object exists.
void EndOnTerminationRequests();

// Whether such a request has come: the start-up, which runs before the message loop, asks this
// before it enters the loop.
bool TerminationRequested();

}  // namespace viewer
