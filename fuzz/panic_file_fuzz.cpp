// The panic file, shown through the TextScreen with whatever escape sequences it holds.
#include <cstdio>

#include "config/config.h"
#include "fuzz_support.h"
#include "machine/textscreen.h"
#include "screen/screens.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzzStartInput();
    std::string path = fuzzWriteFile("fuzz.pnc", data, size);
    std::snprintf(gConfig.PANICNAME, kFileNameSize, "%s", path.c_str());
    FUZZ_CHECK(fuzzRun([] { showPanicScreen(); }));
    fuzzCheckTextScreen(gTextScreen);
    return 0;
}
