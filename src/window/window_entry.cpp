// The window module's one export; the program finds it by name (window_module.h).

#include <QtGlobal>

#include "window/main_window.h"

extern "C" Q_DECL_EXPORT viewer::StartWindow *viewer_make_start_window() {
    return new viewer::MainWindow;
}
