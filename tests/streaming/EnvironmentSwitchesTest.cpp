// The two environment switches, read afresh on every call.
#include "EnvironmentSwitches.h"

#include <gtest/gtest.h>
#include <QByteArray>
#include <QtGlobal>

#include <optional>
#include <vector>

namespace {

// Gives both switches the same five values and checks that each falls back to its own default:
// unset and abc mean true for the desktop and false for slow GL, while 0 turns either off and 1 or
// 2 turns it on.
TEST(EnvironmentSwitches, IntegerSwitchesCountOnlyWhenTheyHoldAnInteger) {
    struct Case {
        std::optional<const char*> value;
        bool desktop;
        bool glSlow;
    };
    const std::vector<Case> cases = {
        {std::nullopt, true, false}, {"0", false, false}, {"2", true, true},
        {"abc", true, false},        {"1", true, true},
    };
    for (const Case& c : cases) {
        for (const char* variable : {"HAS_DESKTOP_ENVIRONMENT", "GL_IS_SLOW"}) {
            if (c.value) {
                qputenv(variable, QByteArray(*c.value));
            } else {
                qunsetenv(variable);
            }
        }
        const char* shown = c.value ? *c.value : "unset";
        EXPECT_EQ(detectDesktopEnvironment(), c.desktop) << shown;
        EXPECT_EQ(isGlSlow(), c.glSlow) << shown;
    }
    // Both variables are process-wide, so they are removed before other tests run.
    qunsetenv("HAS_DESKTOP_ENVIRONMENT");
    qunsetenv("GL_IS_SLOW");
}

} // namespace
