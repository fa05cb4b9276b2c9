// Where the window puts the ghost: beside the picture in a wide window, an inset in one of the
// picture's own shape, nowhere once hidden.
#include <gtest/gtest.h>

#include "platform/sdl/ghost_view.h"
#include "platform/sdl/scaling.h"

namespace {

bool inside(const SDL_Rect& inner, int width, int height) {
    return inner.x >= 0 && inner.y >= 0 && inner.x + inner.w <= width && inner.y + inner.h <= height;
}

bool overlap(const SDL_Rect& a, const SDL_Rect& b) {
    return a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;
}

TEST(GhostPlace, AWideWindowsMarginHoldsTheGhostBesideThePicture) {
    const struct {
        ScaleMode mode;
        int width, height;
    } cases[] = {
        {ScaleMode::Fit, 1920, 1080},     // 16:9: a ninth of the picture's width is left over
        {ScaleMode::Integer, 1920, 1080},
        {ScaleMode::Fit, 2560, 1080},     // wider still
        {ScaleMode::Integer, 1280, 720},
        {ScaleMode::FourThree, 1920, 1080},
        {ScaleMode::FourThree, 1280, 800},  // the old shape leaves a margin in a 16:10 window
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " " + scaleModeName(c.mode));
        const SDL_Rect laid = pictureLayout(c.mode, c.width, c.height).target;
        SDL_Rect picture = laid;
        SDL_Rect stays = laid;
        EXPECT_FALSE(ghostPlace(c.width, c.height, &stays, true).shown);
        EXPECT_EQ(stays.x, laid.x);
        const GhostPlace place = ghostPlace(c.width, c.height, &picture, false);
        ASSERT_TRUE(place.shown);
        EXPECT_FALSE(place.inset);
        // The picture keeps its size and its height; the ghost keeps the picture's shape.
        EXPECT_EQ(picture.w, laid.w);
        EXPECT_EQ(picture.h, laid.h);
        EXPECT_EQ(picture.y, laid.y);
        EXPECT_NEAR(place.well.w * 400.0 / 640.0, place.well.h, 1.0);
        EXPECT_TRUE(inside(picture, c.width, c.height));
        EXPECT_TRUE(inside(place.well, c.width, c.height));
        EXPECT_TRUE(inside(place.caption, c.width, c.height));
        EXPECT_FALSE(overlap(picture, place.well));
        EXPECT_FALSE(overlap(picture, place.caption));
        EXPECT_EQ(place.caption.y, place.well.y + place.well.h);
        // It takes what the margin holds: the whole margin's width, or the picture's own.
        EXPECT_EQ(place.well.w, std::min(c.width - laid.w, laid.w));
    }
}

TEST(GhostPlace, AWindowOfThePicturesShapeHasAnInsetThatCanBeHidden) {
    for (ScaleMode mode : {ScaleMode::Fit, ScaleMode::Integer}) {
        SCOPED_TRACE(scaleModeName(mode));
        const SDL_Rect laid = pictureLayout(mode, 1280, 800).target;
        SDL_Rect picture = laid;
        const GhostPlace place = ghostPlace(1280, 800, &picture, false);
        ASSERT_TRUE(place.shown);
        EXPECT_TRUE(place.inset);
        EXPECT_EQ(picture.x, laid.x);  // the picture stays where it was
        EXPECT_EQ(place.well.x, laid.x);
        EXPECT_EQ(place.well.y, laid.y);
        EXPECT_EQ(place.well.w, laid.w / 4);
        EXPECT_EQ(place.well.h, laid.h / 4);
        EXPECT_GE(place.caption.y, place.well.y);
        EXPECT_LE(place.caption.y + place.caption.h, place.well.y + place.well.h);
        EXPECT_FALSE(ghostPlace(1280, 800, &picture, true).shown);
    }
}

}  // namespace
