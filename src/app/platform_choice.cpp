#include "app/platform_choice.h"

#include <QtGlobal>
#include <cstring>

namespace viewer {

std::string ChoosePlatform(int argc, const char *const *argv, std::string_view userPlatform,
                           std::string_view x11Display) {
#if defined(Q_OS_UNIX) && !defined(Q_OS_DARWIN)
    if (!userPlatform.empty() || x11Display.empty())
        return {};
    // Qt reads its options with one dash or two, and an option without its value not at all.
    for (int i = 1; i + 1 < argc; ++i) {
        if (argv[i] &&
            (std::strcmp(argv[i], "-platform") == 0 || std::strcmp(argv[i], "--platform") == 0))
            return {};
    }
    return "xcb;wayland";
#else
    // Elsewhere there is one window system, and DISPLAY means nothing to Qt.
    Q_UNUSED(argc);
    Q_UNUSED(argv);
    Q_UNUSED(userPlatform);
    Q_UNUSED(x11Display);
    return {};
#endif
}

}  // namespace viewer
