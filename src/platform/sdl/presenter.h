// Shows frames in the window from a thread of its own, in step with the display's refresh.
//
// The game's polls must never wait for the display, and a frame must reach the screen at the
// next refresh after it changed, without tearing. So the renderer lives on this thread, made
// with vsync: the game thread composes a changed frame at once (before it sleeps) and hands it
// over without waiting; this thread uploads and presents it, and it is this thread that waits
// for the refresh. While a handed-over frame has not been taken yet, the game thread composes
// no other one (the newest screen is composed at a later poll), so a fast-changing screen costs
// at most one composition per refresh. Window events stay on the game thread, as SDL wants.
#pragma once

#include <SDL.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/kit/frame.h"
#include "platform/sdl/scaling.h"

class Presenter {
public:
    ~Presenter() { stop(); }
    // Starts the thread and its renderer for the window. False (with the reason in error()) when
    // no renderer could be made.
    bool start(SDL_Window* window);
    // Ends the thread and frees the renderer (before the window is destroyed).
    void stop();
    bool running() const { return thread_.joinable(); }
    const std::string& error() const { return error_; }

    // Whether a new frame may be handed over now (the last one has been taken).
    bool readyForFrame();
    // Hands over a frame to be shown at the next refresh in the scale mode (copied; never waits).
    void show(const Frame& frame, ScaleMode mode);
    // Draws the last frame again (the window was exposed or resized, or the scale changed).
    void redraw(ScaleMode mode);

private:
    void run(SDL_Window* window);
    bool makeRenderer(SDL_Window* window);
    void freeRenderer();
    void draw(ScaleMode mode);

    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    bool frameWaiting_ = false;
    bool redrawWaiting_ = false;
    ScaleMode mode_ = ScaleMode::Integer;
    std::unique_ptr<Frame> handedOver_ = std::make_unique<Frame>();

    // Started: set once the thread has made (or failed to make) its renderer.
    bool startDone_ = false;
    bool startOk_ = false;
    std::string error_;

    // The thread's own.
    std::unique_ptr<Frame> shown_ = std::make_unique<Frame>();
    SDL_Renderer* renderer_ = nullptr;
    SDL_Texture* texture_ = nullptr;
    SDL_Texture* enlarged_ = nullptr;  // the picture at a whole factor, for the sharp modes
    int enlargedFactor_ = 0;
};
