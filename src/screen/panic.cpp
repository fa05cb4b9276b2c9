// The panic screen: the game hidden at once behind 25 lines of ordinary-looking text from the
// panic file, and shown again untouched after one key.
#include <cstdio>
#include <cstring>

#include "config/config.h"
#include "config/datafile.h"
#include "machine/machine.h"
#include "screen/draw.h"
#include "screen/screens.h"

namespace {

constexpr int kPanicRows = 25;
constexpr int kLineLimit = 510;                // characters shown of one line
constexpr int kLineBufferSize = kLineLimit + 2; // the characters, the line end, the terminator

// Skips what is left of an over-long line, up to and including its line end.
void skipRestOfLine(std::FILE* file) {
    int ch;
    do {
        ch = std::fgetc(file);
    } while (ch != EOF && ch != '\n');
}

// Prints the file's first 25 lines on rows 1 to 25, each from column 1. Choices for files that
// do not keep to the usual shape:
// - fewer than 25 lines: the reading stops at the end of the file and the rows after the last
//   line stay blank (nothing of the game shows, as the screen is blank during play);
// - a last line without a line end keeps all its characters: only a line end is removed;
// - a line longer than 510 characters shows its first 510, and the rest of it is skipped, so
//   the next row starts with the next line of the file.
void printPanicLines(std::FILE* file) {
    char line[kLineBufferSize];
    for (int row = 1; row <= kPanicRows; ++row) {
        if (!readDataLine(file, line, sizeof line)) break;
        std::size_t length = std::strlen(line);
        if (length > 0 && line[length - 1] == '\n') {
            line[length - 1] = '\0';
        } else if (length > static_cast<std::size_t>(kLineLimit)) {
            line[kLineLimit] = '\0';
            skipRestOfLine(file);
        }
        consolePrintf("\x1b[%d;%dH", row, 1);
        consolePrint(line);
    }
}

}  // namespace

void showPanicScreen() {
    setGraphicsHidden(1);
    std::FILE* file = openDataFile(gConfig.PANICNAME, "r");
    if (file == nullptr) {
        consolePrintf("%s can't open !!\n", gConfig.PANICNAME);
    } else {
        printPanicLines(file);
        closeDataFile(file);
    }
    consoleWaitChar();  // any key, consumed; it does nothing else
    consolePrint("\x1b[m");
    consolePrint("\x1b[2J");
    setGraphicsHidden(0);
}
