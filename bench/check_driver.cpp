// check_driver: the server's own way of running its checker (Checker, src/server/checker.h: a
// private folder, the recording written into it, a fork of the waiting checker under the
// server's limits, the verdict read back), over a list of recordings, for
// bench/checker_speed.py.
//
//   check_driver CHECKER WORKERS LIST
//
// LIST has one line a recording: the data set's folder and the recording's file. Every file is
// read and every data set's digest found before the clock starts; then WORKERS threads check
// the recordings, each taking the next one, and the driver prints
//   seconds=S checks=N held=H
#include <atomic>
#include <chrono>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "server/checker.h"

int main(int argc, char** argv) {
    if (argc != 4) {
        std::cerr << "usage: check_driver CHECKER WORKERS LIST\n";
        return 2;
    }
    const int workers = std::max(1, std::atoi(argv[2]));
    Checker checker(argv[1], ReplayLimits{}, workers);
    struct Check {
        std::string dataFolder;
        std::string text;
    };
    std::vector<Check> checks;
    std::map<std::string, std::string> digests;
    std::ifstream list(argv[3]);
    for (std::string line; std::getline(list, line);) {
        std::istringstream words(line);
        std::string folder, file;
        if (!(words >> folder >> file)) continue;
        std::ifstream in(file, std::ios::binary);
        checks.push_back({folder, std::string(std::istreambuf_iterator<char>(in), {})});
        if (digests.count(folder) == 0) digests[folder] = checker.digestOf(folder);
    }
    std::atomic<std::size_t> next{0};
    std::atomic<int> held{0};
    const auto started = std::chrono::steady_clock::now();
    std::vector<std::thread> threads;
    for (int i = 0; i < workers; ++i) {
        threads.emplace_back([&]() {
            for (std::size_t k; (k = next++) < checks.size();) {
                const CheckerVerdict verdict =
                    checker.check(checks[k].text, checks[k].dataFolder, digests[checks[k].dataFolder]);
                if (verdict.outcome == "held") ++held;
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
    std::cout << "seconds=" << took.count() << " checks=" << checks.size() << " held=" << held << "\n";
    return 0;
}
