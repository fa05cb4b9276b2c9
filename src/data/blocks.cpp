// The block file loader: BLOCKNUM records of a ";" separator line and five rows of cell digits,
// any row line possibly preceded by a "LEVEL=n" line, read into the BlockTable.
#include "data/blocks.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "config/config.h"
#include "config/datafile.h"
#include "machine/machine.h"

BlockTable gBlocks{};

namespace {

constexpr int kLineSize = 80;  // lines of up to 79 characters, as in the configuration file

bool readCleanLine(std::FILE* stream, char* line) {
    if (!readDataLine(stream, line, kLineSize)) return false;
    cleanConfigLine(line);
    return true;
}

// A row line gives five cells, each a digit. A shorter line or another character would put
// codes into the well that no pattern draws, so such a file is refused like a broken record.
bool storeRow(const char* line, std::uint8_t* cells) {
    for (int k = 0; k < 5; ++k) {
        if (line[k] < '0' || line[k] > '9') return false;
        cells[k] = static_cast<std::uint8_t>(line[k] - '0');
    }
    return true;
}

int refuse(std::FILE* stream) {
    consolePrint("/ illigal block file\n");
    closeDataFile(stream);
    freeBlockTable();
    return 1;
}

}  // namespace

int loadBlockFile() {
    std::FILE* stream = openDataFileReporting(gConfig.BLOCKNAME, "r", "/ can't open\n");
    if (stream == nullptr) return 1;
    const int count = gConfig.BLOCKNUM;
    // The level array holds 255 blocks; a count beyond it, or below zero, cannot describe a
    // table, so the file is refused rather than read past the array.
    if (count < 0 || count > kMaxBlocks) return refuse(stream);

    freeBlockTable();
    // At least one byte, so that BLOCKNUM 0 reaches the level check as a table with no blocks.
    gBlocks.cells = new (std::nothrow) std::uint8_t[static_cast<std::size_t>(count) * kBlockCells + 1];
    if (gBlocks.cells == nullptr) {
        consolePrint("/ memory over flow\n");
        closeDataFile(stream);
        return 1;
    }

    char line[kLineSize];
    for (int i = 0; i < count; ++i) {
        if (!readCleanLine(stream, line) || line[0] != ';') return refuse(stream);
        gBlocks.level[i] = 1;
        for (int r = 0; r < 5; ++r) {
            if (!readCleanLine(stream, line)) return refuse(stream);
            if (const char* found = std::strstr(line, "LEVEL=")) {
                gBlocks.level[i] = parseNumber16(found + 6, NumberBlanks::SpacesAndTabs);
                // The line after a level line is always a row line.
                if (!readCleanLine(stream, line)) return refuse(stream);
            }
            if (!storeRow(line, gBlocks.cells + i * kBlockCells + r * 5)) return refuse(stream);
        }
    }
    closeDataFile(stream);

    bool levelOne = false;
    for (int i = 0; i < count; ++i) levelOne = levelOne || gBlocks.level[i] == 1;
    if (!levelOne) {
        consolePrint("/ illegal level definition in block data\n");
        freeBlockTable();
        return 1;
    }
    consolePrint("\n");
    return 0;
}

void freeBlockTable() {
    delete[] gBlocks.cells;
    gBlocks.cells = nullptr;
}
