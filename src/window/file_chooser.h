#pragma once

#include <QStringList>
#include <QWebEnginePage>

class QWidget;

namespace viewer {

// The dialog for a page's file field (QWebEnginePage::chooseFiles): Qt's own, the same on every
// desktop, offering the field's accepted types first. The chosen files, or none when cancelled.
QStringList ChooseFiles(QWidget *parent, QWebEnginePage::FileSelectionMode mode,
                        const QStringList &oldFiles, const QStringList &acceptedMimeTypes);

}  // namespace viewer
