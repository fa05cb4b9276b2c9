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
#include "platform/kit/sharp_scaler.h"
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

    // The sharp modes' picture at the target's size, brought up to date where the frame changed.
    SDL_Texture* sharpPicture(const PictureLayout& layout);

    std::string error_;
    SDL_Renderer* renderer_ = nullptr;
    SDL_Texture* texture_ = nullptr;     // the frame at its own size
    std::unique_ptr<Frame> frame_;       // the frame shown last
    SharpScaler scaler_;                 // the sharp modes' picture, drawn on the processor
    SDL_Texture* scaled_ = nullptr;      // scaler_'s picture, shown at its own size
};
