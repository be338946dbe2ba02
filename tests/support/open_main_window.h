#pragma once

// The main window made in the test's own process, in place of the program's window module.

#include <QString>
#include <memory>

#include "app/start_program.h"
#include "window/main_window.h"

namespace viewer {

inline std::unique_ptr<StartWindow> MakeInProcessWindow(QString & /*failure*/) {
    return std::make_unique<MainWindow>();
}

inline std::unique_ptr<MainWindow> OpenMainWindow() {
    QString failure;
    std::unique_ptr<StartWindow> window = OpenStartWindow(MakeInProcessWindow, failure);
    return std::unique_ptr<MainWindow>(static_cast<MainWindow *>(window.release()));
}

}  // namespace viewer
