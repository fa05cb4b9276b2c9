// The file system layer: only regular files open (a FIFO never blocks), and a guarded file
// killed at any moment of a write reads back as the old contents or the new ones.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "machine/files.h"

namespace {

namespace fs = std::filesystem;

class FilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "files-XXXXXX").string();
        std::vector<char> buffer(pattern.begin(), pattern.end());
        buffer.push_back('\0');
        ASSERT_NE(mkdtemp(buffer.data()), nullptr);
        dir_ = buffer.data();
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::string path(const char* name) const { return (dir_ / name).string(); }
    static void writeFile(const std::string& file, const std::string& bytes) {
        std::ofstream(file, std::ios::binary) << bytes;
    }

    fs::path dir_;
};

TEST_F(FilesTest, OnlyARegularFileOpensAndNothingElseBlocksOrIsEmptied) {
    const std::string regular = path("data.blk"), fifo = path("pipe.blk"), folder = path("dir.blk");
    writeFile(regular, "contents\n");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    fs::create_directory(folder);
    struct Case {
        std::string file;
        const char* mode;
        bool opens;
    };
    // A FIFO without a writer would block an ordinary open for reading for ever.
    const Case cases[] = {
        {regular, "rb", true}, {regular, "r", true},   {fifo, "rb", false},
        {fifo, "w+", false},   {folder, "r", false},   {folder, "w+", false},
        {"/dev/null", "rb", false}, {"/dev/null", "w", false},
    };
    for (const Case& c : cases) {
        std::FILE* stream = openRegularFile(c.file.c_str(), c.mode);
        EXPECT_EQ(stream != nullptr, c.opens) << c.file << " " << c.mode;
        if (stream != nullptr) std::fclose(stream);
    }
    // Reading leaves the file as it is; "w+" empties a regular file and creates a missing one.
    std::FILE* stream = openRegularFile(regular.c_str(), "w+");
    ASSERT_NE(stream, nullptr);
    std::fclose(stream);
    EXPECT_EQ(fs::file_size(regular), 0u);
    stream = openRegularFile(path("new.cfg").c_str(), "w+");
    ASSERT_NE(stream, nullptr);
    std::fclose(stream);
    EXPECT_TRUE(fs::is_regular_file(path("new.cfg")));
    EXPECT_TRUE(fs::is_fifo(fifo));
}

TEST_F(FilesTest, ANameIsFoundIgnoringCaseButOnlyAsARegularFile) {
    writeFile(path("Meridoka.BLK"), "x");
    ASSERT_EQ(mkfifo(path("pipe.cfg").c_str(), 0600), 0);
    std::string candidate = path("MERIDOKA.blk");
    EXPECT_TRUE(findFileIgnoringCase(candidate));
    EXPECT_EQ(candidate, path("Meridoka.BLK"));
    candidate = path("PIPE.CFG");
    EXPECT_FALSE(findFileIgnoringCase(candidate));
}

// Ten lines of a ranking, every line its own (so that any mixture of two shows).
std::string ranking(char mark) {
    std::string text;
    for (int i = 0; i < 10; ++i) {
        char line[64];
        std::snprintf(line, sizeof line, "%05d0 %c%011d 90/10/05 09:05:03\r\n", 100 - i, mark, i);
        text += line;
    }
    return text;
}

// Writes the file over and over under the lock, each time turning one ranking into the other,
// as copies of the game recording results do.
[[noreturn]] void writeForEver(const std::string& file, int ready) {
    const std::string a = ranking('A'), b = ranking('B');
    char byte = 1;
    if (::write(ready, &byte, 1) != 1) ::_exit(1);
    for (;;) {
        int lock = lockGuardedFile(file, GuardedLock::Exclusive);
        std::string old;
        bool present = readGuardedFile(file, 10, old);
        writeGuardedFile(file, old == a ? b : a, present ? &old : nullptr);
        unlockGuardedFile(lock);
    }
}

TEST_F(FilesTest, AWriteKilledAtAnyMomentLeavesTheOldContentsOrTheNew) {
    const std::string a = ranking('A'), b = ranking('B');
    // A private file is replaced through a temporary file; one with a second link is rewritten
    // in place after a backup.
    for (bool shared : {false, true}) {
        const std::string file = path(shared ? "shared.scr" : "private.scr");
        writeFile(file, a);
        if (shared) fs::create_hard_link(file, file + ".link");
        // How long a write takes here, to spread the kills over a few of them.
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < 10; ++i) {
            ASSERT_TRUE(writeGuardedFile(file, i % 2 == 0 ? b : a, i % 2 == 0 ? &a : &b));
        }
        const auto oneWrite = (std::chrono::steady_clock::now() - start) / 10;
        std::mt19937 chance(1990);
        std::uniform_int_distribution<long> moment(0, std::chrono::duration_cast<std::chrono::microseconds>(oneWrite).count() * 3 + 50);
        int leftovers = 0;   // kills that fell inside a write
        for (int attempt = 0; attempt < 200; ++attempt) {
            int ready[2];
            ASSERT_EQ(pipe(ready), 0);
            pid_t child = fork();
            ASSERT_GE(child, 0);
            if (child == 0) writeForEver(file, ready[1]);
            char byte;
            ASSERT_EQ(read(ready[0], &byte, 1), 1);
            close(ready[0]);
            close(ready[1]);
            usleep(static_cast<useconds_t>(moment(chance)));
            kill(child, SIGKILL);
            int status = 0;
            waitpid(child, &status, 0);
            if (fs::exists(file + ".tmp") || fs::exists(file + ".bak")) ++leftovers;

            int lock = lockGuardedFile(file, GuardedLock::Shared);
            std::string bytes;
            ASSERT_TRUE(readGuardedFile(file, 10, bytes)) << attempt;
            unlockGuardedFile(lock);
            ASSERT_TRUE(bytes == a || bytes == b) << (shared ? "shared" : "private") << " attempt "
                                                  << attempt << ":\n" << bytes;
        }
        EXPECT_GT(leftovers, 0) << "no kill fell inside a write";
        if (shared) {
            EXPECT_EQ(fs::hard_link_count(file), 2u);   // the file itself was written
        }
    }
}

}  // namespace
