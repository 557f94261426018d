// The driver's one frame loop on the fault fixture: a frame goes on past a
// call that did not return, or, for a caller that gives up on the module
// there (the workbench child), ends at it; either way the first such call
// is the frame's crash, and the frame is the gauge's last.
#include <gtest/gtest.h>

#include <string>

#include "driver.h"

namespace {

constexpr const char* kTrapCallee = "element 5 (needle) value_callback";  // calls a trap slot

TEST(FrameLoop, GoesOnPastACrashOrStopsAtIt) {
    for (bool stopAtCrash : {false, true}) {
        DrivenGauge gauge;
        std::string error;
        ASSERT_TRUE(openGauge(std::string(GAUGE_FIXTURE_DIR) + "/faultygauge.gau", &gauge, &error)) << error;
        const Frame& frame = runFrame(gauge, {}, stopAtCrash);
        EXPECT_EQ(&frame, &gauge.last);
        EXPECT_TRUE(frame.crashed) << stopAtCrash;
        EXPECT_EQ(frame.crash.callee, kTrapCallee) << stopAtCrash;
        // Stopped, the frame holds the elements before the crash; else every element ran.
        ASSERT_EQ(frame.elements.size(), stopAtCrash ? 5 : gauge.chain.size()) << stopAtCrash;
        EXPECT_EQ(frame.elements.back().element, gauge.chain[frame.elements.size() - 1]) << stopAtCrash;
        closeGauge(gauge);
    }
}

}  // namespace
