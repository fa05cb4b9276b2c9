// The file system layer: only regular files open (a FIFO never blocks), and a guarded file
// killed at any moment of a write reads back as the old contents or the new ones.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "machine/files.h"
#include "machine/xdg.h"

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

TEST_F(FilesTest, WhatIsMadeInAGroupFolderIsTheGroupsWhateverTheUmask) {
    const mode_t umaskBefore = ::umask(022);   // Debian's default
    const fs::path shared = dir_ / "shared", own = dir_ / "own";
    fs::create_directory(shared);
    fs::create_directory(own);
    ::chmod(shared.c_str(), 02775);
    ::chmod(own.c_str(), 0755);
    auto modeOf = [](const fs::path& path) {
        struct stat info {};
        ::stat(path.c_str(), &info);
        return info.st_mode & 07777;
    };
    for (const fs::path& folder : {shared, own}) {
        const bool group = folder == shared;
        ASSERT_TRUE(makeFolders((folder / "recordings").string(), 0777));
        ASSERT_TRUE(replaceFile((folder / "recordings" / "r.replay").string(), "x"));
        ASSERT_TRUE(replaceFile((folder / "shot.png").string(), "png"));
        ASSERT_EQ(writeGuardedFile((folder / "a.scr").string(), "rows", nullptr),
                  GuardedWrite::Written);
        GuardedFileLock lock = lockGuardedFile((folder / "b.scr").string(), GuardedLock::Exclusive);
        ASSERT_TRUE(lock.held());
        unlockGuardedFile(lock);
        // Made for the group in the group's folder; as the umask says in the player's own.
        EXPECT_EQ(modeOf(folder / "recordings"), group ? 02775u : 0755u) << folder;
        EXPECT_EQ(modeOf(folder / "recordings" / "r.replay"), group ? 0664u : 0644u) << folder;
        for (const char* name : {"shot.png", "a.scr", "b.scr.lock"}) {
            EXPECT_EQ(modeOf(folder / name), group ? 0664u : 0644u) << folder << " " << name;
        }
    }
    // A file written again keeps the mode it has.
    ::chmod((own / "shot.png").c_str(), 0600);
    ASSERT_TRUE(replaceFile((own / "shot.png").string(), "again"));
    EXPECT_EQ(modeOf(own / "shot.png"), 0600u);
    ::umask(umaskBefore);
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

bool wholeRanking(const std::string& bytes) {
    return std::count(bytes.begin(), bytes.end(), '\n') >= 10;
}

// How a guarded file lies: private (replaced through a temporary file), shared by a second link
// (rewritten in place after a backup beside it), or writable in a folder the writer may not
// write (rewritten in place after a backup in the writer's own folder).
enum class Lie { Private, Linked, InAFolderOfAnother };

// The uid the writer plays as where the folder must not be its own: any user but the owner.
constexpr uid_t kStranger = 64099;

// Writes the file over and over under the lock, each time turning one ranking into the other,
// as copies of the game recording results do.
[[noreturn]] void writeForEver(const std::string& file, int ready, bool asStranger) {
    if (asStranger && ::geteuid() == 0 && (::setgid(kStranger) != 0 || ::setuid(kStranger) != 0)) {
        ::_exit(1);
    }
    const std::string a = ranking('A'), b = ranking('B');
    char byte = 1;
    if (::write(ready, &byte, 1) != 1) ::_exit(1);
    for (;;) {
        GuardedFileLock lock = lockGuardedFile(file, GuardedLock::Exclusive);
        if (!lock.held()) ::_exit(2);
        std::string old;
        bool present = readGuardedFile(file, wholeRanking, old);
        writeGuardedFile(file, old == a ? b : a, present ? &old : nullptr);
        unlockGuardedFile(lock);
    }
}

bool anyLeftBeside(const fs::path& folder, const std::string& file, const std::string& own) {
    const std::string stem = fs::path(file).filename().string();
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind(stem + ".tmp", 0) == 0 || name == stem + ".bak") return true;
    }
    if (!own.empty() && fs::exists(own)) {
        for (const auto& entry : fs::directory_iterator(own)) {
            if (entry.path().filename().string().rfind("backup-", 0) == 0) return true;
        }
    }
    return false;
}

TEST_F(FilesTest, AWriteKilledAtAnyMomentLeavesTheOldContentsOrTheNew) {
    const std::string a = ranking('A'), b = ranking('B');
    const bool root = ::geteuid() == 0;
    for (Lie lie : {Lie::Private, Lie::Linked, Lie::InAFolderOfAnother}) {
        const bool stranger = lie == Lie::InAFolderOfAnother;
        const fs::path folder = dir_ / (stranger ? "theirs" : "mine");
        fs::create_directory(folder);
        const std::string file = (folder / "meridoka.scr").string();
        const std::string own = (dir_ / "own").string();
        writeFile(file, a);
        if (lie == Lie::Linked) fs::create_hard_link(file, file + ".link");
        if (stranger) {
            // The file may be written by all, its folder by its owner only (this test, or the
            // superuser whose child plays as another user).
            ::chmod(file.c_str(), 0666);
            fs::create_directory(own);
            if (root) {
                ASSERT_EQ(::chown(own.c_str(), kStranger, kStranger), 0);
                ::chmod(dir_.c_str(), 0755);
            }
            useOwnFolder(own);
        }
        // How long a write takes here, to spread the kills over a few of them.
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < 10; ++i) {
            ASSERT_EQ(writeGuardedFile(file, i % 2 == 0 ? b : a, i % 2 == 0 ? &a : &b),
                      GuardedWrite::Written);
        }
        const auto oneWrite = (std::chrono::steady_clock::now() - start) / 10;
        if (stranger && !root) ::chmod(folder.c_str(), 0555);
        std::mt19937 chance(1990);
        std::uniform_int_distribution<long> moment(0, std::chrono::duration_cast<std::chrono::microseconds>(oneWrite).count() * 3 + 50);
        int leftovers = 0;   // kills that fell inside a write
        for (int attempt = 0; attempt < 200; ++attempt) {
            int ready[2];
            ASSERT_EQ(pipe(ready), 0);
            pid_t child = fork();
            ASSERT_GE(child, 0);
            if (child == 0) writeForEver(file, ready[1], stranger);
            char byte;
            ASSERT_EQ(read(ready[0], &byte, 1), 1);
            close(ready[0]);
            close(ready[1]);
            usleep(static_cast<useconds_t>(moment(chance)));
            kill(child, SIGKILL);
            int status = 0;
            waitpid(child, &status, 0);
            ASSERT_TRUE(WIFSIGNALED(status)) << "the writer gave up: " << WEXITSTATUS(status);
            if (anyLeftBeside(folder, file, stranger ? own : "")) ++leftovers;

            GuardedFileLock lock = lockGuardedFile(file, GuardedLock::Shared);
            std::string bytes;
            ASSERT_TRUE(readGuardedFile(file, wholeRanking, bytes)) << attempt;
            unlockGuardedFile(lock);
            ASSERT_TRUE(bytes == a || bytes == b) << static_cast<int>(lie) << " attempt "
                                                  << attempt << ":\n" << bytes;
        }
        EXPECT_GT(leftovers, 0) << "no kill fell inside a write";
        if (lie == Lie::Linked) {
            EXPECT_EQ(fs::hard_link_count(file), 2u);   // the file itself was written
        }
        if (stranger) {
            // Nothing was ever made beside the file: the folder was not the writer's.
            std::vector<std::string> names;
            for (const auto& entry : fs::directory_iterator(folder)) {
                names.push_back(entry.path().filename().string());
            }
            EXPECT_EQ(names, std::vector<std::string>{"meridoka.scr"});
            ::chmod(folder.c_str(), 0755);
            useOwnFolder("");
        }
    }
}

}  // namespace
