/*
 * Checks SteppedZoomFactor against a table of rows, each giving a current factor, a signed count
 * of steps and the factor expected within 1e-9. The rows cover plain steps, factors between or
 * just off a level, and the clamps at 0.25 and 5.0.
 */
#include <gtest/gtest.h>

#include <ostream>

#include "window/browser_keys.h"

namespace viewer {
namespace {

struct ZoomCase {
    const char *name;
    double current;
    int steps;
    double expected;
};

// GoogleTest finds this by argument lookup, so a failing row prints as its name rather than as raw
// bytes.
void PrintTo(const ZoomCase &row, std::ostream *out) {
    *out << row.name;
}

class ZoomSteps : public ::testing::TestWithParam<ZoomCase> {};

TEST_P(ZoomSteps, LandOnTheBrowsersLevels) {
    const ZoomCase &c = GetParam();
    EXPECT_NEAR(SteppedZoomFactor(c.current, c.steps), c.expected, 1e-9);
}

// ThreeIn goes from 1.0 through 1.1 and 1.25 to 1.5. Each test is named by its row's name, so
// names must stay unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Keys, ZoomSteps,
    ::testing::Values(ZoomCase{"InFromTheDesignSize", 1.0, 1, 1.1},
                      ZoomCase{"OutFromTheDesignSize", 1.0, -1, 0.9},
                      ZoomCase{"ThreeIn", 1.0, 3, 1.5}, ZoomCase{"NoStep", 1.25, 0, 1.25},
                      // The engine's Ctrl+wheel leaves factors between the levels.
                      ZoomCase{"InFromBetweenLevels", 1.15, 1, 1.25},
                      ZoomCase{"OutFromBetweenLevels", 1.15, -1, 1.1},
                      // A factor that is a level but for rounding counts as that level.
                      ZoomCase{"InFromARoundedLevel", 1.0999, 1, 1.25},
                      ZoomCase{"OutFromAThird", 0.3333, -1, 0.25},
                      ZoomCase{"TopStays", 5.0, 1, 5.0}, ZoomCase{"BottomStays", 0.25, -1, 0.25},
                      ZoomCase{"PastTheTop", 4.0, 5, 5.0},
                      ZoomCase{"PastTheBottom", 0.5, -5, 0.25}),
    [](const auto &row) { return std::string(row.param.name); });

}  // namespace
}  // namespace viewer
