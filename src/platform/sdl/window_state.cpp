// The window host's state file: the window's size, place, fullscreen, scale mode and mute.
#include "platform/sdl/window_state.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "machine/files.h"
#include "machine/planescreen.h"
#include "machine/xdg.h"

namespace {

constexpr int kLargestSide = 16384;  // a size beyond this is no window size

// Zero fails here too, so the default WindowState, with its 0 by 0, counts as having no size kept.
// Reading, writing and opening all ask this one question.
bool sensibleSize(int width, int height) {
    return width > 0 && height > 0 && width <= kLargestSide && height <= kLargestSide;
}

// Zero passes, since a window may have no decorations on a side.
bool sensibleFrame(int side) { return side >= 0 && side <= 1000; }

// The decorations a window is given before the desktop has shown one (a title bar and thin
// borders): taken off the screen for the first window, so that it fits whole.
constexpr int kGuessedFrameSide = 4;
constexpr int kGuessedFrameTop = 40;

// The window's smallest size (host.cpp sets it too): half the picture.
constexpr int kSmallestWidth = kScreenWidth / 2;
constexpr int kSmallestHeight = kScreenHeight / 2;

// Where a frame of `extent` pixels starts in an area from `start` of `length` pixels: at
// `wanted` when it fits there, else moved just inside, else at the area's start.
int keptInside(int wanted, int extent, int start, int length) {
    // The outer max must come last, so that a frame longer than the area shows its start, not its
    // end. In an area from 0 of 1920, a frame of 808 wanted at 1500 goes to 1112; one of 2000
    // gives -80 and is put at 0.
    return std::max(start, std::min(wanted, start + length - extent));
}

}  // namespace

std::string windowStatePath() {
    const std::string config = xdgConfigHome();
    // The empty path goes on to loadWindowState and saveWindowState, which then give the defaults
    // and false without touching a file.
    if (config.empty()) return "";
    return config + "/meridoka/window.state";
}

WindowState parseWindowState(const std::string& text) {
    WindowState state;
    std::istringstream lines(text);
    std::string line;
    // Each line gets a stream of its own, so a value that fails to read spoils only its line. When
    // a name comes twice, the later good line wins.
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::string name;
        words >> name;
        if (name == "size") {
            int width = 0, height = 0;
            // The numbers go into locals first: a line with only one good number changes neither
            // field.
            if (words >> width >> height && sensibleSize(width, height)) {
                state.width = width;
                state.height = height;
            }
        } else if (name == "place") {
            int x = 0, y = 0;
            // Negative places are kept, as a display may lie left of or above the first one.
            // Whether the place is still on a display is settled in windowOpening.
            if (words >> x >> y) {
                state.placed = true;
                state.x = x;
                state.y = y;
            }
        } else if (name == "frame") {
            int left = 0, top = 0, right = 0, bottom = 0;
            if (words >> left >> top >> right >> bottom && sensibleFrame(left) &&
                sensibleFrame(top) && sensibleFrame(right) && sensibleFrame(bottom)) {
                state.framed = true;
                state.frameLeft = left;
                state.frameTop = top;
                state.frameRight = right;
                state.frameBottom = bottom;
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
    // The parser skips this line because its first word, #, is none of the names it knows.
    text << "# meridoka's window, as it was last closed\n";
    // Without a size line the next run loads 0 by 0 and opens as a first start.
    if (sensibleSize(state.width, state.height)) {
        text << "size " << state.width << ' ' << state.height << '\n';
    }
    if (state.placed) text << "place " << state.x << ' ' << state.y << '\n';
    if (state.framed) {
        text << "frame " << state.frameLeft << ' ' << state.frameTop << ' ' << state.frameRight
             << ' ' << state.frameBottom << '\n';
    }
    text << "fullscreen " << (state.fullscreen ? 1 : 0) << '\n';
    // The parser takes the mode as one word, so a mode's name must hold no space.
    text << "scale " << scaleModeName(state.scale) << '\n';
    text << "mute " << (state.muted ? 1 : 0) << '\n';
    return text.str();
}

WindowState loadWindowState(const std::string& path) {
    if (path.empty()) return WindowState{};
    std::ifstream file(path);
    if (!file) return WindowState{};
    std::ostringstream text;
    // An empty file puts nothing into the stream, and parsing the empty text gives the defaults.
    text << file.rdbuf();
    return parseWindowState(text.str());
}

bool saveWindowState(const std::string& path, const WindowState& state) {
    if (path.empty()) return false;
    const std::string folder = path.substr(0, path.rfind('/'));
    if (!makeFolders(folder)) return false;
    // Through the machine's one writer of whole files: never found half written.
    return replaceFile(path, formatWindowState(state));
}

WindowOpening windowOpening(const WindowState& state, const std::vector<SDL_Rect>& usableAreas) {
    WindowOpening opening;
    opening.firstStart = !sensibleSize(state.width, state.height);
    opening.width = opening.firstStart ? kScreenWidth : state.width;
    opening.height = opening.firstStart ? kScreenHeight : state.height;
    opening.scale = state.scale;
    // With no area to fit to, a kept size is used as it is, and firstWindow is not asked.
    if (usableAreas.empty()) {
        opening.x = opening.y = SDL_WINDOWPOS_CENTERED;
        return opening;
    }
    const int left = state.framed ? state.frameLeft : kGuessedFrameSide;
    const int top = state.framed ? state.frameTop : kGuessedFrameTop;
    const int right = state.framed ? state.frameRight : kGuessedFrameSide;
    const int bottom = state.framed ? state.frameBottom : kGuessedFrameSide;

    // The display that holds the middle of the window's last place.
    const SDL_Rect* area = nullptr;
    if (state.placed) {
        // The middle is that of the whole frame at its kept size, before any shrinking. At x 100
        // with sides of 4 and a width of 640, it is 100 + 648 / 2 = 424.
        const SDL_Point middle{state.x + (left + opening.width + right) / 2,
                               state.y + (top + opening.height + bottom) / 2};
        for (const SDL_Rect& each : usableAreas) {
            if (area == nullptr && SDL_PointInRect(&middle, &each)) area = &each;
        }
    }
    const bool stays = area != nullptr;
    if (!stays) area = &usableAreas.front();

    // The decorations come off before the window is fitted. The smallest size wins over a tiny
    // area, so there the frame can be larger than the area.
    const int roomWidth = std::max(kSmallestWidth, area->w - left - right);
    const int roomHeight = std::max(kSmallestHeight, area->h - top - bottom);
    if (opening.firstStart) {
        const FirstWindow first = firstWindow(roomWidth, roomHeight);
        opening.width = first.width;
        opening.height = first.height;
        opening.scale = first.mode;
    }
    // The first window passes through these limits as well. In an area 1920 wide with sides of 4
    // the room is 1912, so a kept width of 3000 becomes 1912 and the frame fills the area exactly.
    opening.width = std::max(kSmallestWidth, std::min(opening.width, roomWidth));
    opening.height = std::max(kSmallestHeight, std::min(opening.height, roomHeight));

    // Measured only now, because the size may just have been cut.
    const int frameWidth = left + opening.width + right;
    const int frameHeight = top + opening.height + bottom;
    if (stays) {
        opening.x = keptInside(state.x, frameWidth, area->x, area->w);
        opening.y = keptInside(state.y, frameHeight, area->y, area->h);
    } else {
        // A frame of 808 in an area of 1920 starts 556 in; one larger than the area starts at its
        // edge instead of before it.
        opening.x = area->x + std::max(0, (area->w - frameWidth) / 2);
        opening.y = area->y + std::max(0, (area->h - frameHeight) / 2);
    }
    return opening;
}

std::vector<SDL_Rect> displayUsableAreas() {
    std::vector<SDL_Rect> areas;
    // On failure SDL returns a negative count, so the list stays empty and windowOpening centres
    // the window.
    for (int display = 0; display < SDL_GetNumVideoDisplays(); ++display) {
        SDL_Rect area{};
        // A display that gives no usable bounds is left out, so a position in the list need not be
        // SDL's display number.
        if (SDL_GetDisplayUsableBounds(display, &area) == 0 && area.w > 0 && area.h > 0) {
            areas.push_back(area);
        }
    }
    return areas;
}

// Fullscreen is not checked here, while the state's size is meant to be the windowed one: call
// this only while the window is not fullscreen.
void rememberWindowPlace(SDL_Window* window, WindowState& state) {
    int top = 0, left = 0, bottom = 0, right = 0;
    // SDL's order is top, left, bottom, right, unlike that of the state and its file.
    if (SDL_GetWindowBordersSize(window, &top, &left, &bottom, &right) != 0) {
        top = left = bottom = right = 0;  // no decorations, or a desktop that does not say
    }
    int x = 0, y = 0;
    SDL_GetWindowSize(window, &state.width, &state.height);
    SDL_GetWindowPosition(window, &x, &y);
    state.placed = true;
    // With a left border of 4, a window reported at 104 is kept as 100, the value windowOpening
    // hands back for the frame.
    state.x = x - left;
    state.y = y - top;
    // Set even when the borders were not reported: the zeros then replace the guessed decorations
    // at the next opening.
    state.framed = true;
    state.frameLeft = left;
    state.frameTop = top;
    state.frameRight = right;
    state.frameBottom = bottom;
}
