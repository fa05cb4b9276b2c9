// The window host's own state, kept between runs in a small file of its own
// ($XDG_CONFIG_HOME/meridoka/window.state), never in the game's configuration file.
#pragma once

#include <string>

#include "platform/sdl/scaling.h"

struct WindowState {
    int width = 0;   // the window's size when not fullscreen, in screen points; 0: not known
    int height = 0;
    bool placed = false;  // whether x and y hold the window's last place
    int x = 0;
    int y = 0;
    bool fullscreen = false;
    ScaleMode scale = ScaleMode::Integer;
    bool muted = false;
};

// The state file's path, or empty when the user has no home folder.
std::string windowStatePath();

// Lines "name value": size W H, place X Y, fullscreen 0|1, scale integer|fit|4:3, mute 0|1.
// Unknown lines and values that do not read are left out, keeping the default.
WindowState parseWindowState(const std::string& text);
std::string formatWindowState(const WindowState& state);

// The state in the file, or the default one when there is none.
WindowState loadWindowState(const std::string& path);
// Writes the state through a temporary file renamed over the old one; false on failure.
bool saveWindowState(const std::string& path, const WindowState& state);
