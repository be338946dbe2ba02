#include <chrono>

#include "app/start_program.h"

int main(int argc, char *argv[]) {
    // The window's time to show counts from here, not from when the application object exists.
    const auto started = std::chrono::steady_clock::now();
    return viewer::RunApplication(
        argc, argv, [started] { return viewer::StartProgram(viewer::MakeModuleWindow, started); });
}
