// Shows frames in the window, in step with the display's refresh.
//
// The renderer lives on the main thread, as SDL's render API wants, beside the window's events.
// The game's thread composes a changed frame at once (before it sleeps) and hands it over
// without waiting; the main thread uploads and presents it with vsync, so it is the main thread,
// never a poll of the game's, that waits for the refresh.
#pragma once

#include <SDL.h>

#include <memory>
#include <string>

#include "platform/kit/frame.h"
#include "platform/sdl/scaling.h"

class Presenter {
public:
    ~Presenter() { stop(); }
    // Makes the renderer for the window. False (with the reason in error()) when none could be
    // made.
    bool start(SDL_Window* window);
    // Frees the renderer (before the window is destroyed).
    void stop();
    bool running() const { return renderer_ != nullptr; }
    const std::string& error() const { return error_; }

    // Shows the frame in the scale mode at the next refresh.
    void show(const Frame& frame, ScaleMode mode);
    // Draws the last frame again (the window was exposed or resized, or the scale changed).
    void redraw(ScaleMode mode);

private:
    void draw(ScaleMode mode);

    std::string error_;
    SDL_Renderer* renderer_ = nullptr;
    SDL_Texture* texture_ = nullptr;
    SDL_Texture* enlarged_ = nullptr;  // the picture at a whole factor, for the sharp modes
    int enlargedFactor_ = 0;
};
