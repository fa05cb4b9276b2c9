// meridoka-headless: the game on the scripted machine. Standard input is the script.
#include <iostream>
#include <iterator>
#include <string>

#include "flow/flow.h"
#include "platform/headless/headless.h"

int main(int argc, char** argv) {
    std::string script((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
    std::string error;
    if (!installHeadlessHost(script, &error)) {
        std::cerr << "meridoka-headless: " << error << "\n";
        return 2;
    }
    return meridokaMain(argc, argv);
}
