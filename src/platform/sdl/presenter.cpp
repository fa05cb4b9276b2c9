// Shows the window's frames, in step with the display's refresh (on the main thread).
#include "platform/sdl/presenter.h"

#include <SDL_opengl.h>

#include <cstring>

#include "platform/sdl/ghost_view.h"
#include "platform/sdl/notice.h"

namespace {

// Whether the back buffer still holds what was drawn after a present, so that a frame may be
// drawn only where it changed. A software rasterizer draws the whole window at every present's
// cost (a window-sized texture copied pixel by pixel, where the integer picture magnifies a small
// one), and these keep their one back buffer: SDL's own renderer (the window's surface) and
// Mesa's llvmpipe and softpipe on X (copied into the window at each present). A GPU's driver
// may hand over another buffer at any present, and copies a window in next to no time. Checked
// on the renderer itself once: a colour presented is still there to read.
bool keepsWhatItDrew(SDL_Renderer* renderer) {
    SDL_RendererInfo info;
    if (SDL_GetRendererInfo(renderer, &info) != 0) return false;
    bool software = (info.flags & SDL_RENDERER_SOFTWARE) != 0;
    const char* driver = SDL_GetCurrentVideoDriver();
    if (!software && std::strncmp(info.name, "opengl", 6) == 0 && driver != nullptr &&
        std::strcmp(driver, "x11") == 0) {
        using GetString = const GLubyte*(APIENTRY*)(GLenum);
        const auto getString = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
        const GLubyte* name = getString != nullptr ? getString(GL_RENDERER) : nullptr;
        const char* text = reinterpret_cast<const char*>(name);
        software = text != nullptr && (std::strstr(text, "llvmpipe") != nullptr ||
                                       std::strstr(text, "softpipe") != nullptr);
    }
    if (!software) return false;
    SDL_SetRenderDrawColor(renderer, 1, 2, 3, 255);  // black to the eye
    SDL_RenderClear(renderer);
    SDL_RenderPresent(renderer);
    Uint32 pixel = 0;
    const SDL_Rect corner{0, 0, 1, 1};
    if (SDL_RenderReadPixels(renderer, &corner, SDL_PIXELFORMAT_RGB888, &pixel, 4) != 0) return false;
    return (pixel & 0xFFFFFF) == 0x010203;
}

bool sameRect(const SDL_Rect& a, const SDL_Rect& b) {
    return a.x == b.x && a.y == b.y && a.w == b.w && a.h == b.h;
}

}  // namespace

bool Presenter::Held::same(const Held& other) const {
    return source == other.source && sameRect(target, other.target) && width == other.width &&
           height == other.height;
}

bool Presenter::start(SDL_Window* window) {
    stop();
    renderer_ = SDL_CreateRenderer(window, -1, SDL_RENDERER_PRESENTVSYNC);
    if (renderer_ == nullptr) renderer_ = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
    if (renderer_ != nullptr) {
        texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING,
                                     kScreenWidth, kScreenHeight);
    }
    if (texture_ == nullptr) {
        error_ = SDL_GetError();
        stop();
        return false;
    }
    SDL_SetTextureScaleMode(texture_, SDL_ScaleModeNearest);
    textureStale_ = true;  // a new texture: the frame shown last goes into it when it is drawn
    keepsWhatItDrew_ = keepsWhatItDrew(renderer_);
    return true;
}

void Presenter::stop() {
    releaseNotice();
    releaseGhost();
    if (scaled_ != nullptr) SDL_DestroyTexture(scaled_);
    if (texture_ != nullptr) SDL_DestroyTexture(texture_);
    if (renderer_ != nullptr) SDL_DestroyRenderer(renderer_);
    scaled_ = nullptr;
    scaler_.resize(0, 0, 1);
    texture_ = nullptr;
    renderer_ = nullptr;
    keepsWhatItDrew_ = false;
    held_ = Held{};
}

void Presenter::show(const Frame& frame, ScaleMode mode, bool whole) {
    if (renderer_ == nullptr) return;
    if (!frame_) frame_ = std::make_unique<Frame>();
    *frame_ = frame;
    textureStale_ = true;
    draw(mode, whole);  // waits for the refresh when the renderer has vsync
}

void Presenter::redraw(ScaleMode mode) {
    if (renderer_ != nullptr) draw(mode, true);
}

void Presenter::draw(ScaleMode mode, bool whole) {
    int width = 0;
    int height = 0;
    if (SDL_GetRendererOutputSize(renderer_, &width, &height) != 0 || width <= 0 || height <= 0) {
        return;
    }
    const PictureLayout layout = pictureLayout(mode, width, height);
    SDL_Texture* source = nullptr;
    SharpScaler::Area changed;
    if (layout.sharpFactor > 0) source = sharpPicture(layout, &changed);
    if (source == nullptr) {  // the picture straight to the target
        source = texture_;
        if (textureStale_ && frame_) SDL_UpdateTexture(texture_, nullptr, frame_->pixels, kScreenWidth * 4);
        textureStale_ = false;
    }
    SDL_Rect target = layout.target;
    const GhostPlace ghost = placeGhost(width, height, &target);  // in a margin, moves the picture
    const Held now{source, target, width, height};
    if (!whole && keepsWhatItDrew_ && source == scaled_ && !ghost.shown && held_.same(now)) {
        // The back buffer holds the frame before: only the part that changed is drawn.
        if (!changed.empty()) {
            const SDL_Rect from{changed.x, changed.y, changed.width, changed.height};
            const SDL_Rect to{target.x + changed.x, target.y + changed.y, changed.width, changed.height};
            SDL_RenderCopy(renderer_, source, &from, &to);
        }
    } else {
        // A picture that fills the window leaves no border to blacken (the fit of a first start).
        if (!sameRect(target, SDL_Rect{0, 0, width, height})) {
            SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
            SDL_RenderClear(renderer_);
        }
        SDL_RenderCopy(renderer_, source, nullptr, &target);
        drawGhost(renderer_, ghost);
    }
    const bool noticed = drawNotice(renderer_, width, height);
    held_ = ghost.shown || noticed ? Held{} : now;
    SDL_RenderPresent(renderer_);
}

// One smooth scale of the picture at a whole factor, drawn on the processor where the frame
// changed: the renderer only copies it (the picture enlarged and scaled down by the renderer
// cost the software rasterizer three times the integer picture's work at every frame).
SDL_Texture* Presenter::sharpPicture(const PictureLayout& layout, SharpScaler::Area* changed) {
    if (!frame_) return nullptr;
    const int width = layout.target.w;
    const int height = layout.target.h;
    if (scaled_ == nullptr || scaler_.width() != width || scaler_.height() != height ||
        scaler_.factor() != layout.sharpFactor) {
        if (scaled_ != nullptr) SDL_DestroyTexture(scaled_);
        held_ = Held{};  // a new texture may come at the old one's address
        scaled_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING,
                                    width, height);
        if (scaled_ == nullptr) {
            scaler_.resize(0, 0, 1);
            return nullptr;
        }
        SDL_SetTextureScaleMode(scaled_, SDL_ScaleModeNearest);
        scaler_.resize(width, height, layout.sharpFactor);
    }
    *changed = scaler_.scale(*frame_);
    if (!changed->empty()) {
        const SDL_Rect area{changed->x, changed->y, changed->width, changed->height};
        SDL_UpdateTexture(scaled_, &area,
                          scaler_.pixels() + static_cast<std::size_t>(changed->y) * static_cast<std::size_t>(width) + changed->x,
                          width * 4);
    }
    return scaled_;
}
