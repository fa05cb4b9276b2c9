// The character file loader: the twelve cell patterns.
#include <cstdio>

#include "config/config.h"
#include "data/graphics.h"
#include "fuzz_support.h"

// Passes the input to the loader as a named file and checks that a pattern bank exists exactly
// when loading succeeds.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzzStartInput();
    std::string path = fuzzWriteFile("fuzz.chr", data, size);
    std::snprintf(gConfig.CHRNAME, kFileNameSize, "%s", path.c_str());
    // Stays 1, a failure, when the loader ends the program instead of returning.
    int result = 1;
    fuzzRun([&] { result = loadCharacterFile(); });
    FUZZ_CHECK((result == 0) == (gPatterns.bytes != nullptr));
    freePatternBank();
    return 0;
}
