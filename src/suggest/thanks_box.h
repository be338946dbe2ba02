#pragma once

// The two messages of the suggestion command: thanks for a suggestion the server took, and a
// warning that names why one did not arrive.

#include <functional>
#include <string_view>

class QMessageBox;

namespace viewer {

// Shows the thanks above every window, without an owner, and returns when it is dismissed;
// the main window stays usable meanwhile.
void ShowThanksBox();

// The same kind of box with a warning icon, caption "建议未能送达" and `text` (code page).
void ShowFailureBox(std::string_view text);

// Test hook: called once either box is shown, from inside its wait, so a test can read and
// answer it.
using ThanksBoxHook = std::function<void(QMessageBox &box)>;
void SetThanksBoxHookForTesting(ThanksBoxHook hook);

}  // namespace viewer
