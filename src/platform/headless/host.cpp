// UNBUILT: placeholder. Replace it whole.
#include "platform/headless/headless.h"
#include <cstdlib>
bool installHeadlessHost(const std::string&, std::string*, bool) { std::abort(); }
const std::string& headlessConsoleOutput() { std::abort(); }
std::int64_t headlessPollCount() { std::abort(); }
std::int64_t headlessNowMicroseconds() { std::abort(); }
