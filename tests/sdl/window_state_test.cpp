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

TEST(Scaling, F10CyclesTheModes) {
    EXPECT_EQ(nextScaleMode(ScaleMode::Integer), ScaleMode::Fit);
    EXPECT_EQ(nextScaleMode(ScaleMode::Fit), ScaleMode::FourThree);
    EXPECT_EQ(nextScaleMode(ScaleMode::FourThree), ScaleMode::Integer);
}

TEST(Scaling, TheFirstWindowIsTheLargestSharpPicture) {
    struct Case {
        int areaWidth, areaHeight;
        FirstWindow window;
    } cases[] = {
        // A laptop's 1366 x 768 less a panel and the frame: 1x would leave half the height
        // empty, so the sharp fit fills it.
        {1358, 700, {1120, 700, ScaleMode::Fit}},
        // 1280 x 1024 less the frame: 2x no longer fits the width; the fit fills the width.
        {1272, 980, {1272, 795, ScaleMode::Fit}},
        {1275, 980, {1272, 795, ScaleMode::Fit}},  // the window has the picture's shape
        // Room for 2x that leaves little more than a fifth unused: still the fit.
        {1912, 1032, {1648, 1030, ScaleMode::Fit}},
        // Where the whole factor fills four fifths of the fit's height, it is kept.
        {1920, 1000, {1280, 800, ScaleMode::Integer}},
        {2552, 1392, {1920, 1200, ScaleMode::Integer}},
        {1280, 800, {1280, 800, ScaleMode::Integer}},
        // Smaller than the picture: the picture's own size.
        {500, 300, {640, 400, ScaleMode::Integer}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.areaWidth) + "x" + std::to_string(c.areaHeight));
        const FirstWindow got = firstWindow(c.areaWidth, c.areaHeight);
        EXPECT_EQ(got.width, c.window.width);
        EXPECT_EQ(got.height, c.window.height);
        EXPECT_EQ(got.mode, c.window.mode);
    }
}

WindowState keptWindow(int width, int height, int x, int y) {
    WindowState state;
    state.width = width;
    state.height = height;
    state.placed = true;
    state.x = x;
    state.y = y;
    state.framed = true;
    state.frameLeft = 1;
    state.frameTop = 20;
    state.frameRight = 1;
    state.frameBottom = 5;
    state.scale = ScaleMode::FourThree;
    return state;
}

TEST(WindowOpening, AKeptWindowFitsTheScreenItOpensOn) {
    const SDL_Rect laptop{0, 0, 1366, 768};
    const SDL_Rect besideIt{1366, 0, 1920, 1050};
    struct Case {
        const char* what;
        WindowState state;
        std::vector<SDL_Rect> areas;
        int x, y, width, height;
    } cases[] = {
        {"kept as it was", keptWindow(640, 400, 100, 100), {laptop}, 100, 100, 640, 400},
        {"too tall for the laptop: as tall as the area less the frame, and moved inside",
         keptWindow(1280, 800, 300, 200), {laptop}, 84, 0, 1280, 743},
        {"too large every way", keptWindow(1800, 1000, 0, 0), {laptop}, 0, 0, 1364, 743},
        {"hanging off the right and bottom: moved inside",
         keptWindow(640, 400, 1000, 500), {laptop}, 724, 343, 640, 400},
        {"hanging off the top left: moved inside", keptWindow(640, 400, -300, -10), {laptop},
         0, 0, 640, 400},
        {"on the second display: kept there, fitted to it", keptWindow(1800, 1100, 1500, 10),
         {laptop, besideIt}, 1484, 0, 1800, 1025},
        {"its display unplugged: the middle of the first", keptWindow(640, 400, 2000, 300),
         {laptop}, 362, 171, 640, 400},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const WindowOpening opening = windowOpening(c.state, c.areas);
        EXPECT_EQ(opening.x, c.x);
        EXPECT_EQ(opening.y, c.y);
        EXPECT_EQ(opening.width, c.width);
        EXPECT_EQ(opening.height, c.height);
        EXPECT_FALSE(opening.firstStart);
        EXPECT_EQ(opening.scale, ScaleMode::FourThree);  // the kept mode
    }
}

TEST(WindowOpening, TheFirstStartChoosesSizeAndModeInTheMiddleOfTheFirstDisplay) {
    const WindowOpening laptop = windowOpening(WindowState{}, {{0, 0, 1366, 768}});
    EXPECT_TRUE(laptop.firstStart);
    EXPECT_EQ(laptop.scale, ScaleMode::Fit);
    // As tall as the height less a guessed frame allows, in the picture's shape.
    EXPECT_LE(laptop.height, 768 - 40 - 4);
    EXPECT_GT(laptop.height, 768 - 40 - 4 - 5);
    EXPECT_EQ(laptop.width * 10, laptop.height * 16);
    EXPECT_EQ(laptop.x, (1366 - laptop.width - 8) / 2);
    EXPECT_EQ(laptop.y, (768 - laptop.height - 44) / 2);
    const WindowOpening large = windowOpening(WindowState{}, {{0, 0, 2560, 1440}, {2560, 0, 800, 600}});
    EXPECT_EQ(large.scale, ScaleMode::Integer);
    EXPECT_EQ(large.width, 1920);
    EXPECT_EQ(large.height, 1200);
    // No display known: the picture's size, where the desktop puts it.
    const WindowOpening blind = windowOpening(WindowState{}, {});
    EXPECT_EQ(blind.width, 640);
    EXPECT_EQ(blind.x, SDL_WINDOWPOS_CENTERED);
}

TEST(WindowStateFile, WhatIsWrittenReadsBackAndBadLinesKeepTheDefaults) {
    WindowState state = keptWindow(1366, 768, -20, 40);
    WindowState back = parseWindowState(formatWindowState(state));
    EXPECT_EQ(back.width, 1366);
    EXPECT_EQ(back.height, 768);
    EXPECT_TRUE(back.placed);
    EXPECT_EQ(back.x, -20);
    EXPECT_EQ(back.y, 40);
    EXPECT_TRUE(back.framed);
    EXPECT_EQ(back.frameLeft, 1);
    EXPECT_EQ(back.frameTop, 20);
    EXPECT_EQ(back.frameRight, 1);
    EXPECT_EQ(back.frameBottom, 5);
    EXPECT_EQ(back.scale, ScaleMode::FourThree);
    // Fullscreen and mute each read back as themselves, never as the other.
    for (const bool fullscreen : {false, true}) {
        state.fullscreen = fullscreen;
        state.muted = !fullscreen;
        back = parseWindowState(formatWindowState(state));
        EXPECT_EQ(back.fullscreen, fullscreen);
        EXPECT_EQ(back.muted, !fullscreen);
    }

    WindowState bad = parseWindowState(
        "size 0 400\nsize 99999 2\nscale huge\nmute 7\nplace x\nframe 1 2 3\nzoom 3\n");
    EXPECT_EQ(bad.width, 0);
    EXPECT_FALSE(bad.placed);
    EXPECT_FALSE(bad.framed);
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
