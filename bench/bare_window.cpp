// The yardstick of the window's benchmark (window_latency.py): a bare SDL window of 1280 x 800,
// as the game's is on a 1280 x 1024 screen, that presents a frame once and then answers every key
// press with a new frame presented at once (a 640 x 400 picture shown at twice its size, as the
// game's frames are). Between them it either only waits for events (its processor time is that
// of a still window: the least a window can cost), or, with --pump, pumps events once every
// poll of the game's pace (kPollMicroseconds, on a schedule), as the game's own window did before
// its polls were put on a thread of their own.
#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

#include "machine/machine.h"

namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 400;

void present(SDL_Renderer* renderer, SDL_Texture* texture, int shade) {
    static std::vector<std::uint32_t> pixels(kWidth * kHeight);
    std::fill(pixels.begin(), pixels.end(), static_cast<std::uint32_t>(shade) << 16);
    SDL_UpdateTexture(texture, nullptr, pixels.data(), kWidth * 4);
    SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
    SDL_RenderClear(renderer);
    SDL_RenderCopy(renderer, texture, nullptr, nullptr);
    SDL_RenderPresent(renderer);
}

}  // namespace

int main(int argc, char** argv) {
    const bool pump = argc > 1 && std::strcmp(argv[1], "--pump") == 0;
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        std::fprintf(stderr, "bare_window: %s\n", SDL_GetError());
        return 1;
    }
    SDL_Window* window = SDL_CreateWindow("bare", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                          kWidth * 2, kHeight * 2, SDL_WINDOW_OPENGL);
    SDL_Renderer* renderer =
        window != nullptr ? SDL_CreateRenderer(window, -1, SDL_RENDERER_PRESENTVSYNC) : nullptr;
    SDL_Texture* texture = renderer != nullptr
                               ? SDL_CreateTexture(renderer, SDL_PIXELFORMAT_RGB888,
                                                   SDL_TEXTUREACCESS_STREAMING, kWidth, kHeight)
                               : nullptr;
    if (texture == nullptr) {
        std::fprintf(stderr, "bare_window: %s\n", SDL_GetError());
        return 1;
    }
    int shade = 0;
    present(renderer, texture, shade);
    constexpr std::chrono::microseconds kPoll{kPollMicroseconds};
    auto nextPoll = std::chrono::steady_clock::now();
    for (bool running = true; running;) {
        SDL_Event event;
        if (!pump && !SDL_WaitEvent(&event)) break;
        bool waited = !pump;  // the event the wait returned comes first
        while (waited || SDL_PollEvent(&event)) {
            waited = false;
            if (event.type == SDL_QUIT) running = false;
            if (event.type != SDL_KEYDOWN) continue;
            shade = (shade + 64) % 256;
            present(renderer, texture, shade);
        }
        if (pump) {
            nextPoll += kPoll;
            std::this_thread::sleep_until(nextPoll);
        }
    }
    SDL_Quit();
    return 0;
}
