// The headless machine's script parser: a script is taken or refused with a message naming its
// line, and never does anything else. Names in a script stay inside the private folder.
#include <unistd.h>

#include <cstdio>
#include <string>

#include "fuzz_support.h"
#include "platform/headless/headless.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string script(reinterpret_cast<const char*>(data), size);
    if (script.find('/') != std::string::npos) return -1;
    fuzzStartInput();
    static bool inFolder = false;
    if (!inFolder) {
        if (::chdir(fuzzFolder().c_str()) != 0) {
            std::perror("meridoka fuzz: chdir");
            std::abort();
        }
        inFolder = true;
    }
    std::string error;
    bool taken = installHeadlessHost(script, &error, false);
    FUZZ_CHECK(taken == error.empty());
    FUZZ_CHECK(taken || error.rfind("script line ", 0) == 0);
    return 0;
}
