// resetGameState: each part of the game gives back its own state; this is the list of them.
// A new global of the game or of the machine layer gets its line here.
#include "flow/reset.h"

#include "config/config.h"
#include "data/bgm.h"
#include "data/blocks.h"
#include "data/graphics.h"
#include "flow/flow.h"
#include "machine/files.h"
#include "machine/host.h"
#include "machine/places.h"
#include "machine/planescreen.h"
#include "machine/textscreen.h"
#include "rules/game.h"
#include "score/scores.h"
#include "screen/draw.h"
#include "screen/gamescreen.h"

void resetGameState() {
    // The sound first, while the host that runs its tick is still there.
    if (bgmStarted() && installedHost() != nullptr) bgmShutdown();
    bgmReset();

    // flow/
    gProgramPath.clear();
    resetGameOverState();
    // config/
    resetGameConfig();
    // data/
    freeBlockTable();
    gBlocks = BlockTable{};
    freePatternBank();
    freeFontBank();
    // rules/
    gGame = GameState{};
    seedRandom(1);
    gRegionCode = 0;
    gRegionSize = 0;
    // screen/
    gTextColour = TextColour{};
    gCellColumnOffset = 0;
    setDrawColour(0);
    moveTo(0, 0);
    gHistory = HistoryPanel{};
    // score/
    resetScoreState();
    // machine/
    gPlaneScreen = PlaneScreen{};
    ++gPlaneWrites;  // the planes changed without a drawing primitive
    gPlanesDiscardDrawing = false;
    gTextScreen.reset();
    confineWritesTo("");
    useOwnFolder("");
    useScoreFolder("");
    resetMachineState();
}
