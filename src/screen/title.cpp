// The title: the three plane files of the title picture loaded straight into the PlaneScreen
// while it is hidden behind a wait message, then the credits written over the picture in
// overlay mode, so the picture shows around every letter.
#include <cstdio>
#include <cstring>

#include "config/config.h"
#include "config/datafile.h"
#include "machine/machine.h"
#include "machine/planescreen.h"
#include "screen/draw.h"
#include "screen/screens.h"

namespace {

constexpr int kCreditColumn = 2;   // narrow column of every credit line
constexpr int kVersionColumn = 24; // inside the blanks of the version line

struct Credit {
    const char* role;   // nullptr: a second name under the role above
    const char* name;   // at most 9 characters
};

// Who made what: the game's design is the original's; this edition's program, font, font tool,
// title picture and sound library are the work of the meridoka developers, "MERIDOKA" in the
// nine characters of a name (the two lines of the programmers read "MERIDOKA DEVS").
const Credit kCredits[] = {
    {"GAME DESIGN", "ORIGINAL"},
    {"MAIN PROGRAMMER", "MERIDOKA"},
    {"SUB PROGRAMMER", "MERIDOKA"},
    {nullptr, "DEVS"},
    {"DEFAULT FONT", "MERIDOKA"},
    {"FONT EDIT TOOL", "MERIDOKA"},
    {"TITLE DESIGN", "MERIDOKA"},
    {"BGM LIBRARY", "MERIDOKA"},
};
const char* const kThankedName = "PLAYERS";

// Reads one plane file into its plane. The plane is blackened first, so a file that cannot be
// opened now (though it was there at the start-up check) or is shorter than a plane leaves the
// rest of that plane black, and the title goes on with what could be read.
void loadPlane(const char* fileName, int plane) {
    if (gPlanesDiscardDrawing) return;
    ++gPlaneWrites;
    std::uint8_t* bytes = gPlaneScreen.planes[plane];
    std::memset(bytes, 0, kPlaneBytes);
    std::FILE* file = openDataFile(fileName, "rb");
    if (file == nullptr) return;
    std::size_t read = std::fread(bytes, 1, kPlaneBytes, file);
    (void)read;  // a short file simply fills fewer lines
    closeDataFile(file);
}

}  // namespace

int showTitle() {
    consolePrintf("\x1b[%dm", 33);
    consolePrintf("\x1b[%d;%dH", 14, 31);
    // "ちょっとまってネ☆": a moment, please
    consolePutLine("\x82\xbf\x82\xe5\x82\xc1\x82\xc6\x82\xdc\x82\xc1\x82\xc4\x83\x6c\x81\x99");

    setGraphicsHidden(1);
    loadPlane("meridoka.g1", kGreenPlane);
    loadPlane("meridoka.b1", kBluePlane);
    loadPlane("meridoka.r1", kRedPlane);

    char line[64];
    setTextColour(0xAA, 0xFF, 0x00, kTextOverlay);
    drawNarrowText(kCreditColumn, 14, "*** MERIDOKA  VERSION      ***");
    drawNarrowText(kVersionColumn, 14, kVersion);

    setTextColour(0xAA, 0xFF, 0xAA, kTextOverlay);
    int row = 15;
    for (const Credit& credit : kCredits) {
        if (credit.role != nullptr) {
            std::snprintf(line, sizeof line, "%17s : %-9s", credit.role, credit.name);
        } else {
            std::snprintf(line, sizeof line, "%20s%-9s", "", credit.name);
        }
        drawNarrowText(kCreditColumn, row++, line);
    }

    setTextColour(0xFF, 0xFF, 0xAA, kTextOverlay);
    std::snprintf(line, sizeof line, "SPECIAL THANKS TO : %s", kThankedName);
    drawNarrowText(kCreditColumn, 23, line);
    // The thanked name's first letter once more, in its own colour.
    const char initial[2] = {kThankedName[0], '\0'};
    setTextColour(0xFF, 0xAA, 0xAA, kTextOverlay);
    drawNarrowText(kCreditColumn + 20, 23, initial);

    consolePrintf("\x1b[%dm", 37);
    consolePrint("\x1b[2J");
    setGraphicsHidden(0);
    return 0;
}
