// The Playfield and the falling block: the game's own random numbers, the new-game reset, the
// choice of the next block (with the special character and the preview), and loading, drawing,
// testing and turning the PieceGrid.
#include <algorithm>
#include <cstring>

#include "config/config.h"
#include "data/blocks.h"
#include "data/graphics.h"
#include "machine/machine.h"
#include "machine/planescreen.h"
#include "rules/game.h"
#include "screen/draw.h"

GameState gGame{};

namespace {

// A 32-bit linear congruential generator; the answer is bits 16 to 30 of the state, so it runs
// from 0 to 32767 and gives the same sequence on every machine for one seed.
std::uint32_t gRandomState = 1;

std::uint8_t& pieceCell(int row, int column) { return gGame.piece[row * kPieceSize + column]; }

// One cycle of four grid cells of a quarter turn. Turning left, each cell takes the value of the
// next one in the cycle (a takes b, b takes c, c takes d, d takes a); turning right undoes that.
void turnCycle(std::uint8_t& a, std::uint8_t& b, std::uint8_t& c, std::uint8_t& d, bool left) {
    std::uint8_t kept = a;
    if (left) {
        a = b;
        b = c;
        c = d;
        d = kept;
    } else {
        kept = d;
        d = c;
        c = b;
        b = a;
        a = kept;
    }
}

// The turn is made in place, ring by ring about the centre cell (2, 2): the outer ring in four
// cycles, the inner ring in two. The cycle of (r, c) runs through (c, 4 - r), (4 - r, 4 - c) and
// (4 - c, r).
void turnPiece(bool left) {
    for (int ring = 0; ring < 2; ++ring) {
        int last = 4 - ring;
        for (int i = ring; i < last; ++i) {
            turnCycle(pieceCell(ring, i), pieceCell(i, last), pieceCell(last, 4 - i),
                      pieceCell(4 - i, ring), left);
        }
    }
}

}  // namespace

void seedRandom(std::uint32_t seed) { gRandomState = seed; }

int nextRandom() {
    gRandomState = gRandomState * 1103515245u + 12345u;
    return static_cast<int>((gRandomState >> 16) & 0x7FFFu);
}

std::uint8_t boardAt(int column, int row) {
    if (column < 0 || column >= kBoardColumns || row < 0 || row >= kBoardRows) return kWallCode;
    return gGame.playfield[row * kBoardColumns + column];
}

std::int16_t levelFilter(int odds) {
    // BLOCKNUM is at least 1 and at most 255 once the block file has loaded; the clamp only keeps
    // an unloaded table from dividing by zero or reading past the level array.
    int count = std::clamp<int>(gConfig.BLOCKNUM, 1, kMaxBlocks);
    for (;;) {
        int block = nextRandom() % count;
        int blockLevel = gBlocks.level[block];
        if (blockLevel == gGame.level) return static_cast<std::int16_t>(block);
        if (blockLevel > gGame.level) continue;
        if (nextRandom() % odds == 0) return static_cast<std::int16_t>(block);
    }
}

void startNewGame() {
    seedRandom(static_cast<std::uint32_t>(machineTimeSeconds()));
    gCellColumnOffset = 13;
    gGame.score = 0;
    gGame.speed = gConfig.SPEED;
    gGame.nextSpecialScore = gConfig.SPECIALPT;
    gGame.nextLevelScore = gConfig.LEVELPT;
    gGame.level = 1;
    gGame.lastLandingRow = 25;
    // The first block of a game is never the special character.
    gGame.nextBlock = levelFilter(3);

    std::memset(gGame.playfield, 0, sizeof gGame.playfield);
    for (int row = 0; row < kBoardRows; ++row) {
        gGame.playfield[row * kBoardColumns] = kWallCode;
        gGame.playfield[row * kBoardColumns + kBoardColumns - 1] = kWallCode;
    }
    for (int column = 1; column < kBoardColumns; ++column) {
        gGame.playfield[(kBoardRows - 1) * kBoardColumns + column] = kWallCode;
    }
}

void takeNextBlock() {
    gGame.currentBlock = gGame.nextBlock;
    gGame.nextBlock = levelFilter(6);
    if (gConfig.SPECIAL == 1) {
        // Once per call, however far the score has passed the mark: a big jump in the score
        // brings special characters on several turns in a row. The mark stops at 32767 rather
        // than wrapping round to a negative score that every score would pass.
        if (gGame.score > gGame.nextSpecialScore) {
            gGame.nextBlock = kSpecialBlock;
            gGame.nextSpecialScore = saturatingAdd(gGame.nextSpecialScore, gConfig.SPECIALPT);
        }
        if (gConfig.SPECIALRATE != 0 && gGame.lastLandingRow < gConfig.SPECIALHIGHT) {
            if (nextRandom() % gConfig.SPECIALRATE == 0) gGame.nextBlock = kSpecialBlock;
        }
    }
    loadPiece(gGame.currentBlock);

    if (gConfig.NEXT == 1) {
        gCellColumnOffset = 0;
        setDrawColour(0);
        fillRectangle(496, 32, 608, 128);
        if (gGame.nextBlock == kSpecialBlock) {
            drawCell(34, 5, kPatternSpecial);
        } else {
            const std::uint8_t* cells = gBlocks.cells + gGame.nextBlock * kBlockCells;
            for (int row = 0; row < kPieceSize; ++row) {
                for (int column = 0; column < kPieceSize; ++column) {
                    std::uint8_t code = cells[row * kPieceSize + column];
                    if (code != 0) drawCell(32 + column, 3 + row, code);
                }
            }
        }
        gCellColumnOffset = 13;
    }
}

void loadPiece(std::int16_t block) {
    if (block == kSpecialBlock) {
        std::memset(gGame.piece, 0, sizeof gGame.piece);
        pieceCell(2, 2) = kPatternSpecial;
        return;
    }
    std::memcpy(gGame.piece, gBlocks.cells + block * kBlockCells, sizeof gGame.piece);
}

namespace {

// The block as drawPiece last drew it, and the planes' write count just after: while nothing
// else has been drawn since, drawing the same block at the same place changes no pixel.
struct DrawnPiece {
    std::uint64_t planeWrites = 0;
    int x = 0;
    int y = 0;
    std::int16_t columnOffset = 0;
    const std::uint8_t* patterns = nullptr;
    std::uint8_t cells[kPieceSize * kPieceSize] = {};
};
DrawnPiece gDrawnPiece;

bool drawnAlready(int x, int y) {
    if (gPlanesDiscardDrawing) return true;  // nothing is drawn at all
    const DrawnPiece& drawn = gDrawnPiece;
    return drawn.planeWrites == gPlaneWrites && gPlaneWrites != 0 && drawn.x == x && drawn.y == y &&
           drawn.columnOffset == gCellColumnOffset && drawn.patterns == gPatterns.bytes &&
           std::memcmp(drawn.cells, gGame.piece, sizeof drawn.cells) == 0;
}

}  // namespace

void drawPiece(int x, int y) {
    // The turn draws the block again at every poll of the keyboard.
    if (drawnAlready(x, y)) return;
    for (int row = 0; row < kPieceSize; ++row) {
        for (int column = 0; column < kPieceSize; ++column) {
            std::uint8_t code = pieceCell(row, column);
            if (code != 0) drawCell(x + column, y + row, code);
        }
    }
    gDrawnPiece.planeWrites = gPlaneWrites;
    gDrawnPiece.x = x;
    gDrawnPiece.y = y;
    gDrawnPiece.columnOffset = gCellColumnOffset;
    gDrawnPiece.patterns = gPatterns.bytes;
    static_assert(sizeof gDrawnPiece.cells == sizeof gGame.piece);
    std::memcpy(gDrawnPiece.cells, gGame.piece, sizeof gDrawnPiece.cells);
}

void erasePiece(int x, int y) {
    for (int row = 0; row < kPieceSize; ++row) {
        for (int column = 0; column < kPieceSize; ++column) {
            if (pieceCell(row, column) != 0) drawCell(x + column, y + row, 0);
        }
    }
}

int testCollision(int x, int y) {
    for (int row = 0; row < kPieceSize; ++row) {
        for (int column = 0; column < kPieceSize; ++column) {
            if (pieceCell(row, column) != 0 && boardAt(x + column, y + row) != 0) return 1;
        }
    }
    return 0;
}

void turnPieceLeft() { turnPiece(true); }
void turnPieceRight() { turnPiece(false); }
