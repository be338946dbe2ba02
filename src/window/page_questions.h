#pragma once

class QString;
class QWidget;

namespace viewer {

// The questions that the page asks the reader to keep the reader's work. Each one's no, Esc
// and close box keep everything as it is, and no is the default, so that a stray Enter loses
// nothing. True when the reader says yes.

// A reload of a form's answer would post the form again.
bool AskResubmission(QWidget *parent);
// Whether a javaScriptConfirm() text is the engine's own question for a page's leave-warning.
bool IsLeaveQuestion(const QString &text);
// The page asks before it is left.
bool AskLeave(QWidget *parent);

}  // namespace viewer
