// The font file loader: a header and 256 wide glyphs, the narrow glyphs derived from them.
#include <cstdio>

#include "config/config.h"
#include "data/graphics.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzzStartInput();
    std::string path = fuzzWriteFile("fuzz.fnt", data, size);
    std::snprintf(gConfig.FONTNAME, kFileNameSize, "%s", path.c_str());
    int result = 1;
    fuzzRun([&] { result = loadFontFile(); });
    if (result == 0) {
        FUZZ_CHECK(gFont.wide != nullptr && gFont.narrow != nullptr);
        // Every narrow row is the odd columns of its wide row.
        for (int n = 0; n < 256; ++n) {
            for (int r = 0; r < 16; ++r) {
                const std::uint8_t* wide = gFont.wide + n * kWideGlyphBytes + 2 * r;
                FUZZ_CHECK(gFont.narrow[n * kNarrowGlyphBytes + r] == narrowRowFromWide(wide[0], wide[1]));
            }
        }
    }
    freeFontBank();
    return 0;
}
