// The score file: its path beside the program, the reader's checks and the create question,
// the exact line format of the writer, and a write that never loses the old ranking.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "built_folders.h"
#include "config/config.h"
#include "machine/files.h"
#include "platform/headless/headless.h"
#include "score/kept.h"
#include "score/scores.h"

namespace {

namespace fs = std::filesystem;

const std::string kDefaultLine = "000000 ------------ 00/00/00 00:00:00\r\n";

ScoreEntry entry(std::int16_t score, const char* name, const char* date, const char* time) {
    ScoreEntry e{};
    e.score = score;
    std::snprintf(e.name, sizeof e.name, "%s", name);
    std::snprintf(e.date, sizeof e.date, "%s", date);
    std::snprintf(e.time, sizeof e.time, "%s", time);
    return e;
}

void expectSameEntry(const ScoreEntry& a, const ScoreEntry& b, int row) {
    EXPECT_EQ(a.score, b.score) << "row " << row;
    EXPECT_STREQ(a.name, b.name) << "row " << row;
    EXPECT_STREQ(a.date, b.date) << "row " << row;
    EXPECT_STREQ(a.time, b.time) << "row " << row;
}

// A ranking every row of which differs from the default entry, to see which rows a read replaced.
void fillMarkerTable() {
    for (int i = 0; i < kScoreRows; ++i) {
        gScores.rows[i] = entry(static_cast<std::int16_t>(9000 + i), "MARKER      ", "11/11/11",
                                "11:11:11");
    }
}

class ScoreFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "scores-XXXXXX").string();
        std::vector<char> buffer(pattern.begin(), pattern.end());
        buffer.push_back('\0');
        ASSERT_NE(mkdtemp(buffer.data()), nullptr);
        dir_ = buffer.data();
        std::strcpy(gConfig.CFG, "meridoka.cfg");
        program_ = (dir_ / "meridoka-headless").string();
        scoreFile_ = (dir_ / "meridoka.scr").string();
        // The player's own folder (kept results, backups) is one of the test's, beside dir_.
        own_ = dir_.string() + "-own";
        const char* before = std::getenv("XDG_DATA_HOME");
        dataHomeBefore_ = before != nullptr ? std::optional<std::string>(before) : std::nullopt;
        ::setenv("XDG_DATA_HOME", own_.c_str(), 1);
    }
    void TearDown() override {
        fs::permissions(dir_, fs::perms::owner_all);
        fs::remove_all(dir_);
        fs::remove_all(own_);
        useOwnFolder("");
        if (dataHomeBefore_) {
            ::setenv("XDG_DATA_HOME", dataHomeBefore_->c_str(), 1);
        } else {
            ::unsetenv("XDG_DATA_HOME");
        }
    }

    // Records the result as the game does; saved tells whether the file was written.
    static int record(const ScoreEntry& result, bool& saved) {
        const RecordOutcome outcome = recordResult(result);
        saved = outcome.saved;
        return outcome.row;
    }

    // The host answers console waits from the script; nothing is echoed to stdout.
    static void install(const std::string& script) {
        std::string error;
        ASSERT_TRUE(installHeadlessHost(script, &error, false)) << error;
    }

    void writeFile(const std::string& path, const std::string& bytes) const {
        std::ofstream out(path, std::ios::binary);
        out << bytes;
    }
    static std::string slurp(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // Reads the score file and records a result above every row of it.
    void recordAtTop() const {
        install("");
        ASSERT_EQ(load(), 0);
        bool saved = false;
        ASSERT_EQ(record(entry(5000, "NEW         ", "24/01/02", "03:04:05"), saved), 0);
        ASSERT_TRUE(saved);
        EXPECT_EQ(slurp(scoreFile_).substr(0, 39), "050000 NEW          24/01/02 03:04:05\r\n");
    }
    static ino_t inodeOf(const std::string& path) {
        struct stat info {};
        EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
        return info.st_ino;
    }
    std::vector<std::string> entries() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir_)) names.push_back(e.path().filename());
        return names;
    }

    // Reads the file at scoreFile_ with ask 0 (the host must be installed).
    int load() const { return loadScoreFile(program_, 0); }

    // Records table.rows[0] as a finished result over a ranking of table.rows[1] to [9] held in
    // memory (its score must be above row 1's, so that it enters at the top); the file then
    // holds table, unless another ranking was on the disk. Returns whether it was saved.
    static bool record(const ScoreTable& table) {
        for (int i = 0; i + 1 < kScoreRows; ++i) gScores.rows[i] = table.rows[i + 1];
        bool saved = false;
        EXPECT_EQ(record(table.rows[0], saved), 0);
        return saved;
    }
    static ScoreTable defaultTable() {
        ScoreTable table{};
        for (ScoreEntry& row : table.rows) setDefaultScoreEntry(row);
        return table;
    }

    fs::path dir_;
    std::string program_;
    std::string scoreFile_;
    std::string own_;
    std::optional<std::string> dataHomeBefore_;
};

// ---- The path ------------------------------------------------------------------------------

TEST_F(ScoreFileTest, PathIsTheProgramsDirectoryAndTheConfigurationsBaseName) {
    struct Case {
        const char* programPath;
        const char* cfg;
        const char* expected;
    };
    const Case cases[] = {
        {"/opt/games/meridoka", "meridoka.cfg", "/opt/games/meridoka.scr"},
        {"/opt/games/meridoka", "hard.cfg", "/opt/games/hard.scr"},
        {"/opt/games/meridoka", "/home/me/configs/easy.cfg", "/opt/games/easy.scr"},
        {"/opt/games/meridoka", "../rel/dir/Mixed.CFG", "/opt/games/Mixed.scr"},
        {"/opt/games/meridoka", "noextension", "/opt/games/noextension.scr"},
        {"/opt/g.d/meridoka", "conf.d/two.dots.cfg", "/opt/g.d/two.dots.scr"},
        {"/meridoka", "meridoka.cfg", "/meridoka.scr"},
        {"meridoka", "meridoka.cfg", "meridoka.scr"},
        // A name that starts with a dot loses everything from its last dot on.
        {"/opt/games/meridoka", "dir/.cfg", "/opt/games/.scr"},
        {"/opt/games/meridoka", "..", "/opt/games/..scr"},
    };
    install("");
    for (const Case& c : cases) {
        std::strcpy(gConfig.CFG, c.cfg);
        // Missing files: ask 0 reads nothing and says nothing; the path is formed all the same.
        EXPECT_EQ(loadScoreFile(c.programPath, 0), 0);
        EXPECT_EQ(gScoreFilePath, c.expected) << c.programPath << " + " << c.cfg;
    }
    EXPECT_EQ(headlessConsoleOutput(), "");
}

// ---- Writing and reading back --------------------------------------------------------------

TEST_F(ScoreFileTest, WritesTheExactLinesAndReadsThemBackUnchanged) {
    install("");
    ASSERT_EQ(load(), 0);   // forms the path; no file yet
    ScoreTable written = defaultTable();
    written.rows[0] = entry(2000, "AB          ", "90/10/05", "09:05:03");
    written.rows[1] = entry(1234, " A B  C D E ", "99/12/31", "23:59:59");
    written.rows[2] = entry(32767, "ZZZZZZZZZZZZ", "00/01/01", "00:00:00");
    written.rows[3] = entry(7, "SHORT", "1/2/3", "4:5");
    written.rows[9] = entry(-12, "            ", "        ", "        ");

    ASSERT_TRUE(record(written));
    const std::string bytes = slurp(scoreFile_);
    std::string expected =
        "020000 AB           90/10/05 09:05:03\r\n"
        "012340  A B  C D E  99/12/31 23:59:59\r\n"
        "327670 ZZZZZZZZZZZZ 00/01/01 00:00:00\r\n"
        "000070        SHORT    1/2/3      4:5\r\n";
    for (int i = 4; i < 9; ++i) expected += kDefaultLine;
    expected += "-00120" + std::string(31, ' ') + "\r\n";
    EXPECT_EQ(bytes, expected);
    EXPECT_EQ(bytes.size(), 390u);

    fillMarkerTable();
    ASSERT_EQ(load(), 0);
    // Short fields come back right-aligned, as they stand in the file.
    ScoreTable readBack = written;
    std::strcpy(readBack.rows[3].name, "       SHORT");
    std::strcpy(readBack.rows[3].date, "   1/2/3");
    std::strcpy(readBack.rows[3].time, "     4:5");
    for (int i = 0; i < kScoreRows; ++i) expectSameEntry(gScores.rows[i], readBack.rows[i], i);
}

TEST_F(ScoreFileTest, AResultOverADefaultRankingIsFollowedByNineDefaultLines) {
    install("");
    ASSERT_EQ(load(), 0);
    ScoreTable table = defaultTable();
    table.rows[0] = entry(1, "ONE         ", "90/10/05", "09:05:03");
    ASSERT_TRUE(record(table));
    std::string expected = "000010 ONE          90/10/05 09:05:03\r\n";
    for (int i = 1; i < kScoreRows; ++i) expected += kDefaultLine;
    EXPECT_EQ(slurp(scoreFile_), expected);
}

TEST_F(ScoreFileTest, ReadsAFileOfTheMergeToolWithItsEmptyRowsAndWritesItBackTheSame) {
    // Two rankings whose merge keeps only two rows; the other eight are written empty.
    const std::string x = "000050         XXXX 90/01/01 00:00:00\r\n";
    std::string a = x, b = kDefaultLine;
    for (int i = 0; i < 9; ++i) {
        a += kDefaultLine;
        b += x;
    }
    writeFile((dir_ / "a.scr").string(), a);
    writeFile((dir_ / "b.scr").string(), b);
    const std::string command =
        "cd '" + dir_.string() + "' && '" + binFolder() + "/scorecmp' > /dev/null";
    std::FILE* tool = popen(command.c_str(), "w");
    ASSERT_NE(tool, nullptr);
    std::fputs("a.scr\nb.scr\n\nmeridoka.scr\n", tool);
    ASSERT_EQ(pclose(tool), 0);
    const std::string merged = slurp(scoreFile_);

    install("");
    fillMarkerTable();
    ASSERT_EQ(load(), 0);
    EXPECT_EQ(gScores.rows[0].score, 5);
    EXPECT_STREQ(gScores.rows[0].name, "        XXXX");
    EXPECT_STREQ(gScores.rows[1].name, "------------");
    for (int i = 2; i < kScoreRows; ++i) {
        EXPECT_EQ(gScores.rows[i].score, 0) << i;
        EXPECT_STREQ(gScores.rows[i].name, "            ") << i;
        EXPECT_STREQ(gScores.rows[i].date, "        ") << i;
        EXPECT_STREQ(gScores.rows[i].time, "        ") << i;
    }
    // A result between the first two rows: every row the tool wrote comes back as it wrote it.
    bool saved = false;
    ASSERT_EQ(record(entry(1, "NEW         ", "90/10/05", "09:05:03"), saved), 1);
    ASSERT_TRUE(saved);
    EXPECT_EQ(slurp(scoreFile_), merged.substr(0, 39) + "000010 NEW          90/10/05 09:05:03\r\n" +
                                     merged.substr(39, 39 * 8));
}

// ---- The reader's checks -------------------------------------------------------------------

// The backup a write in place of newer over old makes of the file at path; inodeOffset names
// another file.
std::string backupOf(const std::string& path, const std::string& old, const std::string& newer,
                     int inodeOffset = 0) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return guardedBackupText(info.st_dev, info.st_ino + static_cast<ino_t>(inodeOffset), old,
                             newer);
}

// The ranking with a result of 50000 points ranked in at the top.
std::string topped(const std::string& ranking) {
    return "050000 NEW          24/01/02 03:04:05\r\n" + ranking.substr(0, 39 * 9);
}

std::string tenLines(const std::string& lineEnd) {
    std::string text;
    for (int i = 0; i < kScoreRows; ++i) {
        char line[64];
        std::snprintf(line, sizeof line, "%05d0 NAME%02d       90/10/%02d 09:05:%02d", 100 - i, i,
                      i + 1, i);
        text += line + lineEnd;
    }
    return text;
}

TEST_F(ScoreFileTest, AcceptsCrLfAndLfAndIgnoresCharacter19AndLinesAfterTheTenth) {
    std::string noSpace19 = tenLines("\n");
    noSpace19[19] = 'X';   // between the name and the date of row 0
    struct Case {
        const char* what;
        std::string bytes;
    };
    const Case cases[] = {
        {"CR LF", tenLines("\r\n")},
        {"LF", tenLines("\n")},
        {"mixed line ends", tenLines("\r\n").substr(0, 39 * 5) + tenLines("\n").substr(38 * 5)},
        {"character 19 not a space", noSpace19},
        {"an eleventh line of anything", tenLines("\r\n") + "rubbish\r\n"},
        {"no line end after the tenth line", tenLines("\n").substr(0, 38 * 10 - 1)},
    };
    install("");
    for (const Case& c : cases) {
        writeFile(scoreFile_, c.bytes);
        fillMarkerTable();
        ASSERT_EQ(load(), 0) << c.what;
        for (int i = 0; i < kScoreRows; ++i) {
            EXPECT_EQ(gScores.rows[i].score, 100 - i) << c.what << " row " << i;
            std::string name = "NAME" + std::to_string(i / 10) + std::to_string(i % 10) + "      ";
            EXPECT_EQ(gScores.rows[i].name, name) << c.what << " row " << i;
            EXPECT_EQ(std::string(gScores.rows[i].time), "09:05:0" + std::to_string(i))
                << c.what << " row " << i;
        }
    }
    EXPECT_EQ(headlessConsoleOutput(), "");
}

TEST_F(ScoreFileTest, AnEmptiedFileIsAMissingOneWhateverBackupLiesBesideIt) {
    // Emptied by hand to start afresh, or a file made anew: no write leaves a file empty, so a
    // backup a killed write left behind (the file's, as the system reuses its inode) does not
    // bring the old rows back.
    writeFile(scoreFile_, "");
    const std::string old = tenLines("\r\n");
    writeFile(scoreFile_ + ".bak", backupOf(scoreFile_, old, topped(old)));
    writeFile(scoreFile_ + ".bak.tmp", old);   // nor does a temporary, a plain copy of the rows
    install("y");
    fillMarkerTable();
    EXPECT_EQ(loadScoreFile(program_, 1), 0);
    EXPECT_NE(headlessConsoleOutput().find("create?(y/n)"), std::string::npos);
    for (const ScoreEntry& row : gScores.rows) EXPECT_EQ(row.score, 0);
}

TEST_F(ScoreFileTest, RefusesAFileWithAWrongSeparatorOrTooFewLines) {
    struct Case {
        const char* what;
        int position;   // in line 3 (0-based), -1 for none
        char value;
        int lines;      // lines kept of the ten
        int readRows;   // rows replaced before the refusal
    };
    const Case cases[] = {
        {"character 5 not 0", 5, '5', 10, 3},
        {"character 6 not a space", 6, '-', 10, 3},
        {"character 28 not a space", 28, ':', 10, 3},
        {"nine lines", -1, 0, 9, 9},
        {"one line", -1, 0, 1, 1},
    };
    for (const Case& c : cases) {
        install("");
        std::string text = tenLines("\r\n");
        if (c.position >= 0) text[39 * 3 + c.position] = c.value;
        text.resize(39 * c.lines);
        writeFile(scoreFile_, text);
        fillMarkerTable();
        EXPECT_EQ(load(), 1) << c.what;
        EXPECT_EQ(headlessConsoleOutput(), "illigal file format of score file!\n") << c.what;
        for (int i = 0; i < kScoreRows; ++i) {
            // Rows already read keep their new values; the others keep what they held.
            EXPECT_EQ(gScores.rows[i].score, i < c.readRows ? 100 - i : 9000 + i)
                << c.what << " row " << i;
        }
    }
}

TEST_F(ScoreFileTest, AnOverlongLineIsSplitAndItsRestFailsAsTheNextLine) {
    install("");
    std::string text = tenLines("\n");
    text.insert(38 * 2 + 37, "EXTRA");   // line 2 now runs 42 characters before its LF
    writeFile(scoreFile_, text);
    fillMarkerTable();
    EXPECT_EQ(load(), 1);
    EXPECT_EQ(gScores.rows[2].score, 98);   // the first 39 characters still make row 2
    EXPECT_EQ(gScores.rows[3].score, 9003);
}

TEST_F(ScoreFileTest, FieldsAreTakenAsTheyStand) {
    install("");
    std::string text;
    text += "  12X0 name-lower!! 1990-10- 12345678\n";   // blanks and a stop in the score
    text += "abcde0 \x82\xa0\x82\xa2\x82\xa4\x82\xa6\x82\xa8\x82\xa9 xxxxxxxx yyyy\n";   // あいうえおか
    text += "-00050 ------------ 00/00/00 00:00:00\n";
    text += "999990 ------------ 00/00/00 00:00:00\n";   // held at the top of the 16-bit range
    for (int i = 4; i < kScoreRows; ++i) text += "000000 ------------ 00/00/00 00:00:00\n";
    writeFile(scoreFile_, text);
    ASSERT_EQ(load(), 0);
    EXPECT_EQ(gScores.rows[0].score, 12);
    EXPECT_STREQ(gScores.rows[0].name, "name-lower!!");
    EXPECT_STREQ(gScores.rows[0].date, "1990-10-");
    EXPECT_STREQ(gScores.rows[0].time, "12345678");
    EXPECT_EQ(gScores.rows[1].score, 0);
    EXPECT_STREQ(gScores.rows[1].name, "\x82\xa0\x82\xa2\x82\xa4\x82\xa6\x82\xa8\x82\xa9");
    EXPECT_STREQ(gScores.rows[1].time, "yyyy");   // a short line ends its last field
    EXPECT_EQ(gScores.rows[2].score, -5);
    EXPECT_EQ(gScores.rows[3].score, 32767);
}

// ---- The create question -------------------------------------------------------------------

TEST_F(ScoreFileTest, AMissingFileAtStartUpAsksWhetherToCreateIt) {
    struct Case {
        const char* key;
        int result;
        bool defaults;
    };
    const Case cases[] = {{"y", 0, true}, {"Y", 0, true}, {"n", 1, false}, {"ESC", 1, false},
                          {"CR", 1, false}};
    for (const Case& c : cases) {
        install(c.key);
        fillMarkerTable();
        EXPECT_EQ(loadScoreFile(program_, 1), c.result) << c.key;
        std::string expected = "reading score file\nno '" + scoreFile_ + "' . create?(y/n):\n";
        if (!c.defaults) expected += "exit meridoka\n";
        EXPECT_EQ(headlessConsoleOutput(), expected) << c.key;
        EXPECT_EQ(gScores.rows[9].score, c.defaults ? 0 : 9009) << c.key;
        if (c.defaults) {
            for (const ScoreEntry& row : gScores.rows) {
                EXPECT_STREQ(row.name, "------------");
                EXPECT_STREQ(row.date, "00/00/00");
                EXPECT_STREQ(row.time, "00:00:00");
            }
        }
        // The file comes into being only when a result is recorded.
        EXPECT_FALSE(fs::exists(scoreFile_)) << c.key;
    }
}

TEST_F(ScoreFileTest, ADirectoryOfTheScoreFilesNameCountsAsAMissingFile) {
    fs::create_directory(scoreFile_);
    install("y");
    fillMarkerTable();
    EXPECT_EQ(loadScoreFile(program_, 0), 0);
    EXPECT_EQ(headlessConsoleOutput(), "");
    EXPECT_EQ(gScores.rows[0].score, 9000);
    EXPECT_EQ(loadScoreFile(program_, 1), 0);
    EXPECT_EQ(headlessConsoleOutput(),
              "reading score file\nno '" + scoreFile_ + "' . create?(y/n):\n");
    EXPECT_STREQ(gScores.rows[0].name, "------------");
}

TEST_F(ScoreFileTest, AStartUpReadReportsProgressAndAskZeroStaysSilent) {
    writeFile(scoreFile_, tenLines("\r\n"));
    install("");
    ASSERT_EQ(loadScoreFile(program_, 1), 0);
    EXPECT_EQ(headlessConsoleOutput(), "reading score file\n");

    fs::remove(scoreFile_);
    install("");
    fillMarkerTable();
    EXPECT_EQ(loadScoreFile(program_, 0), 0);
    EXPECT_EQ(headlessConsoleOutput(), "");
    EXPECT_EQ(gScores.rows[0].score, 9000);   // the ranking in memory stays
}

// ---- Recording a result that never loses a row -------------------------------------------

// What another copy of the game does: write a ranking of its own while this one is playing.
void writeAsAnotherCopy(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

TEST_F(ScoreFileTest, AResultIsRankedIntoTheRowsAnotherCopyWroteMeanwhile) {
    struct Case {
        const char* what;
        std::int16_t score;
        int row;        // the result's row in the ranking written
        bool others;    // the other copy's rows are kept
    };
    // The file as read holds 100 ... 91; the other copy then writes 200 ... 191 (tens).
    const Case cases[] = {
        {"above them all", 300, 0, true},
        {"between the other copy's rows, below an equal one", 195, 6, true},
        {"enters the ranking held here, not the one on the disk", 150, -1, true},
    };
    for (const Case& c : cases) {
        writeFile(scoreFile_, tenLines("\r\n"));
        install("");
        ASSERT_EQ(load(), 0);
        std::string other = tenLines("\r\n");
        for (int i = 0; i < kScoreRows; ++i) other.replace(39 * i, 6, "00" + std::to_string(200 - i) + "0");
        for (int i = 0; i < kScoreRows; ++i) other.replace(39 * i + 7, 4, "OTHR");
        writeAsAnotherCopy(scoreFile_, other);

        bool saved = false;
        EXPECT_EQ(record(entry(c.score, "MINE        ", "90/10/05", "09:05:03"), saved), c.row)
            << c.what;
        EXPECT_TRUE(saved) << c.what;
        // gScores is the ranking as written, and the file holds it.
        if (c.row < 0) {
            EXPECT_EQ(slurp(scoreFile_), other) << c.what;   // nothing to write
        }
        const ScoreTable shown = gScores;
        fillMarkerTable();
        ASSERT_EQ(load(), 0);
        const ScoreTable onDisk = gScores;
        for (int i = 0; i < kScoreRows; ++i) {
            expectSameEntry(shown.rows[i], onDisk.rows[i], i);
            int otherRow = c.row < 0 || i < c.row ? i : i - 1;
            if (i == c.row) {
                EXPECT_STREQ(onDisk.rows[i].name, "MINE        ") << c.what;
            } else {
                EXPECT_EQ(onDisk.rows[i].score, 200 - otherRow) << c.what << " row " << i;
                EXPECT_EQ(std::string(onDisk.rows[i].name).substr(0, 4), "OTHR") << c.what;
            }
        }
    }
}

TEST_F(ScoreFileTest, AnUnchangedFileTakesTheRankingHeldHere) {
    // A ranking read once and changed in memory only (the result of a game whose save failed
    // stays): as long as no other copy wrote the file, the next result joins that ranking.
    writeFile(scoreFile_, tenLines("\r\n"));
    install("");
    ASSERT_EQ(load(), 0);
    gScores.rows[1] = entry(99, "KEPT        ", "90/10/05", "09:05:03");   // held only here
    bool saved = false;
    ASSERT_EQ(record(entry(500, "NEW         ", "90/10/05", "09:05:03"), saved), 0);
    ASSERT_TRUE(saved);
    ASSERT_EQ(load(), 0);
    EXPECT_STREQ(gScores.rows[0].name, "NEW         ");
    EXPECT_EQ(gScores.rows[2].score, 99);
    EXPECT_STREQ(gScores.rows[2].name, "KEPT        ");
}

TEST_F(ScoreFileTest, ABrokenFileOnTheDiskIsReplacedByTheRankingHeldHere) {
    writeFile(scoreFile_, tenLines("\r\n"));
    install("");
    ASSERT_EQ(load(), 0);
    writeAsAnotherCopy(scoreFile_, "not a ranking\n");
    bool saved = false;
    ASSERT_EQ(record(entry(500, "NEW         ", "90/10/05", "09:05:03"), saved), 0);
    ASSERT_TRUE(saved);
    EXPECT_EQ(slurp(scoreFile_).substr(0, 78),
              "005000 NEW          90/10/05 09:05:03\r\n" + tenLines("\r\n").substr(0, 39));
}

TEST_F(ScoreFileTest, ReplacesAPrivateFileLeavingOnlyItsLockBesideIt) {
    writeFile(scoreFile_, tenLines("\n"));
    fs::permissions(scoreFile_, fs::perms::owner_read | fs::perms::owner_write |
                                    fs::perms::group_read);
    writeFile(scoreFile_ + ".tmp", "left by a write that was killed");
    const ino_t before = inodeOf(scoreFile_);
    recordAtTop();
    std::vector<std::string> names = entries();
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"meridoka.scr", "meridoka.scr.lock"}));
    EXPECT_NE(inodeOf(scoreFile_), before);   // a new file, renamed over the old one
    EXPECT_EQ(fs::status(scoreFile_).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

TEST_F(ScoreFileTest, ASharedFileIsRewrittenInPlaceAndAHardLinkSeesTheNewRows) {
    // A file with a second link, in a folder the group may write: not the player's alone.
    writeFile(scoreFile_, tenLines("\r\n"));
    const std::string link = (dir_ / "link.scr").string();
    fs::create_hard_link(scoreFile_, link);
    fs::permissions(dir_, fs::perms::owner_all | fs::perms::group_all);
    fs::permissions(scoreFile_, fs::perms::owner_read | fs::perms::owner_write |
                                    fs::perms::group_read | fs::perms::group_write);
    const ino_t before = inodeOf(scoreFile_);
    recordAtTop();
    EXPECT_EQ(inodeOf(scoreFile_), before);
    EXPECT_EQ(slurp(link), slurp(scoreFile_));
    EXPECT_EQ(fs::status(scoreFile_).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                  fs::perms::group_write);
    // The backup went once the file was whole again; the lock file may be used by the group.
    EXPECT_FALSE(fs::exists(scoreFile_ + ".bak"));
    EXPECT_FALSE(fs::exists(scoreFile_ + ".tmp"));
    EXPECT_EQ(fs::status(scoreFile_ + ".lock").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                  fs::perms::group_write);
}

TEST_F(ScoreFileTest, AFileCaughtInTheMiddleOfAWriteIsReadFromItsBackup) {
    // A write in place puts the new bytes over the old from the start: a kill leaves the new
    // rows' start and the old rows' rest, which may even read as a good file.
    const std::string old = tenLines("\r\n");
    const std::string newer = topped(old);
    const std::string mixed = newer.substr(0, 39 * 3 + 10) + old.substr(39 * 3 + 10);
    writeFile(scoreFile_, old);   // one file throughout, as a write in place keeps it
    struct Case {
        const char* what;
        std::string file;
        std::string backup;   // beside it, or none
        int firstScore;       // row 0 as read; 9000 for a missing file (the rows stay), -1 refused
    };
    const std::string unrelated = tenLines("\n");
    const Case cases[] = {
        {"caught in its fourth row", mixed, backupOf(scoreFile_, old, newer), 100},
        {"caught in its first byte", newer.substr(0, 1) + old.substr(1),
         backupOf(scoreFile_, old, newer), 100},
        {"written whole before the kill", newer, backupOf(scoreFile_, old, newer), 5000},
        {"not yet begun", old, backupOf(scoreFile_, old, newer), 100},
        {"the same bytes, but the backup is another file's", mixed,
         backupOf(scoreFile_, old, newer, 1), 5000},
        {"a plain copy of the old rows beside it", mixed, old, 5000},
        {"written anew by hand", unrelated, backupOf(scoreFile_, old, newer), 100},
        {"emptied", "", backupOf(scoreFile_, old, newer), 9000},
        {"cut short, with no backup", newer.substr(0, 39 * 5), "", -1},
    };
    for (const Case& c : cases) {
        writeFile(scoreFile_, c.file);
        if (!c.backup.empty()) {
            writeFile(scoreFile_ + ".bak", c.backup);
        } else {
            fs::remove(scoreFile_ + ".bak");
        }
        install("");
        fillMarkerTable();
        ASSERT_EQ(load(), c.firstScore < 0 ? 1 : 0) << c.what;
        if (c.firstScore >= 0) {
            EXPECT_EQ(gScores.rows[0].score, c.firstScore) << c.what;
        }
    }
    // The next write under the lock makes the file whole and removes the backup.
    writeFile(scoreFile_, mixed);
    writeFile(scoreFile_ + ".bak", backupOf(scoreFile_, old, newer));
    install("");
    ASSERT_EQ(load(), 0);
    bool saved = false;
    ASSERT_EQ(record(entry(7000, "NEW         ", "24/01/02", "03:04:05"), saved), 0);
    ASSERT_TRUE(saved);
    EXPECT_EQ(slurp(scoreFile_).substr(39), old.substr(0, 39 * 9));
    EXPECT_FALSE(fs::exists(scoreFile_ + ".bak"));
}

TEST_F(ScoreFileTest, ALinkToASharedScoreFileStaysALink) {
    const std::string shared = (dir_ / "shared.scr").string();
    writeFile(shared, tenLines("\n"));
    fs::create_symlink(shared, scoreFile_);
    install("");
    ASSERT_EQ(load(), 0);
    bool saved = false;
    ASSERT_EQ(record(entry(4321, "NEW         ", "24/01/02", "03:04:05"), saved), 0);
    ASSERT_TRUE(saved);
    EXPECT_TRUE(fs::is_symlink(scoreFile_));
    EXPECT_EQ(slurp(shared).substr(0, 6), "043210");
    EXPECT_TRUE(fs::exists(shared + ".lock"));   // the lock is the file's, whatever the link
}

TEST_F(ScoreFileTest, WritesInPlaceWhereNoFileCanBeMadeBesideIt) {
    // A name at the length limit of the file system leaves no room for a lock, temporary or
    // backup name beside it, which stands for a folder that takes no new file; the file itself
    // is writable, and is locked itself.
    gScoreFilePath = (dir_ / (std::string(251, 'x') + ".scr")).string();
    writeFile(gScoreFilePath, tenLines("\r\n") + "and a longer tail that must go\n");
    bool saved = false;
    ASSERT_EQ(record(entry(5000, "NEW         ", "24/01/02", "03:04:05"), saved), 0);
    ASSERT_TRUE(saved);
    EXPECT_EQ(slurp(gScoreFilePath),
              "050000 NEW          24/01/02 03:04:05\r\n" + tenLines("\r\n").substr(0, 39 * 9));
    EXPECT_EQ(entries().size(), 1u);
}

TEST_F(ScoreFileTest, ReportsFailureWhenNeitherWayWorks) {
    gScoreFilePath = (dir_ / "no-such-directory" / "meridoka.scr").string();
    for (ScoreEntry& row : gScores.rows) setDefaultScoreEntry(row);
    bool saved = true;
    EXPECT_EQ(record(entry(5, "NEW         ", "24/01/02", "03:04:05"), saved), 0);
    EXPECT_FALSE(saved);
    EXPECT_EQ(gScores.rows[0].score, 5);   // the ranking as it should have been written
    EXPECT_FALSE(fs::exists(gScoreFilePath));
}

TEST_F(ScoreFileTest, ReadOnlyDirectoryAndFile) {
    if (geteuid() == 0) GTEST_SKIP() << "permissions do not bind the superuser";
    install("");
    ASSERT_EQ(load(), 0);
    const std::string old = tenLines("\r\n");
    writeFile(scoreFile_, old);
    const ScoreEntry result = entry(5000, "NEW         ", "24/01/02", "03:04:05");
    bool saved = true;

    // A read-only file is left as it is, even in a writable directory.
    fs::permissions(scoreFile_, fs::perms::owner_read);
    record(result, saved);
    EXPECT_FALSE(saved);
    EXPECT_EQ(slurp(scoreFile_), old);

    // A writable file in a read-only directory is written in place.
    fs::permissions(scoreFile_, fs::perms::owner_read | fs::perms::owner_write);
    fs::permissions(dir_, fs::perms::owner_read | fs::perms::owner_exec);
    record(result, saved);
    EXPECT_TRUE(saved);
    EXPECT_EQ(slurp(scoreFile_).substr(0, 39), "050000 NEW          24/01/02 03:04:05\r\n");

    // Neither: nothing can be written.
    fs::permissions(scoreFile_, fs::perms::owner_read);
    record(result, saved);
    EXPECT_FALSE(saved);
}

}  // namespace

// ---- Results kept for a later start ------------------------------------------------------------

namespace {

class KeptResultsTest : public ScoreFileTest {
protected:
    std::string keptFolder() const { return own_ + "/meridoka"; }
    // Keeps a result for the score file at path, as a copy that could not save does.
    void keep(const std::string& path, const ScoreEntry& row, bool identity = true) const {
        KeptResult kept;
        kept.scorePath = path;
        kept.hasIdentity = identity && fileIdentity(path, kept.device, kept.inode);
        kept.rows.push_back(row);
        ASSERT_TRUE(addKeptFile(keptFolder(), "pending-", ".scr", formatKeptResult(kept)));
    }
    std::vector<std::string> keptNames() const {
        std::vector<std::string> names;
        if (!fs::is_directory(keptFolder())) return names;
        for (const auto& e : fs::directory_iterator(keptFolder())) names.push_back(e.path().filename());
        std::sort(names.begin(), names.end());
        return names;
    }
    int rowsNamed(const char* name) const {
        int count = 0;
        for (const ScoreEntry& row : gScores.rows) count += std::strcmp(row.name, name) == 0;
        return count;
    }
    // Starts as the game does; the rows then in gScores are what the file holds.
    std::string start(const std::string& keys = "") const {
        install(keys);
        EXPECT_EQ(loadScoreFile(program_, 1), 0);
        EXPECT_EQ(slurp(scoreFile_).substr(0, 39 * 10).size(), 390u);
        return headlessConsoleOutput();
    }
};

}  // namespace

TEST_F(KeptResultsTest, EachKeptResultIsRankedOnceAndItsFileGoesOnceTheRankingIsOnTheDisk) {
    writeFile(scoreFile_, tenLines("\r\n"));
    keep(scoreFile_, entry(5000, "FIRST       ", "24/01/02", "03:04:05"));
    keep(scoreFile_, entry(4000, "SECOND      ", "24/01/02", "03:04:06"));
    // Ranked already by a start that was stopped before it removed the kept file.
    keep(scoreFile_, entry(100, "NAME00      ", "90/10/01", "09:05:00"));
    // Another configuration's, whose file is there: its own start ranks it.
    const std::string other = (dir_ / "hard.scr").string();
    writeFile(other, tenLines("\r\n"));
    keep(other, entry(6000, "HARD        ", "24/01/02", "03:04:05"));
    ASSERT_EQ(keptNames().size(), 4u);
    const std::string said = start();
    EXPECT_EQ(said, "reading score file\n");
    EXPECT_EQ(rowsNamed("FIRST       "), 1);
    EXPECT_EQ(rowsNamed("SECOND      "), 1);
    EXPECT_EQ(rowsNamed("NAME00      "), 1);
    EXPECT_EQ(rowsNamed("HARD        "), 0);
    EXPECT_EQ(slurp(scoreFile_).substr(0, 78),
              "050000 FIRST        24/01/02 03:04:05\r\n040000 SECOND       24/01/02 03:04:06\r\n");
    EXPECT_EQ(keptNames().size(), 1u);   // hard.scr's
    // The next start finds nothing more to rank.
    const std::string before = slurp(scoreFile_);
    start();
    EXPECT_EQ(slurp(scoreFile_), before);
}

TEST_F(KeptResultsTest, AResultKeptBeforeItsFolderMovedIsRankedIntoTheFileThatMovedWithIt) {
    const fs::path old = dir_ / "old";
    fs::create_directory(old);
    writeFile((old / "meridoka.scr").string(), tenLines("\r\n"));
    keep((old / "meridoka.scr").string(), entry(5000, "MOVED       ", "24/01/02", "03:04:05"));
    // A result kept for a file that is gone and is not this one waits, and the start says so.
    keep((dir_ / "gone" / "meridoka.scr").string(),
         entry(5000, "GONE        ", "24/01/02", "03:04:05"), false);
    fs::rename(old / "meridoka.scr", scoreFile_);
    fs::remove(old);
    const std::string said = start();
    EXPECT_EQ(rowsNamed("MOVED       "), 1);
    EXPECT_EQ(rowsNamed("GONE        "), 0);
    EXPECT_NE(said.find(" waits for " + (dir_ / "gone" / "meridoka.scr").string() +
                        ": that file is not there)\n"),
              std::string::npos)
        << said;
    EXPECT_EQ(keptNames().size(), 1u);
}

// Results kept for many files that are gone (old folders, removed copies) are named once and
// counted, not listed line by line at every start.
TEST_F(KeptResultsTest, ManyResultsWaitingForFilesThatAreGoneAreOneLineAndACount) {
    writeFile(scoreFile_, tenLines("\r\n"));
    for (int i = 0; i < 5; ++i) {
        keep((dir_ / ("gone" + std::to_string(i)) / "meridoka.scr").string(),
             entry(5000 + i, "GONE        ", "24/01/02", "03:04:05"), false);
    }
    const std::string said = start();
    std::size_t named = 0;
    for (std::size_t at = said.find("that file is not there"); at != std::string::npos;
         at = said.find("that file is not there", at + 1)) {
        ++named;
    }
    EXPECT_EQ(named, 1u) << said;
    EXPECT_NE(said.find("(4 more results kept in "), std::string::npos) << said;
    EXPECT_EQ(rowsNamed("GONE        "), 0);
    EXPECT_EQ(keptNames().size(), 5u);
}

TEST_F(KeptResultsTest, AKeptFileThatIsNoneOfOursIsToldAndLeftAndNoRowIsMadeUp) {
    writeFile(scoreFile_, tenLines("\r\n"));
    const std::string row = "050000 FOREIGN      24/01/02 03:04:05\r\n";
    const std::string head = "# " + resolvedPath(scoreFile_) + "\n";
    struct Case {
        const char* what;
        std::string text;
    };
    const Case cases[] = {
        {"cut short in its row", head + row.substr(0, 30)},
        {"a row without its CR", head + row.substr(0, 37) + "\n"},
        {"a row with a bad separator", head + "05000X" + row.substr(6)},
        {"a row the writer could not have made", head + "+5000" + row.substr(5)},
        {"no head", row},
        {"a bad identity", head + "= -1 2\n" + row},
        {"no row", head},
        {"a NUL in the name", head + row.substr(0, 10) + std::string(1, '\0') + row.substr(11)},
    };
    fs::create_directories(keptFolder());
    int n = 0;
    for (const Case& c : cases) {
        writeFile(keptFolder() + "/pending-bad" + std::to_string(n++) + ".scr", c.text);
    }
    const std::string said = start();
    EXPECT_EQ(rowsNamed("FOREIGN     "), 0);
    EXPECT_EQ(slurp(scoreFile_), tenLines("\r\n"));
    for (int i = 0; i < n; ++i) {
        EXPECT_NE(said.find("pending-bad" + std::to_string(i) + ".scr holds no kept result"),
                  std::string::npos)
            << cases[i].what;
    }
    EXPECT_EQ(keptNames().size(), static_cast<std::size_t>(n));
}

TEST_F(KeptResultsTest, TheFormatReadsBackWhatItWrote) {
    KeptResult kept;
    kept.scorePath = "/games/with space/meridoka.scr";
    kept.hasIdentity = true;
    kept.device = 2049;
    kept.inode = 18446744073709551615ULL;
    kept.rows = {entry(-5, "A B         ", "90/10/05", "09:05:03"),
                 entry(32767, "            ", "00/00/00", "00:00:00")};
    KeptResult read;
    ASSERT_TRUE(parseKeptResult(formatKeptResult(kept), read));
    EXPECT_EQ(read.scorePath, kept.scorePath);
    EXPECT_TRUE(read.hasIdentity);
    EXPECT_EQ(read.device, kept.device);
    EXPECT_EQ(read.inode, kept.inode);
    ASSERT_EQ(read.rows.size(), 2u);
    for (int i = 0; i < 2; ++i) expectSameEntry(read.rows[i], kept.rows[i], i);
    // The file an older copy kept all its results in: a head and rows, no identity.
    const std::string older = "# /games/meridoka.scr\n000050 OLD          90/10/05 09:05:03\r\n"
                              "000040 OLDER        90/10/05 09:05:04\r\n";
    ASSERT_TRUE(parseKeptResult(older, read));
    EXPECT_FALSE(read.hasIdentity);
    EXPECT_EQ(read.rows.size(), 2u);
}

TEST_F(KeptResultsTest, TemporariesLeftByKilledWritesGoWithTheNextWriteButNotOneInUse) {
    writeFile(scoreFile_, tenLines("\r\n"));
    fs::create_hard_link(scoreFile_, dir_ / "link.scr");   // written in place, with backups
    struct stat info {};
    ASSERT_EQ(::stat(scoreFile_.c_str(), &info), 0);
    fs::create_directories(keptFolder());
    const std::string ownBackup = keptFolder() + "/backup-" + std::to_string(info.st_dev) + "-" +
                                  std::to_string(info.st_ino);
    const std::vector<std::string> left = {scoreFile_ + ".tmp.Ab12Cd", scoreFile_ + ".bak.tmp.Xy34Zw",
                                           ownBackup + ".tmp.Qq11Rr",
                                           keptFolder() + "/pending-Kk22Ll.tmp"};
    for (const std::string& path : left) writeFile(path, "half");
    // An abandoned kept result's temporary is known by its age and that no one holds it.
    const auto old = fs::file_time_type::clock::now() - std::chrono::minutes(1);
    fs::last_write_time(left.back(), old);
    // One another copy is writing right now: held, and not to be touched.
    const std::string inUse = keptFolder() + "/pending-Mm33Nn.tmp";
    writeFile(inUse, "busy");
    fs::last_write_time(inUse, old);
    int held = ::open(inUse.c_str(), O_RDWR);
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    ASSERT_EQ(::fcntl(held, F_OFD_SETLK, &lock), 0);
    // The score file's write removes its temporaries; the next start, the kept ones.
    install("");
    ASSERT_EQ(load(), 0);
    recordAtTop();
    start();
    for (const std::string& path : left) EXPECT_FALSE(fs::exists(path)) << path;
    EXPECT_TRUE(fs::exists(inUse));
    ::close(held);
    EXPECT_FALSE(fs::exists(scoreFile_ + ".bak"));
    EXPECT_FALSE(fs::exists(ownBackup));
}

TEST_F(KeptResultsTest, AStartThatCannotLockTheFileSaysWhyItsKeptResultsWait) {
    // A directory where the lock file should be, and no score file to lock instead.
    fs::create_directory(scoreFile_ + ".lock");
    keep(scoreFile_, entry(5000, "WAITING     ", "24/01/02", "03:04:05"));
    install("y");
    ASSERT_EQ(loadScoreFile(program_, 1), 0);
    EXPECT_NE(headlessConsoleOutput().find("(1 kept result for " + scoreFile_ + " waits: " +
                                           scoreFile_ + ".lock cannot be locked, as it is not a "
                                           "plain file)\n"),
              std::string::npos)
        << headlessConsoleOutput();
    EXPECT_FALSE(fs::exists(scoreFile_));
    EXPECT_EQ(keptNames().size(), 1u);
    // Put right, the next start ranks it.
    fs::remove(scoreFile_ + ".lock");
    install("y");
    ASSERT_EQ(loadScoreFile(program_, 1), 0);
    EXPECT_EQ(rowsNamed("WAITING     "), 1);
    EXPECT_EQ(slurp(scoreFile_).substr(0, 39), "050000 WAITING      24/01/02 03:04:05\r\n");
    EXPECT_TRUE(keptNames().empty());
}
