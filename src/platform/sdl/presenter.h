// Shows frames in the window, in step with the display's refresh.
//
// The renderer lives on the main thread, as SDL's render API wants, beside the window's events.
// The game's thread composes a changed frame at once (before it sleeps) and hands it over
// without waiting; the main thread uploads and presents it with vsync, so it is the main thread,
// never a poll of the game's, that waits for the refresh.
//
// Where the renderer keeps what it drew from one present to the next (a software rasterizer:
// see keepsWhatItDrew in presenter.cpp), a frame in the sharp modes is drawn only where the
// picture changed; everywhere else, and whenever something else is drawn over the picture, the
// whole window is drawn.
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

    // Shows the frame in the scale mode at the next refresh; whole: the whole window is drawn
    // (it was exposed or resized, or what is drawn over the picture changed).
    void show(const Frame& frame, ScaleMode mode, bool whole);
    // Draws the last frame again, whole (the window was exposed or resized, or the scale
    // changed).
    void redraw(ScaleMode mode);

private:
    void draw(ScaleMode mode, bool whole);

    // The sharp modes' picture at the target's size, brought up to date where the frame changed
    // (*changed: that part of it, in its own pixels).
    SDL_Texture* sharpPicture(const PictureLayout& layout, SharpScaler::Area* changed);

    // What the renderer's back buffer holds after the last present, when it is the picture
    // alone (nothing drawn over it): which texture, where, in an output of which size.
    struct Held {
        SDL_Texture* source = nullptr;  // none: not known
        SDL_Rect target{};
        int width = 0;
        int height = 0;
        bool same(const Held& other) const;
    };

    std::string error_;
    SDL_Renderer* renderer_ = nullptr;
    bool keepsWhatItDrew_ = false;       // the back buffer holds the last frame after a present
    Held held_;
    SDL_Texture* texture_ = nullptr;     // the frame at its own size
    bool textureStale_ = false;          // texture_ is older than frame_
    std::unique_ptr<Frame> frame_;       // the frame shown last
    SharpScaler scaler_;                 // the sharp modes' picture, drawn on the processor
    SDL_Texture* scaled_ = nullptr;      // scaler_'s picture, shown at its own size
};
