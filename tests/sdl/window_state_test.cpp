// The picture's place in the window for each scale mode, and the window's state file.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/sdl/window_state.h"

namespace {

TEST(Scaling, EachModeOnALaptopScreenAndOthers) {
    struct Case {
        ScaleMode mode;
        int width, height;
        SDL_Rect target;
        int sharpFactor;
    } cases[] = {
        // 1366 x 768: whole scaling stays at 1x; fit fills the height; 4:3 the old shape.
        {ScaleMode::Integer, 1366, 768, {363, 184, 640, 400}, 0},
        {ScaleMode::Fit, 1366, 768, {69, 0, 1228, 768}, 2},
        {ScaleMode::FourThree, 1366, 768, {171, 0, 1024, 768}, 2},
        // 1920 x 1080: 2x whole; fit at 2.7 is drawn from a 3x picture.
        {ScaleMode::Integer, 1920, 1080, {320, 140, 1280, 800}, 0},
        {ScaleMode::Fit, 1920, 1080, {96, 0, 1728, 1080}, 3},
        {ScaleMode::FourThree, 1920, 1080, {240, 0, 1440, 1080}, 3},
        // An exact whole size needs no smooth pass.
        {ScaleMode::Fit, 1280, 800, {0, 0, 1280, 800}, 0},
        // A tall window: the picture fills the width.
        {ScaleMode::Fit, 800, 1200, {0, 350, 800, 500}, 2},
        // Smaller than the picture: shrunk to fit in every mode.
        {ScaleMode::Integer, 320, 400, {0, 100, 320, 200}, 0},
        {ScaleMode::FourThree, 320, 200, {0, 0, 320, 200}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(scaleModeName(c.mode)) + " " + std::to_string(c.width) + "x" +
                     std::to_string(c.height));
        PictureLayout layout = pictureLayout(c.mode, c.width, c.height);
        EXPECT_EQ(layout.target.x, c.target.x);
        EXPECT_EQ(layout.target.y, c.target.y);
        EXPECT_EQ(layout.target.w, c.target.w);
        EXPECT_EQ(layout.target.h, c.target.h);
        EXPECT_EQ(layout.sharpFactor, c.sharpFactor);
    }
}

TEST(Scaling, F10CyclesTheModesAndTheOpeningScaleFitsTheUsableArea) {
    EXPECT_EQ(nextScaleMode(ScaleMode::Integer), ScaleMode::Fit);
    EXPECT_EQ(nextScaleMode(ScaleMode::Fit), ScaleMode::FourThree);
    EXPECT_EQ(nextScaleMode(ScaleMode::FourThree), ScaleMode::Integer);
    EXPECT_EQ(largestWholeScale(1366, 740), 1);  // a laptop's screen less its panel
    EXPECT_EQ(largestWholeScale(1920, 1050), 2);
    EXPECT_EQ(largestWholeScale(3840, 2100), 5);
    EXPECT_EQ(largestWholeScale(500, 300), 1);
}

TEST(WindowStateFile, WhatIsWrittenReadsBackAndBadLinesKeepTheDefaults) {
    WindowState state;
    state.width = 1366;
    state.height = 768;
    state.placed = true;
    state.x = -20;
    state.y = 40;
    state.fullscreen = true;
    state.scale = ScaleMode::FourThree;
    state.muted = true;
    WindowState back = parseWindowState(formatWindowState(state));
    EXPECT_EQ(back.width, 1366);
    EXPECT_EQ(back.height, 768);
    EXPECT_TRUE(back.placed);
    EXPECT_EQ(back.x, -20);
    EXPECT_EQ(back.y, 40);
    EXPECT_TRUE(back.fullscreen);
    EXPECT_EQ(back.scale, ScaleMode::FourThree);
    EXPECT_TRUE(back.muted);

    WindowState bad = parseWindowState("size 0 400\nsize 99999 2\nscale huge\nmute 7\nplace x\nzoom 3\n");
    EXPECT_EQ(bad.width, 0);
    EXPECT_FALSE(bad.placed);
    EXPECT_EQ(bad.scale, ScaleMode::Integer);
    EXPECT_FALSE(bad.muted);
}

TEST(WindowStateFile, LivesUnderTheConfigHomeAndIsSavedThere) {
    const std::filesystem::path home =
        std::filesystem::temp_directory_path() / ("meridoka-state-" + std::to_string(::getpid()));
    std::filesystem::remove_all(home);
    ::setenv("XDG_CONFIG_HOME", home.c_str(), 1);
    const std::string path = windowStatePath();
    EXPECT_EQ(path, (home / "meridoka" / "window.state").string());
    EXPECT_EQ(loadWindowState(path).width, 0);  // no file yet: the defaults
    WindowState state;
    state.scale = ScaleMode::Fit;
    ASSERT_TRUE(saveWindowState(path, state));
    EXPECT_EQ(loadWindowState(path).scale, ScaleMode::Fit);
    EXPECT_FALSE(std::filesystem::exists(path + ".new"));
    // A relative XDG_CONFIG_HOME is ignored, as the rules say: HOME/.config is used.
    ::setenv("XDG_CONFIG_HOME", "relative", 1);
    ::setenv("HOME", home.c_str(), 1);
    EXPECT_EQ(windowStatePath(), (home / ".config" / "meridoka" / "window.state").string());
    std::filesystem::remove_all(home);
}

}  // namespace
