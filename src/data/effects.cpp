// The game's side of the sound library: reading the effect file at start-up and starting
// effects at game events.
#include "data/effects.h"

#include "config/config.h"
#include "config/datafile.h"
#include "data/bgm.h"
#include "machine/machine.h"

int loadEffectFile() {
    bgmStart();
    if (bgmReadEffectFile(gConfig.EFSNAME) == 0) return 0;
    // The library opens only the name as given; the game looks along its data directories.
    char found[kOpenPathSize];
    if (!findDataFile(gConfig.EFSNAME, found)) {
        consolePrintf("'%s' can't open!\n", gConfig.EFSNAME);
        return 1;
    }
    if (bgmReadEffectFile(found) == 0) return 0;
    consolePrintf("'%s' illigal file format of efsfile", found);
    return 1;
}

void playEffect(int effect) {
    if (gConfig.BGM == 1) (void)bgmStartEffect(effect);
}
