/*
 * Asks the reader two-button questions through one shared message-box helper. It also recognises
 * the engine's leave-warning text by comparing a confirm() text with the engine's own translated
 * wording.
 */
#include "window/page_questions.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QString>

namespace viewer {

namespace {

// The engine's own text for a page that asks before it is left.
constexpr auto kLeavePageQuestion =
    "Are you sure you want to leave this page? Changes that you made may not be saved.";

// Yes takes the accept role and no the reject role. No is both the default and the escape button,
// so Enter, Esc and the close box all count as no. The answer is true only when clickedButton() is
// the yes button.
bool Ask(QWidget *parent, const QString &title, const QString &text, const QString &yes,
         const QString &no) {
    QMessageBox box(QMessageBox::Question, title, text, QMessageBox::NoButton, parent);
    const QPushButton *yesButton = box.addButton(yes, QMessageBox::AcceptRole);
    QPushButton *noButton = box.addButton(no, QMessageBox::RejectRole);
    box.setDefaultButton(noButton);
    box.setEscapeButton(noButton);
    box.exec();
    return box.clickedButton() == yesButton;
}

}  // namespace

bool AskResubmission(QWidget *parent) {
    return Ask(parent, QStringLiteral("重新提交表单？"),
               QStringLiteral("这一页是提交表单后论坛的回答。重新加载会把表单再发送一次，"
                              "例如把同一条回复再发表一次。"),
               QStringLiteral("重新提交"), QStringLiteral("取消"));
}

// The text is translated through the "QWebEnginePage" context, so it matches whichever translation
// the engine loaded. Any text that differs from it, even by one character, is not the leave
// question.
bool IsLeaveQuestion(const QString &text) {
    return text == QCoreApplication::translate("QWebEnginePage", kLeavePageQuestion);
}

bool AskLeave(QWidget *parent) {
    return Ask(parent, QStringLiteral("离开此页？"),
               QStringLiteral("此页提醒：离开后，您在这里所做的更改可能不会保存。"),
               QStringLiteral("离开"), QStringLiteral("留下"));
}

}  // namespace viewer
