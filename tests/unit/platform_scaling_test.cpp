// The scale mode of a first start, the same in the window and the page.
#include <gtest/gtest.h>

#include <string>

#include "platform/kit/scaling.h"

namespace {

TEST(FirstScaleMode, IntegerUnlessItLeavesMoreThanAFifthOfTheFitsHeight) {
    struct Case {
        int width, height;
        ScaleMode mode;
    } cases[] = {
        {1000, 700, ScaleMode::Fit},       // 1x: 400 of the fit's 625
        {1358, 700, ScaleMode::Fit},       // a laptop less its panel: 400 of 700
        {1300, 820, ScaleMode::Integer},   // 2x: 800 of 812
        {1280, 800, ScaleMode::Integer},   // 2x exactly
        {800, 500, ScaleMode::Integer},    // 1x: 400 of 500, four fifths exactly
        {800, 501, ScaleMode::Integer},    // the fit is as wide as the area: 500
        {808, 505, ScaleMode::Fit},        // 1x: 400 of 505, less than four fifths
        {640, 400, ScaleMode::Integer},
        {500, 300, ScaleMode::Integer},    // smaller than the picture
        {639, 1000, ScaleMode::Integer},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        EXPECT_EQ(firstScaleMode(c.width, c.height), c.mode);
    }
}

}  // namespace
