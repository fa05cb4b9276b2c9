// The checker's child process under its limits, with a stand-in for meridoka-server-check: a
// shell script that does what a hostile replay might.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "server/checker.h"

namespace {

class FakeProgram {
public:
    explicit FakeProgram(const std::string& body) {
        std::string pattern = (std::filesystem::temp_directory_path() / "meridoka-fake-check-XXXXXX").string();
        folder_ = mkdtemp(pattern.data());
        path = folder_ + "/check";
        std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
        chmod(path.c_str(), 0700);
    }
    ~FakeProgram() { std::filesystem::remove_all(folder_); }
    std::string path;

private:
    std::string folder_;
};

TEST(CheckerLimits, AReplayThatWritesPastTheFileSizeBoundIsStopped) {
    // Writes twice the bound, and gives its verdict only if that worked.
    FakeProgram program("/usr/bin/head -c 8388608 /dev/zero > big && echo 'verdict held seed=1'");
    ReplayLimits limits;
    limits.fileBytes = 4 << 20;
    Checker checker(program.path, limits, 1);
    const CheckerVerdict verdict = checker.check("# meridoka\n", ".", "sha256:x");
    EXPECT_EQ(verdict.outcome, "crashed") << verdict.reason;

    FakeProgram small("/usr/bin/head -c 1000 /dev/zero > big && echo 'verdict held seed=1'");
    Checker fine(small.path, limits, 1);
    const CheckerVerdict held = fine.check("# meridoka\n", ".", "sha256:x");
    EXPECT_EQ(held.outcome, "held");
    EXPECT_EQ(held.number("seed"), 1);
}

}  // namespace
