// The command line: the configuration name, "/?" and the item arguments, as start-up takes them.
// The input is the arguments after the program's name, separated by NUL bytes.
#include <string>
#include <vector>

#include "config/config.h"
#include "fuzz_support.h"

namespace {

constexpr std::size_t kMaxArguments = 64;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzzStartInput();
    std::vector<std::string> arguments{"meridoka"};
    std::string input(reinterpret_cast<const char*>(data), size);
    for (std::size_t start = 0; start <= input.size() && arguments.size() < kMaxArguments;) {
        std::size_t end = input.find('\0', start);
        if (end == std::string::npos) end = input.size();
        arguments.push_back(input.substr(start, end - start));
        start = end + 1;
    }
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    const int argc = static_cast<int>(arguments.size());
    fuzzRun([&] {
        int firstItem = takeConfigNameFromCommandLine(argc, argv.data());
        applyCommandLineItems(argc, argv.data(), firstItem);
        lowerSpeedMinToSpeed();
    });
    fuzzCheckSettings();
    return 0;
}
