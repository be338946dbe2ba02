#pragma once

namespace viewer {

// Keeps the web engine's informational start-up report (GL type, engine switches) off standard
// error, so that what a normal start prints there is a real problem. Rules the user gives in
// QT_LOGGING_RULES still take precedence.
void KeepTerminalQuiet();

}  // namespace viewer
