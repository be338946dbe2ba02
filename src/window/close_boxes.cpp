/*
 * Lets the main window close even while modal boxes are open over it. MarkCloseQuestion tags a box
 * with a dynamic property. CloseBoxesOver gathers the visible modal top-level widgets other than
 * the window, skips the tagged ones, and rejects or closes the rest. It returns the last tagged
 * box that it saw still open.
 */
#include "window/close_boxes.h"

#include <QApplication>
#include <QDialog>
#include <QList>
#include <QPointer>
#include <QVariant>
#include <QWidget>

namespace viewer {

namespace {

constexpr auto kCloseQuestionProperty = "viewerCloseQuestion";

}  // namespace

void MarkCloseQuestion(QWidget &box) {
    box.setProperty(kCloseQuestionProperty, true);
}

QWidget *CloseBoxesOver(const QWidget &window) {
    QWidget *question = nullptr;
    // Guarded: closing one box may end the loop of another, which then goes.
    QList<QPointer<QWidget>> boxes;
    for (QWidget *widget : QApplication::topLevelWidgets())
        if (widget != &window && widget->isVisible() && widget->isModal())
            boxes.append(widget);
    for (const QPointer<QWidget> &box : boxes) {
        if (!box || !box->isVisible())
            continue;
        if (box->property(kCloseQuestionProperty).toBool()) {
            question = box;
            continue;
        }
        if (auto *dialog = qobject_cast<QDialog *>(box.data()))
            dialog->reject();
        else
            box->close();
    }
    return question;
}

}  // namespace viewer
