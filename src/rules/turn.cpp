// The turn of one block: it enters the well, falls one row every `speed` polls of the keyboard
// while the player moves, turns and drops it, and ends when it has landed and every clear it
// set off is done.
#include <cstdint>

#include "config/config.h"
#include "data/bgm.h"
#include "data/effects.h"
#include "machine/keys.h"
#include "machine/machine.h"
#include "rules/game.h"
#include "screen/draw.h"
#include "screen/gamescreen.h"
#include "screen/screens.h"

namespace {

// The drop: straight down from the current row until one more step would collide. With
// BLOCKDEMO 1 the block is shown on every row on its way; otherwise nothing of it is drawn until
// the landing redraws the cells where it came to rest.
int dropBlock(int x, int y) {
    for (;;) {
        if (gConfig.BLOCKDEMO == 1) erasePiece(x, y);
        if (testCollision(x, y + 1) == 1) {
            landBlock(x, y);
            return 1;
        }
        ++y;
        if (gConfig.BLOCKDEMO == 1) drawPiece(x, y);
    }
}

// Q: back to the plain text console and out, with no score recorded.
[[noreturn]] void quitGame() {
    restoreTextConsole();
    bgmShutdown();
    machineExit(1);
}

}  // namespace

int runTurn() {
    int y = 0;
    takeNextBlock();
    int x = kEntryColumn;
    drawPiece(x, y);
    // A block with no room at the entry ends the game; it stays drawn over the stack.
    if (testCollision(x, y) == 1) return 0;

    int pollCount = 0;
    for (;;) {
        if (pollCount < gGame.speed) {
            // Until the fall step, a poll without a key draws the block where it is.
            pollsWithoutChange(gGame.speed - pollCount);
            if (!keyWaiting()) {
                drawPiece(x, y);
                ++pollCount;
                continue;
            }
            std::uint8_t key = readKeyScanCode();
            erasePiece(x, y);
            switch (key) {
            case scan::kPad4:
            case scan::kPad6: {
                const int step = key == scan::kPad4 ? -1 : 1;
                if (testCollision(x + step, y) == 1) {
                    playEffect(kEffectBlocked);
                } else {
                    x += step;
                    playEffect(kEffectMove);
                }
                break;
            }
            case scan::kPad5:
                // No sideways shift to make a turn fit: a turn that overlaps is simply undone.
                turnPieceLeft();
                if (testCollision(x, y) == 1) {
                    turnPieceRight();
                    playEffect(kEffectBlocked);
                } else {
                    playEffect(kEffectRing);
                }
                break;
            case scan::kPad0:
                // DOWN never lands the block and keeps the fall count running; a blocked DOWN is
                // silent.
                ++y;
                if (testCollision(x, y) == 1) {
                    --y;
                } else {
                    playEffect(kEffectMove);
                }
                break;
            case scan::kPad2:
            case scan::kSpace:
                playEffect(kEffectDrop);
                return dropBlock(x, y);
            case scan::kEsc:
                // The key that ends the pause is used up and does nothing else.
                pushHistory("<<PAUSE!>>");
                consoleWaitChar();
                break;
            case scan::kReturn:
                showPanicScreen();
                break;
            case scan::kQ:
                quitGame();
            default:
                break;
            }
            drawPiece(x, y);
            ++pollCount;
        } else {
            erasePiece(x, y);
            if (testCollision(x, y + 1) == 1) {
                landBlock(x, y);
                return 1;
            }
            ++y;
            drawPiece(x, y);
            pollCount = 0;
        }
    }
}
