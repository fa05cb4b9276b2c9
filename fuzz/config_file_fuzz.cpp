// The configuration file reader: any file read as the game reads its configuration at start-up.
#include <cstdio>

#include "config/config.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzzStartInput();
    std::string path = fuzzWriteFile("fuzz.cfg", data, size);
    std::snprintf(gConfig.CFG, kFileNameSize, "%s", path.c_str());
    fuzzRun([] {
        loadConfigFile();
        lowerSpeedMinToSpeed();
    });
    fuzzCheckSettings();
    return 0;
}
