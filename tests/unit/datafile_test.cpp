// Finding data files (as named, MERIDOKA, PATH, names in any case) and reading their lines.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "config/datafile.h"
#include "saved_variable.h"

namespace {

namespace fs = std::filesystem;

// A temporary tree: the test runs with "work" as its current directory and "a", "b" and "c"
// beside it for the search lists.
class DataFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/meridoka-data-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        root_ = pattern;
        for (const char* d : {"work", "a", "b", "c"}) fs::create_directory(root_ + "/" + d);
        oldDir_ = fs::current_path();
        fs::current_path(root_ + "/work");
        ::unsetenv("MERIDOKA");
        ::setenv("PATH", "/nonexistent-meridoka-dir", 1);
    }
    void TearDown() override
    {
        fs::current_path(oldDir_);
        fs::remove_all(root_);
    }

    void put(const std::string& relative, const std::string& bytes)
    {
        std::FILE* f = std::fopen((root_ + "/" + relative).c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }

    // Opens the name and returns what the stream holds, or "(none)".
    std::string openAndRead(const char* name, const char* mode = "r")
    {
        std::FILE* f = openDataFile(name, mode);
        if (f == nullptr) return "(none)";
        std::string text;
        int c;
        while ((c = std::fgetc(f)) != EOF) text += static_cast<char>(c);
        std::fclose(f);
        return text;
    }

    std::string found(const char* name)
    {
        char out[kOpenPathSize];
        if (!findDataFile(name, out)) return "(none)";
        return out;
    }

    std::string root_;
    fs::path oldDir_;
    SavedVariable meridoka_{"MERIDOKA"};
    SavedVariable path_{"PATH"};
};

TEST_F(DataFileTest, CurrentDirectoryWinsOverTheSearch) {
    put("work/x.blk", "here");
    put("a/x.blk", "along MERIDOKA");
    ::setenv("MERIDOKA", (root_ + "/a").c_str(), 1);
    EXPECT_EQ(openAndRead("x.blk"), "here");
}

TEST_F(DataFileTest, SearchOrder) {
    put("b/x.blk", "b");
    put("c/x.blk", "c");
    // The first directory of MERIDOKA holding the file; "/" added or not, runs of "/" shrunk.
    ::setenv("MERIDOKA", (root_ + "/a:" + root_ + "//b/").c_str(), 1);
    EXPECT_EQ(openAndRead("x.blk"), "b");
    EXPECT_EQ(found("x.blk"), root_ + "/b/x.blk");
    // MERIDOKA is searched before PATH.
    ::setenv("PATH", (root_ + "/c").c_str(), 1);
    EXPECT_EQ(openAndRead("x.blk"), "b");
    // With MERIDOKA unset (or empty, or naming nothing useful) PATH finds it.
    ::unsetenv("MERIDOKA");
    EXPECT_EQ(openAndRead("x.blk"), "c");
    ::setenv("MERIDOKA", "", 1);
    EXPECT_EQ(openAndRead("x.blk"), "c");
    ::setenv("MERIDOKA", "::", 1);
    EXPECT_EQ(found("x.blk"), root_ + "/c/x.blk");
}

TEST_F(DataFileTest, NameFoundNowhereYieldsNone) {
    ::setenv("MERIDOKA", (root_ + "/a").c_str(), 1);
    ::setenv("PATH", (root_ + "/b").c_str(), 1);
    put("c/nowhere-meridoka.blk", "not on any list");
    EXPECT_EQ(openAndRead("nowhere-meridoka.blk"), "(none)");
    EXPECT_EQ(found("nowhere-meridoka.blk"), "(none)");
    EXPECT_EQ(found(""), "(none)");
}

// Names set by items are held in upper case; the files may be named in any case.
TEST_F(DataFileTest, NamesMatchInAnyCase) {
    put("work/mine.blk", "lower case here");
    EXPECT_EQ(openAndRead("MINE.BLK"), "lower case here");
    put("b/Beep.Efs", "mixed case along PATH");
    ::setenv("PATH", (root_ + "/b").c_str(), 1);
    EXPECT_EQ(found("BEEP.EFS"), root_ + "/b/Beep.Efs");
    // A name as it stands wins over one that differs in case.
    put("b/BEEP.EFS", "exact");
    EXPECT_EQ(found("BEEP.EFS"), root_ + "/b/BEEP.EFS");
}

TEST_F(DataFileTest, NameWithADirectoryIsOpenedAsNamed) {
    put("c/given.cfg", "given");
    EXPECT_EQ(openAndRead((root_ + "/c/given.cfg").c_str()), "given");
    EXPECT_EQ(openAndRead("../c/given.cfg"), "given");
}

TEST_F(DataFileTest, DirectoryIsNoDataFile) {
    fs::create_directory(root_ + "/work/x.cfg");
    put("a/x.cfg", "the file");
    ::setenv("MERIDOKA", (root_ + "/a").c_str(), 1);
    EXPECT_EQ(openAndRead("x.cfg"), "the file");
}

// Saving creates the file in the current directory; a copy along MERIDOKA stays as it was.
TEST_F(DataFileTest, WritingCreatesInTheCurrentDirectory) {
    put("a/save.cfg", "old");
    ::setenv("MERIDOKA", (root_ + "/a").c_str(), 1);
    std::FILE* f = openDataFile("save.cfg", "w+");
    ASSERT_NE(f, nullptr);
    std::fputs("new", f);
    std::fclose(f);
    EXPECT_EQ(openAndRead((root_ + "/work/save.cfg").c_str()), "new");
    EXPECT_EQ(openAndRead((root_ + "/a/save.cfg").c_str()), "old");
}

// Where the current directory cannot take the file (here a directory stands in its place), an
// existing one along the lists is written instead.
TEST_F(DataFileTest, WritingFallsBackToAnExistingFileAlongTheLists) {
    fs::create_directory(root_ + "/work/save.cfg");
    put("a/save.cfg", "old");
    ::setenv("MERIDOKA", (root_ + "/a").c_str(), 1);
    std::FILE* f = openDataFile("save.cfg", "w+");
    ASSERT_NE(f, nullptr);
    std::fputs("new", f);
    std::fclose(f);
    EXPECT_EQ(openAndRead((root_ + "/a/save.cfg").c_str()), "new");
}

// A found path that would not fit the open-path buffer is passed over, never cut.
TEST_F(DataFileTest, OverlongPathsArePassedOver) {
    std::string deep = root_ + "/c";
    while (deep.size() < static_cast<std::size_t>(kOpenPathSize)) {
        deep += "/" + std::string(40, 'd');
        fs::create_directory(deep);
    }
    std::FILE* f = std::fopen((deep + "/x.blk").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    put("b/x.blk", "short");
    ::setenv("MERIDOKA", (deep + ":" + root_ + "/b").c_str(), 1);
    EXPECT_EQ(found("x.blk"), root_ + "/b/x.blk");
}

struct LineCase {
    std::string bytes;
    int size;
    std::vector<std::string> lines;   // every line read until the end
    bool lastEndsAtEof;               // whether the last line met the end of the file
};

TEST(ReadDataLine, ReadsLikeFgetsWithCrLfAsLf) {
    const LineCase cases[] = {
        {"a\nb\n", 80, {"a\n", "b\n"}, false},
        {"a\r\nb\r\n", 80, {"a\n", "b\n"}, false},
        {"a\rb\n", 80, {"a\rb\n"}, false},
        {"last", 80, {"last"}, true},
        {"x\r", 80, {"x\r"}, true},
        {"abcd\n", 3, {"ab", "cd", "\n"}, false},
        {"a\r\nb", 3, {"a\n", "b"}, true},
        {"\r\n\r\n", 80, {"\n", "\n"}, false},
        {"", 80, {}, true},
    };
    for (const LineCase& c : cases) {
        std::FILE* f = std::tmpfile();
        ASSERT_NE(f, nullptr);
        std::fwrite(c.bytes.data(), 1, c.bytes.size(), f);
        std::rewind(f);
        std::vector<std::string> lines;
        bool endsAtEof = false;
        char buffer[80];
        while (readDataLine(f, buffer, c.size)) {
            lines.push_back(buffer);
            endsAtEof = std::feof(f) != 0;
        }
        if (lines.empty()) endsAtEof = std::feof(f) != 0;
        EXPECT_EQ(lines, c.lines) << c.bytes;
        EXPECT_EQ(endsAtEof, c.lastEndsAtEof) << c.bytes;
        std::fclose(f);
    }
}

}  // namespace
