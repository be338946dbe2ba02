#pragma once

class QWidget;

namespace viewer {

// The main window always closes. Qt drops a close of a window that a modal box blocks, so a page
// that keeps a box open (a box in a loop, a save dialog after a save dialog) would hold the
// program; the window closes such boxes itself when its close is asked for.

// `box` is a question that the window's close itself asks (bytes that would be lost, text not
// sent): a close asked for again while it is open leaves it up, so that it is asked once.
void MarkCloseQuestion(QWidget &box);
// Closes every box open over `window`, a page's, a save dialog or a question of ours, as
// cancelled, except the questions of its close. Returns the close question still open, if any.
QWidget *CloseBoxesOver(const QWidget &window);

}  // namespace viewer
