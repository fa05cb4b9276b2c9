// The ghost in the window (platform/replay/ghost.h): in the margin a wide window leaves beside
// the 640 x 400 picture, scaled to fit, its caption under it; in a window of the picture's own
// shape, a small inset in the picture's top left corner. F7 hides it and shows it again. The
// renderer's thread draws it; a screenshot (F12) is the game's own picture and never shows it.
#pragma once

#include <SDL.h>

#include "platform/replay/ghost.h"

// The ghost the window draws: the game's thread puts it here.
GhostSlot& windowGhostSlot();

// Where the ghost goes in a drawable area of width x height with the picture at `picture`. In
// the margin the picture moves aside (picture is changed) to leave the ghost one margin as wide
// as both were. Hidden: nowhere, and the picture stays.
struct GhostPlace {
    bool shown = false;
    bool inset = false;
    SDL_Rect well{};     // the ghost's picture
    SDL_Rect caption{};  // its caption's lines, under it
    int textScale = 1;   // the caption's glyphs enlarged by this factor
};
GhostPlace ghostPlace(int width, int height, SDL_Rect* picture, bool hidden);

// The renderer's thread: where the ghost goes, if there is one (the picture moved aside for it
// in a margin), and drawing it there once the picture is drawn.
GhostPlace placeGhost(int width, int height, SDL_Rect* picture);
void drawGhost(SDL_Renderer* renderer, const GhostPlace& place);
// F7: hides the ghost, or shows it again; false when no ghost races (the key does nothing).
bool toggleGhost(bool* hiddenNow);
// Frees the textures (before the renderer goes).
void releaseGhost();
