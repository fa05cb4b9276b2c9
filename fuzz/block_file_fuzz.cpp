// The block file loader. The input's first two bytes are BLOCKNUM (little-endian, as a setting
// may give any 16-bit value); the rest is the block file.
#include <cstdio>

#include "config/config.h"
#include "data/blocks.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return -1;
    fuzzStartInput();
    gConfig.BLOCKNUM = static_cast<std::int16_t>(data[0] | data[1] << 8);
    std::string path = fuzzWriteFile("fuzz.blk", data + 2, size - 2);
    std::snprintf(gConfig.BLOCKNAME, kFileNameSize, "%s", path.c_str());
    int result = 1;
    fuzzRun([&] { result = loadBlockFile(); });
    if (result == 0) {
        // A table the game plays with: every cell a pattern the well can draw, a block of
        // level 1 to start with.
        bool levelOne = false;
        for (int i = 0; i < gConfig.BLOCKNUM; ++i) {
            for (int k = 0; k < kBlockCells; ++k) FUZZ_CHECK(gBlocks.cells[i * kBlockCells + k] <= 9);
            levelOne = levelOne || gBlocks.level[i] == 1;
        }
        FUZZ_CHECK(levelOne);
    } else {
        FUZZ_CHECK(gBlocks.cells == nullptr);
    }
    freeBlockTable();
    return 0;
}
