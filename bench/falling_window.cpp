// The least a window can do to show what the game shows while a block falls: a 640 x 400
// picture, black with a block of 5 x 5 cells, scaled to the window (nearest neighbour), the
// block one cell row lower every PERIOD ms (the game's fall at its normal speed). It draws and
// presents only when the picture changes and otherwise sleeps in SDL's event wait until the next
// change is due. A key press moves the block a cell sideways at once (right, then back left), so
// that it is also the yardstick of the way from a key to a changed frame. The yardstick of
// fit_cost.py.
//
//   falling_window [WIDTH HEIGHT [PERIOD_MS]]     (1280 800 1000)
#include <SDL.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 400;
constexpr int kCell = 16;
constexpr int kRows = 25 - 5;  // the rows the block's top passes through

void compose(std::vector<std::uint32_t>& pixels, int column, int row) {
    std::fill(pixels.begin(), pixels.end(), 0u);
    for (int y = 0; y < 5 * kCell; ++y) {
        for (int x = 0; x < 5 * kCell; ++x) {
            const bool edge = x % kCell == 0 || y % kCell == 0 || x % kCell == kCell - 1 || y % kCell == kCell - 1;
            pixels[(row * kCell + y) * kWidth + column * kCell + x] = edge ? 0xFFFF00u : 0xFF0000u;
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    const int width = argc > 2 ? std::atoi(argv[1]) : 1280;
    const int height = argc > 2 ? std::atoi(argv[2]) : 800;
    const Uint32 period = argc > 3 ? static_cast<Uint32>(std::atoi(argv[3])) : 1000;
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        std::fprintf(stderr, "falling_window: %s\n", SDL_GetError());
        return 1;
    }
    SDL_Window* window = SDL_CreateWindow("falling", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                          width, height, SDL_WINDOW_OPENGL);
    SDL_Renderer* renderer = window ? SDL_CreateRenderer(window, -1, SDL_RENDERER_PRESENTVSYNC) : nullptr;
    SDL_Texture* texture = renderer ? SDL_CreateTexture(renderer, SDL_PIXELFORMAT_RGB888,
                                                        SDL_TEXTUREACCESS_STREAMING, kWidth, kHeight)
                                    : nullptr;
    if (texture == nullptr) {
        std::fprintf(stderr, "falling_window: %s\n", SDL_GetError());
        return 1;
    }
    std::vector<std::uint32_t> pixels(kWidth * kHeight);
    const Uint32 start = SDL_GetTicks();
    int column = 13;
    int shownRow = -1;
    int shownColumn = -1;
    for (;;) {
        const Uint32 step = (SDL_GetTicks() - start) / period;
        const int row = static_cast<int>(step % kRows);
        if (row != shownRow || column != shownColumn) {
            compose(pixels, column, row);
            SDL_UpdateTexture(texture, nullptr, pixels.data(), kWidth * 4);
            SDL_RenderClear(renderer);
            SDL_RenderCopy(renderer, texture, nullptr, nullptr);
            SDL_RenderPresent(renderer);
            shownRow = row;
            shownColumn = column;
        }
        const Uint32 next = start + (step + 1) * period;
        const Uint32 now = SDL_GetTicks();
        SDL_Event event;
        if (SDL_WaitEventTimeout(&event, next > now ? static_cast<int>(next - now) : 0) == 0) continue;
        do {
            if (event.type == SDL_QUIT) {
                SDL_Quit();
                return 0;
            }
            if (event.type == SDL_KEYDOWN && event.key.repeat == 0) column = column == 13 ? 14 : 13;
        } while (SDL_PollEvent(&event));
    }
}
