// The library links and the drawing memory exists.
#include <gtest/gtest.h>

#include "platform/planescreen.h"

TEST(Smoke, PlaneScreenHasThreePlanes) { EXPECT_EQ(sizeof(gPlaneScreen.planes), 96000u); }
