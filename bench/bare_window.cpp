// The yardstick for the window's latency benchmark: a bare SDL window that answers every key
// press with a new frame presented at once, and otherwise only pumps events, once every poll of
// the game's pace (kPollMicroseconds, on a schedule as the game's window keeps it), so that both
// wake the same number of times a second.
#include <SDL.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "machine/machine.h"

int main(int, char**) {
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        std::fprintf(stderr, "bare_window: %s\n", SDL_GetError());
        return 1;
    }
    SDL_Window* window = SDL_CreateWindow("bare", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 640,
                                          400, 0);
    SDL_Renderer* renderer = window != nullptr ? SDL_CreateRenderer(window, -1, 0) : nullptr;
    if (renderer == nullptr) {
        std::fprintf(stderr, "bare_window: %s\n", SDL_GetError());
        return 1;
    }
    constexpr std::chrono::microseconds kPoll{kPollMicroseconds};
    auto nextPoll = std::chrono::steady_clock::now();
    int shade = 0;
    for (bool running = true; running;) {
        SDL_Event event;
        while (SDL_PollEvent(&event)) {
            if (event.type == SDL_QUIT) running = false;
            if (event.type != SDL_KEYDOWN) continue;
            shade = (shade + 64) % 256;
            SDL_SetRenderDrawColor(renderer, static_cast<Uint8>(shade), 0, 0, 255);
            SDL_RenderClear(renderer);
            SDL_RenderPresent(renderer);
        }
        nextPoll += kPoll;
        std::this_thread::sleep_until(nextPoll);
    }
    SDL_Quit();
    return 0;
}
