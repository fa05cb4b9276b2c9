// fake-server-check: the checker's waiting form around a check that does, at the recording's
// word, what a hostile replay might, for the checker's tests (tests/server/unit/checker_test.cpp).
//
//   count           prints "verdict held seed=N home=H data=D parent=P", N the checks this
//                   process made (1 in a fresh one), H whether HOME is the check's folder, D its
//                   MERIDOKA, P the waiting process it was forked from
//   write BYTES     writes BYTES to a file, then prints a verdict if that worked
//   allocate BYTES  takes and touches BYTES of memory, then prints a verdict if that worked
//   spin            runs on the processor for good
//   sleep           waits for good
//   close-and-sleep closes its output, then waits for good
//   end-waiting     kills the waiting process it was forked from
// and to --digest it prints "digest sha256:fake".
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <new>
#include <string>

#include "server/check_serve.h"

namespace {

int gChecks = 0;

int fakeCheck(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], "--digest") == 0) {
        std::printf("digest sha256:fake\n");
        return 0;
    }
    std::ifstream in(argv[argc - 1]);
    std::string word;
    long long bytes = 0;
    in >> word >> bytes;
    if (word == "count") {
        ++gChecks;
        const char* home = std::getenv("HOME");
        const char* data = std::getenv("MERIDOKA");
        const bool homeIsFolder = home != nullptr && std::filesystem::current_path() == home;
        std::printf("verdict held seed=%d home=%s data=%s parent=%d\n", gChecks, homeIsFolder ? "yes" : "no",
                    data != nullptr ? data : "-", static_cast<int>(getppid()));
    } else if (word == "write") {
        std::ofstream out("big", std::ios::binary);
        const std::string block(1 << 16, 'x');
        for (long long done = 0; done < bytes && out; done += static_cast<long long>(block.size())) {
            out.write(block.data(), static_cast<std::streamsize>(block.size()));
        }
        if (out.flush()) std::printf("verdict held seed=1\n");
    } else if (word == "allocate") {
        char* memory = new (std::nothrow) char[static_cast<std::size_t>(bytes)];
        if (memory != nullptr) {
            std::memset(memory, 1, static_cast<std::size_t>(bytes));
            std::printf("verdict held seed=%d\n", memory[bytes / 2]);
        }
    } else if (word == "spin") {
        volatile unsigned long turns = 0;
        for (;;) turns = turns + 1;
    } else if (word == "sleep") {
        for (;;) pause();
    } else if (word == "close-and-sleep") {
        std::fclose(stdout);
        for (;;) pause();
    } else if (word == "end-waiting") {
        kill(getppid(), SIGKILL);
        for (;;) pause();
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], "--serve") == 0) return serveChecks(fakeCheck);
    return fakeCheck(argc, argv);
}
