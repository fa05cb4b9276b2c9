// Saving the configuration (the written text, the dialogue, reading it back) and the usage
// pages' key waits.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "config/config.h"
#include "config/datafile.h"
#include "config/help.h"
#include "platform/headless/headless.h"

namespace {

namespace fs = std::filesystem;

// "　□■○●☆★◎＊＃・　" in Shift-JIS.
const std::string kDefaultAnsiChar =
    "\x81\x40\x81\xa0\x81\xa1\x81\x9b\x81\x9c\x81\x99\x81\x9a\x81\x9d\x81\x96\x81\x94\x81\x45"
    "\x81\x40";
// "このファイルはマスターファイルですけど・・"
const std::string kMasterNote =
    "\x82\xb1\x82\xcc\x83\x74\x83\x40\x83\x43\x83\x8b\x82\xcd\x83\x7d\x83\x58\x83\x5e\x81\x5b"
    "\x83\x74\x83\x40\x83\x43\x83\x8b\x82\xc5\x82\xb7\x82\xaf\x82\xc7\x81\x45\x81\x45\n";

std::string readWhole(const std::string& path) {
    std::string text;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return "(none)";
    int c;
    while ((c = std::fgetc(f)) != EOF) text += static_cast<char>(c);
    std::fclose(f);
    return text;
}

// Runs in a temporary current directory, where the save writes its file.
class HelpTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/meridoka-help-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir_ = pattern;
        oldDir_ = fs::current_path();
        fs::current_path(dir_);
    }
    void TearDown() override
    {
        fs::current_path(oldDir_);
        fs::remove_all(dir_);
    }
    void install(const std::string& script)
    {
        std::string error;
        ASSERT_TRUE(installHeadlessHost(script, &error, false)) << error;
    }

    std::string written()
    {
        std::FILE* f = std::tmpfile();
        writeConfigFile(f);
        std::rewind(f);
        std::string text;
        int c;
        while ((c = std::fgetc(f)) != EOF) text += static_cast<char>(c);
        std::fclose(f);
        return text;
    }

    std::string dir_;
    fs::path oldDir_;
};

TEST_F(HelpTest, WrittenTextWithTheDefaults) {
    EXPECT_EQ(written(),
              ";=============================\n"
              "; meridoka configuration file\n"
              ";=============================\n"
              ";\n"
              "\tBLOCKNAME\t=\tmeridoka.blk\n"
              "\tBLOCKNUM\t=\t31\n"
              "\tCHRNAME\t\t=\tmeridoka.chr\n"
              "\tPANICNAME\t=\tmeridoka.pnc\n"
              "\tFONTNAME\t=\tmeridoka.fnt\n"
              "\tEFSNAME\t\t=\tmeridoka.efs\n"
              "\tBGM\t\t=\t1\n"
              "\tSPEED\t\t=\t300\n"
              "\tSPEEDMIN\t=\t50\n"
              "\tCLEARBLOCK\t=\t23\n"
              "\tLEVELPT\t\t=\t3000\n"
              "\tDROP\t\t=\t0\n"
              "\tNEXT\t\t=\t1\n"
              "\tSPECIAL\t\t=\t1\n"
              "\tSPECIALPT\t=\t5000\n"
              "\tSPECIALHIGHT\t=\t8\n"
              "\tSPECIALRATE\t=\t0\n"
              "\tNETWORK\t\t=\t0\n"
              "\tANSICHAR\t=\t\"" + kDefaultAnsiChar + "\"\n");
}

// What is saved reads back as it was held; TITLE and BLOCKDEMO are not saved.
TEST_F(HelpTest, SavedSettingsReadBack) {
    install("");
    const char* items[] = {"BF=myblk", "CF=c.chr", "PF=p", "FF=f", "EF=e", "BN=12", "BG=0",
                           "SP=123", "SM=7", "CB=5", "LP=3005", "DR=1", "NX=0", "SS=0",
                           "ST=-1234", "SH=3", "SR=9", "NT=1", "AN=\x81\x9b\x81\x9c",
                           "TT=0", "BD=0"};
    for (const char* item : items) ASSERT_EQ(applyConfigItem(item), 0) << item;
    EXPECT_NE(written().find("\tLEVELPT\t\t=\t3000\n"), std::string::npos);
    EXPECT_NE(written().find("\tBLOCKNAME\t=\tMYBLK.BLK\n"), std::string::npos);
    EXPECT_EQ(written().find("TITLE"), std::string::npos);

    GameConfig saved = gConfig;
    std::FILE* f = std::fopen("saved.cfg", "w");
    ASSERT_NE(f, nullptr);
    writeConfigFile(f);
    std::fclose(f);

    resetGameConfig();
    std::strcpy(gConfig.CFG, "saved.cfg");
    ASSERT_EQ(loadConfigFile(), 0);
    EXPECT_STREQ(gConfig.BLOCKNAME, saved.BLOCKNAME);
    EXPECT_STREQ(gConfig.CHRNAME, saved.CHRNAME);
    EXPECT_STREQ(gConfig.PANICNAME, saved.PANICNAME);
    EXPECT_STREQ(gConfig.FONTNAME, saved.FONTNAME);
    EXPECT_STREQ(gConfig.EFSNAME, saved.EFSNAME);
    EXPECT_STREQ(gConfig.ANSICHAR, saved.ANSICHAR);
    for (auto field : {&GameConfig::BLOCKNUM, &GameConfig::BGM, &GameConfig::SPEED,
                       &GameConfig::SPEEDMIN, &GameConfig::CLEARBLOCK, &GameConfig::LEVELPT,
                       &GameConfig::DROP, &GameConfig::NEXT, &GameConfig::SPECIAL,
                       &GameConfig::SPECIALPT, &GameConfig::SPECIALHIGHT,
                       &GameConfig::SPECIALRATE, &GameConfig::NETWORK}) {
        EXPECT_EQ(gConfig.*field, saved.*field);
    }
    EXPECT_EQ(gConfig.TITLE, 1);
    EXPECT_EQ(gConfig.BLOCKDEMO, 1);
}

TEST_F(HelpTest, SaveAsksAndWritesOnYes) {
    const struct {
        const char* cfg;
        const char* key;
        bool note;
        bool writes;
    } cases[] = {
        {"meridoka.cfg", "y", true, true},
        {"MERIDOKA.CFG", "Y", false, true},   // the note compares byte for byte
        {"other.cfg", "n", false, false},
        {"other.cfg", "CR", false, false},
    };
    for (const auto& c : cases) {
        fs::remove(c.cfg);
        install(c.key);
        std::strcpy(gConfig.CFG, c.cfg);
        saveConfiguration();
        const std::string& out = headlessConsoleOutput();
        EXPECT_NE(out.find(std::string("Configuration file name:") + c.cfg + "\n\n"),
                  std::string::npos) << c.cfg;
        EXPECT_EQ(out.find(kMasterNote) != std::string::npos, c.note) << c.cfg;
        // "上書きしてよろしいですか？ (Y/N) :" is the last thing shown.
        const std::string question = "\x8f\xe3\x8f\x91\x82\xab\x82\xb5\x82\xc4\x82\xe6\x82\xeb"
                                     "\x82\xb5\x82\xa2\x82\xc5\x82\xb7\x82\xa9\x81\x48 (Y/N) :";
        EXPECT_EQ(out.substr(out.size() - question.size()), question) << c.cfg;
        EXPECT_EQ(fs::exists(c.cfg), c.writes) << c.cfg;
        if (c.writes) {
            EXPECT_EQ(readWhole(c.cfg), written());
        }
    }
}

// The program ends and clears the screen right after the save, so the message waits for a key.
TEST_F(HelpTest, SaveThatCannotWriteSaysSo) {
    fs::create_directory("blocked.cfg");   // nothing can be written under this name
    install("y x");
    std::strcpy(gConfig.CFG, "blocked.cfg");
    saveConfiguration();
    const std::string& out = headlessConsoleOutput();
    const std::string tail = "\n/ can't write 'blocked.cfg': settings not saved\n[hit any key]\n";
    ASSERT_GE(out.size(), tail.size());
    EXPECT_EQ(out.substr(out.size() - tail.size()), tail);
}

// The usage waits for a key after the usage line and after each of the first three pages: with
// four keys it comes to its end, with three the run ends at the last wait, before page 4.
TEST_F(HelpTest, UsageWaitsForFourKeys) {
    install("a b c d");
    showUsage();
    // "ネットーワーク接続時のフラグ(?)       NETWORK     (NT) 0=未,1=有", the last line.
    const std::string last = "       NETWORK     (NT) 0=\x96\xa2,1=\x97\x4c\n";
    const std::string& out = headlessConsoleOutput();
    EXPECT_EQ(out.substr(out.size() - last.size()), last);
}

using HelpDeathTest = HelpTest;

// With no key after the "y", the failed save's message is where the run ends.
TEST_F(HelpDeathTest, FailedSaveWaitsForAKey) {
    EXPECT_EXIT(
        {
            fs::create_directory("blocked.cfg");
            install("y");
            std::strcpy(gConfig.CFG, "blocked.cfg");
            saveConfiguration();
            std::exit(0);
        },
        ::testing::ExitedWithCode(255), "");
}

TEST_F(HelpDeathTest, UsageWithThreeKeysStopsAtTheLastWait) {
    EXPECT_EXIT(
        {
            install("a b c");
            showUsage();
        },
        ::testing::ExitedWithCode(255), "");
}

}  // namespace
