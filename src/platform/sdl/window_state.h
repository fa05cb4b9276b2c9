// The window host's own state, kept between runs in a small file of its own
// ($XDG_CONFIG_HOME/meridoka/window.state), never in the game's configuration file.
#pragma once

#include <SDL.h>

#include <string>
#include <vector>

#include "platform/sdl/scaling.h"

struct WindowState {
    int width = 0;   // the window's size when not fullscreen, in screen points; 0: not known
    int height = 0;
    bool placed = false;  // whether x and y hold the window's last place
    int x = 0;            // the place of the window's frame (its decorations' top left)
    int y = 0;
    // The decorations around the window as the desktop drew them last time (left, top, right,
    // bottom), for fitting the next window to the screen; unknown before the first run.
    bool framed = false;
    int frameLeft = 0, frameTop = 0, frameRight = 0, frameBottom = 0;
    bool fullscreen = false;
    ScaleMode scale = ScaleMode::Integer;
    bool muted = false;
};

// The state file's path, or empty when the user has no home folder.
std::string windowStatePath();

// Lines "name value": size W H, place X Y, frame L T R B, fullscreen 0|1,
// scale integer|fit|4:3, mute 0|1.
// Unknown lines and values that do not read are left out, keeping the default.
WindowState parseWindowState(const std::string& text);
std::string formatWindowState(const WindowState& state);

// The state in the file, or the default one when there is none.
WindowState loadWindowState(const std::string& path);
// Writes the state through a temporary file renamed over the old one; false on failure.
bool saveWindowState(const std::string& path, const WindowState& state);

// How the window opens: its frame's place, its size (without the frame) and the scale mode.
struct WindowOpening {
    int x = 0, y = 0;
    int width = 0, height = 0;
    ScaleMode scale = ScaleMode::Integer;
    bool firstStart = false;  // no size was kept: the size and the mode were chosen now
};

// The window of the state, fitted to the usable area of the display it opens on (the one that
// holds the middle of its last place, else the first): never larger than that area, and moved
// inside it. Without a kept size (the first start) the window is the largest sharp picture of
// firstWindow() in the first display's area, in the middle of it. With no display known the
// picture's own size is used.
WindowOpening windowOpening(const WindowState& state, const std::vector<SDL_Rect>& usableAreas);
// The usable areas (less panels and docks) of the displays SDL knows, the first display first.
std::vector<SDL_Rect> displayUsableAreas();
// Notes the window's size, the place of its frame and the frame itself into the state: SDL
// reports the place inside the frame, while a window opened at a place gets its frame there.
void rememberWindowPlace(SDL_Window* window, WindowState& state);
