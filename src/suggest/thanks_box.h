#pragma once

// The two messages of the suggestion command: thanks for a suggestion the server took, and a
// warning that names why one did not arrive. Both belong to the window the command came from:
// they stay above it, go when it closes, and never keep the program alive without it.

#include <QString>

#include <functional>

class QMessageBox;
class QWidget;

namespace viewer {

// Shows the thanks, owned by `owner`'s window but not modal, and returns when it is dismissed
// or that window closes; the main window stays usable meanwhile.
void ShowThanksBox(QWidget *owner);

// The same kind of box with a warning icon, caption "建议未能送达" and `text`, shown as plain
// text whatever it holds.
void ShowFailureBox(QWidget *owner, const QString &text);

// Test hook: called once either box is shown, from inside its wait, so a test can read and
// answer it.
using ThanksBoxHook = std::function<void(QMessageBox &box)>;
void SetThanksBoxHookForTesting(ThanksBoxHook hook);

}  // namespace viewer
