/*
 * Installs one logging filter rule that turns off the qt.webenginecontext info category.
 */
#include "app/terminal_output.h"

#include <QLoggingCategory>

namespace viewer {

void KeepTerminalQuiet() {
    QLoggingCategory::setFilterRules(QStringLiteral("qt.webenginecontext.info=false"));
}

}  // namespace viewer
