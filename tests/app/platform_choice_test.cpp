/*
 * Checks ChoosePlatform over a table of argument lists, a user-set platform and an X display.
 * Where a display is present and the user named nothing, it must return "xcb;wayland". Where there
 * is no display, or the user named a platform, the expected result is empty.
 */
#include "app/platform_choice.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace viewer {
namespace {

struct PlatformCase {
    const char *name;
    // The program's argument vector, passed as argc and argv; one row leaves it empty, so the
    // count is zero.
    std::vector<const char *> arguments;
    const char *userPlatform;
    const char *x11Display;
    std::string platform;
};

TEST(PlatformChoice, X11FirstWhereThereIsADisplayUnlessTheUserNamedOne) {
    const PlatformCase cases[] = {
        {"X display: X11 first, Wayland when it cannot be reached",
         {"thread-viewer"},
         "",
         ":0",
         "xcb;wayland"},
        {"no X display: Qt chooses", {"thread-viewer"}, "", "", ""},
        {"the user's platform wins", {"thread-viewer"}, "wayland", ":0", ""},
        {"the user's offscreen wins", {"thread-viewer"}, "offscreen", ":0", ""},
        {"the user's platform argument wins",
         {"thread-viewer", "-platform", "wayland"},
         "",
         ":0",
         ""},
        {"with two dashes too", {"thread-viewer", "--platform", "wayland"}, "", ":0", ""},
        {"a platform option without its value names nothing",
         {"thread-viewer", "-platform"},
         "",
         ":0",
         "xcb;wayland"},
        {"another option that begins alike names nothing",
         {"thread-viewer", "-platformtheme", "gtk3"},
         "",
         ":0",
         "xcb;wayland"},
        {"no arguments at all", {}, "", ":1", "xcb;wayland"},
    };
    for (const PlatformCase &c : cases) {
        // Every row runs inside one test, so a failure is labelled with the row's name.
        SCOPED_TRACE(c.name);
        // A bare "-platform" with no value, or an option such as "-platformtheme", must not count
        // as naming a platform.
        EXPECT_EQ(ChoosePlatform(static_cast<int>(c.arguments.size()), c.arguments.data(),
                                 c.userPlatform, c.x11Display),
                  c.platform);
    }
}

}  // namespace
}  // namespace viewer
