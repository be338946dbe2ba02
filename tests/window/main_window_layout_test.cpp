/*
 * Checks the main window's geometry helpers against fixed cases. They cover splitting a client
 * area into a view and a column of buttons, centring the 948 x 430 outer frame on a screen,
 * fitting that frame into a screen's available area, and finding the client rectangle left inside
 * a window-manager frame at a device pixel ratio. Each parameterised suite names its rows after
 * the case's name field, so a failure shows which case broke.
 */
#include "window/main_window_layout.h"

#include <gtest/gtest.h>

#include <string>

namespace viewer {
namespace {

// The name field becomes the gtest row name through the instantiation's name lambda, so it must be
// unique within the suite.
struct LayoutCase {
    const char *name;
    int width;
    int height;
};

class LayoutTest : public ::testing::TestWithParam<LayoutCase> {};

// The view keeps the full height and loses a 60-pixel strip on the right. At 948 wide the view is
// 888, and the buttons sit at x 893, each 50 x 24, with tops stepping by 25.
TEST_P(LayoutTest, ViewFillsAllButTheButtonStrip) {
    const auto [name, w, h] = GetParam();
    const MainWindowLayout layout = ComputeMainWindowLayout(w, h);
    EXPECT_EQ(layout.view, QRect(0, 0, w - 60, h));
    const int tops[] = {0, 25, 50, 75, 100};
    for (std::size_t i = 0; i < layout.buttons.size(); ++i)
        EXPECT_EQ(layout.buttons[i], QRect(w - 55, tops[i], 50, 24)) << "button " << i;
}

INSTANTIATE_TEST_SUITE_P(
    ClientSizes, LayoutTest,
    ::testing::Values(LayoutCase{"design", 948, 430}, LayoutCase{"maximised", 1920, 1050},
                      LayoutCase{"small", 100, 60}, LayoutCase{"narrower_than_strip", 30, 10},
                      LayoutCase{"minimised", 0, 0}),
    [](const ::testing::TestParamInfo<LayoutCase> &row) { return std::string(row.param.name); });

// Nothing is clamped: a 0 x 0 client gives a view width of -60 and a button left of -55 rather
// than zero.
TEST(LayoutTest, MinimisedClientGivesNegativeWidthAndLeft) {
    const MainWindowLayout layout = ComputeMainWindowLayout(0, 0);
    EXPECT_EQ(layout.view.width(), -60);
    EXPECT_EQ(layout.buttons[0].left(), -55);
}

struct ScreenCase {
    const char *name;
    QSize screen;
    QPoint topLeft;
};

class CentredFrameTest : public ::testing::TestWithParam<ScreenCase> {};

// The offset is (screen minus 948 x 430) / 2, truncated toward zero. A width of 1025 gives 77 / 2
// = 38, a width of 800 gives -74, and 947 gives -1 / 2 = 0 rather than -1.
TEST_P(CentredFrameTest, CentresTheOuterSizeRoundingTowardZero) {
    const ScreenCase &c = GetParam();
    EXPECT_EQ(CentredFrame(c.screen), QRect(c.topLeft, QSize(948, 430)));
}

INSTANTIATE_TEST_SUITE_P(Screens, CentredFrameTest,
                         ::testing::Values(ScreenCase{"full_hd", {1920, 1080}, {486, 325}},
                                           ScreenCase{"odd", {1025, 769}, {38, 169}},
                                           ScreenCase{"exact", {948, 430}, {0, 0}},
                                           ScreenCase{"smaller_even", {800, 400}, {-74, -15}},
                                           ScreenCase{"smaller_odd", {947, 429}, {0, 0}}),
                         [](const ::testing::TestParamInfo<ScreenCase> &row) {
                             return std::string(row.param.name);
                         });

// Screen is the whole monitor and available is what panels leave of it. Frame is the expected
// outer rectangle, which must lie inside available.
struct PlacementCase {
    const char *name;
    QRect screen;
    QRect available;
    QRect frame;
};

class NormalFrameRectTest : public ::testing::TestWithParam<PlacementCase> {};

// The frame is centred on the screen, then shifted and shrunk into the available area. On a 1024 x
// 480 screen the centred top of 25 lies under a panel ending at 40, so it moves to 40. With only
// 420 pixels available, the height becomes 420.
TEST_P(NormalFrameRectTest, CentresThenKeepsTheWholeWindowInTheAvailableArea) {
    const PlacementCase &c = GetParam();
    const QRect frame = NormalFrameRect(c.screen, c.available);
    EXPECT_EQ(frame, c.frame);
    EXPECT_TRUE(c.available.contains(frame)) << "the window leaves the available area";
}

INSTANTIATE_TEST_SUITE_P(
    Screens, NormalFrameRectTest,
    ::testing::Values(
        PlacementCase{"full_hd", {0, 0, 1920, 1080}, {0, 0, 1920, 1080}, {486, 325, 948, 430}},
        PlacementCase{
            "taskbar_clear_of_it", {0, 0, 1280, 1024}, {0, 0, 1280, 998}, {166, 297, 948, 430}},
        PlacementCase{
            "second_screen", {1920, 0, 1280, 1024}, {1920, 0, 1280, 1024}, {2086, 297, 948, 430}},
        PlacementCase{"small_800x560", {0, 0, 800, 560}, {0, 0, 800, 560}, {0, 65, 800, 430}},
        PlacementCase{
            "laptop_1280x720_at_150", {0, 0, 853, 480}, {0, 0, 853, 480}, {0, 25, 853, 430}},
        PlacementCase{
            "top_panel_under_centre", {0, 0, 1024, 480}, {0, 40, 1024, 440}, {38, 40, 948, 430}},
        PlacementCase{
            "lower_than_window", {0, 0, 1024, 450}, {0, 30, 1024, 420}, {38, 30, 948, 420}},
        PlacementCase{
            "left_panel_narrower", {0, 0, 948, 600}, {60, 0, 888, 600}, {60, 85, 888, 430}}),
    [](const ::testing::TestParamInfo<PlacementCase> &row) { return std::string(row.param.name); });

// The margins are converted to logical pixels by dividing by the ratio before they are taken off
// the outer rectangle.
struct FrameCase {
    const char *name;
    QMargins frame;  // device pixels
    double ratio;
    QRect client;  // for the outer rectangle 166, 297, 948 x 430
};

class ClientForFrameTest : public ::testing::TestWithParam<FrameCase> {};

// At ratio 1, margins of 1, 24, 1, 1 move the top-left to 167, 321 and leave 946 x 405. Margins
// larger than the window clamp the size to 0 x 0, while the top-left still moves by the margins.
TEST_P(ClientForFrameTest, OuterSizeNeverExceeded) {
    const FrameCase &c = GetParam();
    const QRect outer(166, 297, 948, 430);
    EXPECT_EQ(ClientSizeForFrame(outer.size(), c.frame, c.ratio), c.client.size());
    EXPECT_EQ(ClientRectForFrame(outer, c.frame, c.ratio), c.client);
}

INSTANTIATE_TEST_SUITE_P(
    Frames, ClientForFrameTest,
    ::testing::Values(FrameCase{"none", {}, 1.0, {166, 297, 948, 430}},
                      FrameCase{"openbox", {1, 24, 1, 1}, 1.0, {167, 321, 946, 405}},
                      FrameCase{"icewm", {5, 24, 5, 5}, 1.0, {171, 321, 938, 401}},
                      // 1 + 24 device pixels are 12.5 logical ones: the half is rounded away.
                      FrameCase{"openbox_scale_2", {1, 24, 1, 1}, 2.0, {167, 309, 947, 417}},
                      FrameCase{
                          "frame_larger_than_window", {600, 300, 600, 300}, 1.0, {766, 597, 0, 0}}),
    [](const ::testing::TestParamInfo<FrameCase> &row) { return std::string(row.param.name); });

}  // namespace
}  // namespace viewer
