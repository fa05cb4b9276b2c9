// The window host's state file: the window's size, place, fullscreen, scale mode and mute.
#include "platform/sdl/window_state.h"

#include <cstdio>
#include <fstream>
#include <sstream>

#include "machine/xdg.h"

namespace {

constexpr int kLargestSide = 16384;  // a size beyond this is no window size

bool sensibleSize(int width, int height) {
    return width > 0 && height > 0 && width <= kLargestSide && height <= kLargestSide;
}

}  // namespace

std::string windowStatePath() {
    const std::string config = xdgConfigHome();
    if (config.empty()) return "";
    return config + "/meridoka/window.state";
}

WindowState parseWindowState(const std::string& text) {
    WindowState state;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::string name;
        words >> name;
        if (name == "size") {
            int width = 0, height = 0;
            if (words >> width >> height && sensibleSize(width, height)) {
                state.width = width;
                state.height = height;
            }
        } else if (name == "place") {
            int x = 0, y = 0;
            if (words >> x >> y) {
                state.placed = true;
                state.x = x;
                state.y = y;
            }
        } else if (name == "fullscreen" || name == "mute") {
            int on = 0;
            if (words >> on && (on == 0 || on == 1)) {
                (name == "mute" ? state.muted : state.fullscreen) = on == 1;
            }
        } else if (name == "scale") {
            std::string mode;
            words >> mode;
            scaleModeFromName(mode.c_str(), &state.scale);
        }
    }
    return state;
}

std::string formatWindowState(const WindowState& state) {
    std::ostringstream text;
    text << "# meridoka's window, as it was last closed\n";
    if (sensibleSize(state.width, state.height)) {
        text << "size " << state.width << ' ' << state.height << '\n';
    }
    if (state.placed) text << "place " << state.x << ' ' << state.y << '\n';
    text << "fullscreen " << (state.fullscreen ? 1 : 0) << '\n';
    text << "scale " << scaleModeName(state.scale) << '\n';
    text << "mute " << (state.muted ? 1 : 0) << '\n';
    return text.str();
}

WindowState loadWindowState(const std::string& path) {
    if (path.empty()) return WindowState{};
    std::ifstream file(path);
    if (!file) return WindowState{};
    std::ostringstream text;
    text << file.rdbuf();
    return parseWindowState(text.str());
}

bool saveWindowState(const std::string& path, const WindowState& state) {
    if (path.empty()) return false;
    const std::string folder = path.substr(0, path.rfind('/'));
    if (!makeFolders(folder)) return false;
    const std::string temporary = path + ".new";
    {
        std::ofstream file(temporary, std::ios::trunc);
        file << formatWindowState(state);
        file.flush();
        if (!file) {
            std::remove(temporary.c_str());
            return false;
        }
    }
    if (std::rename(temporary.c_str(), path.c_str()) != 0) {
        std::remove(temporary.c_str());
        return false;
    }
    return true;
}
