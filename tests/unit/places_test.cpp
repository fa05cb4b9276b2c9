// Where the player's files go: the XDG folders, the pictures folder, and telling a portable copy
// from an installed one by what lies around the program.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "machine/places.h"
#include "saved_variable.h"

namespace {

namespace fs = std::filesystem;

class PlacesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/meridoka-places-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        root_ = pattern;
        ::setenv("HOME", (root_ + "/home").c_str(), 1);
        ::unsetenv("XDG_DATA_HOME");
        ::unsetenv("XDG_CONFIG_HOME");
    }
    void TearDown() override { fs::remove_all(root_); }

    void put(const std::string& relative, const std::string& text = "")
    {
        fs::create_directories(fs::path(root_ + "/" + relative).parent_path());
        std::FILE* f = std::fopen((root_ + "/" + relative).c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fputs(text.c_str(), f);
        std::fclose(f);
    }

    std::string root_;
    SavedVariable home_{"HOME"};
    SavedVariable data_{"XDG_DATA_HOME"};
    SavedVariable config_{"XDG_CONFIG_HOME"};
};

TEST_F(PlacesTest, XdgFoldersComeFromTheVariablesWhenAbsoluteElseFromHome)
{
    EXPECT_EQ(xdgDataHome(), root_ + "/home/.local/share");
    EXPECT_EQ(xdgConfigHome(), root_ + "/home/.config");
    ::setenv("XDG_DATA_HOME", "/srv/data", 1);
    ::setenv("XDG_CONFIG_HOME", "relative/config", 1);   // not absolute: ignored
    EXPECT_EQ(xdgDataHome(), "/srv/data");
    EXPECT_EQ(xdgConfigHome(), root_ + "/home/.config");
    ::unsetenv("HOME");
    EXPECT_EQ(xdgConfigHome(), "");
}

TEST_F(PlacesTest, PicturesFolderAsXdgUserDirNamesIt)
{
    const std::string home = root_ + "/home";
    struct Case {
        const char* file;   // user-dirs.dirs, or null for none
        std::string expected;
    };
    const Case cases[] = {
        {nullptr, ""},
        {"XDG_PICTURES_DIR=\"$HOME/Pictures\"\n", home + "/Pictures"},
        {"# comment\nXDG_MUSIC_DIR=\"$HOME/Music\"\nXDG_PICTURES_DIR=\"/srv/shots/\"\n", "/srv/shots"},
        {"XDG_PICTURES_DIR=\"$HOME/\"\n", ""},            // disabled: xdg-user-dir says $HOME
        {"XDG_PICTURES_DIR=\"$HOME/A\"\nXDG_PICTURES_DIR=\"$HOME/B\"\n", home + "/B"},
        {"XDG_PICTURES_DIR=\"relative\"\n", ""},
        {"XDG_MUSIC_DIR=\"$HOME/Music\"\n", ""},
    };
    for (const Case& c : cases) {
        fs::remove_all(home);
        if (c.file != nullptr) put("home/.config/user-dirs.dirs", c.file);
        EXPECT_EQ(userPicturesFolder(), c.expected) << (c.file ? c.file : "no file");
    }
}

TEST_F(PlacesTest, MakeFoldersCreatesEveryMissingParentWithTheMode)
{
    const std::string deep = root_ + "/a/b/c";
    ASSERT_TRUE(makeFolders(deep, 0700));
    struct stat info {};
    ASSERT_EQ(::stat(deep.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_TRUE(makeFolders(deep, 0700));   // already there
    put("file");
    EXPECT_FALSE(makeFolders(root_ + "/file/below", 0700));
    EXPECT_FALSE(makeFolders("", 0700));
}

TEST_F(PlacesTest, InstalledOnlyWhenTheDataSetLiesInTheInstalledDataFolder)
{
    // Installed: bin/meridoka with share/meridoka beside bin.
    put("usr/bin/meridoka");
    put("usr/share/meridoka/meridoka.cfg");
    EXPECT_EQ(installedDataFolderFor(root_ + "/usr/bin/meridoka"), root_ + "/usr/share/meridoka");
    // The data set beside the program makes it portable, even with an installed folder near.
    put("usr/bin/meridoka.cfg");
    EXPECT_EQ(installedDataFolderFor(root_ + "/usr/bin/meridoka"), "");
    // A build folder: the data set beside the program and no share folder.
    put("build/bin/meridoka");
    put("build/bin/meridoka.cfg");
    EXPECT_EQ(installedDataFolderFor(root_ + "/build/bin/meridoka"), "");
    // No data anywhere: portable (the game then says which file it cannot open).
    put("bare/bin/meridoka");
    EXPECT_EQ(installedDataFolderFor(root_ + "/bare/bin/meridoka"), "");
}

TEST_F(PlacesTest, TheTestProgramIsAPortableCopyWithNoPlayerFolders)
{
    // Portable: none of the installed copy's folders are used, whatever the environment says.
    SavedVariable shared("MERIDOKA_SCORE_DIR");
    ::setenv("MERIDOKA_SCORE_DIR", "/srv/shared", 1);
    EXPECT_FALSE(installedCopy());
    EXPECT_EQ(playerScoreFolder(), "");
    EXPECT_EQ(playerSettingsFolder(), "");
    EXPECT_EQ(screenshotFolder(), "");
}

}  // namespace
