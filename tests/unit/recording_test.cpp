// Recordings: how a run is written down (the polls before each key, the marks after effect
// waits, the clock readings), how the scripted machine plays those lines back, every key as a
// token that gives the same press, the header, and the recordings kept with a ranking.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

#include "machine/files.h"
#include "platform/headless/headless.h"
#include "machine/host.h"
#include "platform/kit/keyboard.h"
#include "machine/machine.h"
#include "platform/replay/check.h"
#include "platform/replay/recorder.h"
#include "platform/replay/recording.h"

namespace {

std::tm moment(int year, int month, int day, int hour, int minute, int second) {
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    return t;
}

bool sameKey(KeyPress a, KeyPress b) {
    return a.scanCode == b.scanCode && a.charCode == b.charCode;
}

void install(const std::string& script) {
    std::string error;
    ASSERT_TRUE(installHeadlessHost(script, &error, false)) << error;
}

// What the recorder saves, read back from a folder of the test's own (removed again).
bool savedRecording(RecordingHost& recorder, std::string* text) {
    const std::string folder = (std::filesystem::temp_directory_path() /
                                ("recorder-" + std::to_string(::getpid()))).string();
    std::filesystem::create_directories(folder);
    const auto saved = recorder.saveInto(folder);
    if (saved) {
        std::ifstream in(*saved, std::ios::binary);
        text->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    std::filesystem::remove_all(folder);
    return saved.has_value();
}

bool noEffect() { return true; }

// ---- Writing a run down ----------------------------------------------------------------------

TEST(RecordingScript, CountsThePollsBeforeEachKeyAsTheScriptedMachineWillMeetThem) {
    // Steps: 'p' a poll finding no key, 'P' a poll finding one, 'k' a key taken, 'e' the end of
    // an effect wait, 'c' a clock reading.
    struct Case {
        const char* steps;
        const char* expected;  // after the first clock line
    };
    const Case cases[] = {
        {"k", "SPACE\n"},                      // a wait for a key with no poll before it
        {"pppk", "wait 3 SPACE\n"},            // found by none of three polls: due after them
        {"pppPk", "wait 3 SPACE\n"},           // seen by the fourth poll: due just before it
        {"ppPPPk", "wait 2 SPACE\n"},          // seen first by the third; taken later
        {"Pkk", "SPACE\nSPACE\n"},             // two keys in the buffer at once
        {"PkPk", "SPACE\nSPACE\n"},            // the second seen by the poll after the first
        {"ppeppPk", "wait 2 aftereffect\nwait 2 SPACE\n"},
        {"pcpk", "wait 1 clock 2030-05-06 07:08:09\nwait 1 SPACE\n"},
        {"ppp", "wait 3\n"},                   // the polls since the last event end the script
    };
    for (const Case& c : cases) {
        RecordingScript script(moment(2000, 1, 1, 0, 0, 0));
        for (const char* step = c.steps; *step != '\0'; ++step) {
            switch (*step) {
            case 'p': script.poll(false); break;
            case 'P': script.poll(true); break;
            case 'k': script.keyTaken(spaceKey()); break;
            case 'e': script.effectWaitEnded(); break;
            case 'c': script.clockRead(moment(2030, 5, 6, 7, 8, 9)); break;
            }
        }
        EXPECT_EQ(script.text(), std::string("clock 2000-01-01 00:00:00\n") + c.expected)
            << c.steps;
    }
}

// A wait for a key that no poll saw lasts as long as the player took; a key the game saw at a
// poll keeps its exact count, whatever the clock says.
TEST(RecordingScript, AWaitForAKeyKeepsThePlayersTimeInPolls) {
    std::int64_t now = 0;
    RecordingScript script(moment(2000, 1, 1, 0, 0, 0), [&now] { return now; });
    now += 10 * kPollMicroseconds;  // the title shown for ten polls' time
    script.keyTaken(spaceKey());
    script.poll(false);
    now += 1000 * kPollMicroseconds;  // a slow machine: one poll took long
    script.poll(true);
    script.keyTaken(spaceKey());
    script.poll(false);
    script.poll(false);
    now += kPollMicroseconds;  // two polls and a quick key: not less than the polls
    script.keyTaken(spaceKey());
    EXPECT_EQ(script.text(), "clock 2000-01-01 00:00:00\nwait 10 SPACE\nwait 1 SPACE\nwait 2 SPACE\n");
}

// What the recording says, the scripted machine does: each key is seen at the poll it was seen
// at, whatever time an effect wait took in between.
TEST(RecordingScript, PlaysBackOnTheScriptedMachineAtTheSamePolls) {
    RecordingScript script(moment(2000, 1, 1, 0, 0, 0));
    const std::string pattern = "pppPk" "pp" "e" "pPk" "Pk" "ppppk";
    for (char step : pattern) {
        if (step == 'p') script.poll(false);
        if (step == 'P') script.poll(true);
        if (step == 'k') script.keyTaken(keypadKey(4));
        if (step == 'e') script.effectWaitEnded();
    }
    install(script.text());
    std::string played;
    for (char step : pattern) {
        if (step == 'p' || step == 'P') played += keyWaiting() ? 'P' : 'p';
        if (step == 'k') {
            EXPECT_TRUE(sameKey(installedHost()->takeKey(), keypadKey(4)));
            played += 'k';
        }
        if (step == 'e') {
            installedHost()->soundWaitUntil(noEffect);
            played += 'e';
        }
    }
    EXPECT_EQ(played, pattern);
}

// ---- The scripted machine's side ---------------------------------------------------------------

TEST(RecordingPlayback, KeysAfterAnEffectMarkWaitForTheEffectWaitToEnd) {
    install("wait 2 aftereffect wait 1 KP4");
    for (int i = 0; i < 10; ++i) EXPECT_FALSE(keyWaiting()) << "poll " << i;
    installedHost()->soundWaitUntil(noEffect);
    EXPECT_FALSE(keyWaiting());  // due one poll after the wait's end
    EXPECT_TRUE(keyWaiting());
}

TEST(RecordingPlayback, AKeyWantedBeforeTheMarkedEffectWaitStillComes) {
    install("aftereffect KP6");
    EXPECT_TRUE(sameKey(installedHost()->takeKey(), keypadKey(6)));
}

TEST(RecordingPlayback, AClockLineReachesTheReadingRightAfterAKey) {
    install("CR clock 2030-01-02 03:04:05 KP4");
    ASSERT_TRUE(sameKey(installedHost()->takeKey(), returnKey()));
    std::tm now{};
    machineLocalTime(&now);  // no look at the keyboard in between
    EXPECT_EQ(now.tm_year, 130);
    EXPECT_EQ(now.tm_mday, 2);
    EXPECT_EQ(now.tm_sec, 5);
}

TEST(RecordingPlayback, EveryKeyOfTheMachineHasATokenThatGivesTheSamePress) {
    std::vector<KeyPress> keys = {spaceKey(), escKey(), returnKey(), backspaceKey(), tabKey(),
                                  cursorLeftKey(), cursorRightKey(), cursorUpKey(),
                                  cursorDownKey(), KeyPress{0xFF, 0}, KeyPress{0x62, 0}};
    for (int digit = 0; digit <= 9; ++digit) keys.push_back(keypadKey(digit));
    for (char c = ' '; c < 0x7F; ++c) {
        if (auto key = keyForCharacter(c)) keys.push_back(*key);
    }
    for (KeyPress key : keys) {
        const std::string token = scriptTokenFor(key);
        install(token);
        // In the name entry every press reaches the game as it is (outside it the top row's
        // 4, 6, 5, 0 and 2 reach it as the keypad's, and are recorded so).
        keyboardNameEntry(true);
        EXPECT_TRUE(sameKey(installedHost()->takeKey(), key))
            << token << " for scan code " << int(key.scanCode) << ", char " << int(key.charCode);
    }
    keyboardNameEntry(false);
    EXPECT_EQ(scriptTokenFor(keypadKey(4)), "KP4");
    EXPECT_EQ(scriptTokenFor(KeyPress{0xFF, 0}), "key FF 00");
}

TEST(RecordingPlayback, RawKeysNeedTwoHexBytes) {
    std::string error;
    for (const char* bad : {"key", "key 1", "key 1 2", "key GG 00", "key 100 00", "key -1 00"}) {
        EXPECT_FALSE(installHeadlessHost(bad, &error, false)) << bad;
    }
    EXPECT_TRUE(installHeadlessHost("key 4e 30 key FF 00", &error, false)) << error;
}

TEST(RecordingPlayback, ARecordingWritesNoFile) {
    std::string error;
    for (const char* token : {"shot", "planes", "text", "beeps"}) {
        const std::string script = std::string("CR ") + token + " /tmp/anything";
        EXPECT_FALSE(installHeadlessHost(script, &error, false, ScriptUse::Recording)) << token;
        EXPECT_NE(error.find("recording"), std::string::npos) << error;
        EXPECT_TRUE(installHeadlessHost(script, &error, false)) << error;
    }
}

TEST(RecordingPlayback, AConfinedRunWritesOnlyInItsFolder) {
    const std::filesystem::path base = std::filesystem::temp_directory_path();
    std::string inside = (base / "confined-XXXXXX").string();
    ASSERT_NE(mkdtemp(inside.data()), nullptr);
    const std::string outside = (base / "confined-outside.cfg").string();
    confineWritesTo(inside);
    EXPECT_EQ(openRegularFile(outside.c_str(), "w"), nullptr);
    EXPECT_FALSE(std::filesystem::exists(outside));
    EXPECT_FALSE(lockGuardedFile(outside, GuardedLock::Exclusive).held());
    EXPECT_EQ(writeGuardedFile(outside, "x", nullptr), GuardedWrite::NotWritten);
    std::FILE* ok = openRegularFile((inside + "/meridoka.scr").c_str(), "w");
    EXPECT_NE(ok, nullptr);
    if (ok != nullptr) std::fclose(ok);
    EXPECT_EQ(writeGuardedFile(inside + "/meridoka.scr", "rows", nullptr), GuardedWrite::Written);
    confineWritesTo("");
    std::FILE* again = openRegularFile(outside.c_str(), "w");
    EXPECT_NE(again, nullptr);
    if (again != nullptr) std::fclose(again);
    std::filesystem::remove(outside);
    std::filesystem::remove_all(inside);
}

// A refused file in a deep folder is named whole (escaped), and what befell it follows: a name
// cut short to fit a message would leave the reason out.
TEST(RecordingFile, ARefusalNamesAFileInADeepFolderWholeAndSaysWhy) {
    std::string pattern = (std::filesystem::temp_directory_path() / "deep-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    const std::filesystem::path folder = std::filesystem::path(pattern) / std::string(120, 'd') /
                                         std::string(120, 'e') / "odd\\x";
    std::filesystem::create_directories(folder);
    std::ofstream((folder / "big.replay").string(), std::ios::binary) << std::string(11, 'y');
    const std::string shown = printableText(folder.string(), 1000);
    ASSERT_NE(shown.find("odd\\x5Cx"), std::string::npos) << "the backslash is escaped";
    CheckLimits limits;
    limits.maxBytes = 10;
    const struct {
        const char* file;
        CheckVerdict::Outcome outcome;
        std::string reason;
    } cases[] = {
        {"big.replay", CheckVerdict::Outcome::TooLarge,
         shown + "/big.replay: larger than 10 bytes, no recording"},
        {"gone.replay", CheckVerdict::Outcome::Malformed, "cannot read '" + shown + "/gone.replay'"},
    };
    for (const auto& c : cases) {
        const CheckVerdict verdict =
            checkRecordingFile("/nonexistent/meridoka", (folder / c.file).string(), limits);
        EXPECT_EQ(verdict.outcome, c.outcome) << c.file;
        EXPECT_EQ(verdict.reason, c.reason) << c.file;
    }
    std::filesystem::remove_all(pattern);
}

// ---- The header --------------------------------------------------------------------------------

TEST(RecordingHeader, ReadsBackWhatWasWrittenWhateverTheBytes) {
    RecordingHeader header;
    header.recorded = "2026-12-20 17:05:03";
    header.arguments = {"/SPEED=200", "/CFG=with space", "100%\n\x81\x40"};
    header.settings = "BLOCKNAME=MERIDOKA.BLK ANSICHAR=\x81\x40";
    header.points = 12340;
    header.resultDate = "26/12/20";
    header.resultTime = "17:09:44";
    header.rankingName = "meridoka.scr";
    header.ranking = std::string("012340 AB           26/12/20 17:09:44\r\n") + '\0' + "x";
    const std::string text = formatRecording(header, "clock 2026-12-20 17:05:03\nCR\n");

    RecordingHeader back;
    std::string error;
    ASSERT_TRUE(parseRecordingHeader(text, &back, &error)) << error;
    EXPECT_EQ(back.recorded, header.recorded);
    EXPECT_EQ(back.arguments, header.arguments);
    EXPECT_EQ(back.settings, header.settings);
    EXPECT_EQ(back.points, header.points);
    EXPECT_EQ(back.resultDate, header.resultDate);
    EXPECT_EQ(back.resultTime, header.resultTime);
    EXPECT_EQ(back.rankingName, header.rankingName);
    EXPECT_EQ(back.ranking, header.ranking);
    // The whole recording is a script the scripted machine takes as it is.
    EXPECT_TRUE(installHeadlessHost(text, &error, false)) << error;
}

TEST(RecordingHeader, NoResultAndNoRankingAreSaidSo) {
    RecordingHeader header;
    header.rankingName = "hard.scr";
    RecordingHeader back;
    ASSERT_TRUE(parseRecordingHeader(formatRecording(header, ""), &back, nullptr));
    EXPECT_FALSE(back.points);
    EXPECT_FALSE(back.ranking);
    EXPECT_FALSE(parseRecordingHeader("clock 2000-01-01 00:00:00\n", &back, nullptr));
    EXPECT_FALSE(parseRecordingHeader("# meridoka 1.56 recording\n# result: 10\n", &back, nullptr));
}

// The recorder in front of the machine writes down each of the game's calls that a replay needs:
// the console wait's key as well as the key read, the end of every effect wait, and both
// readings of the clock.
TEST(RecordingHostTest, WritesTheKeysTheEffectWaitsAndTheClockReadingsOfTheGame) {
    install("clock 2024-03-05 06:07:08 wait 2 KP4 x");
    RecordingHost recorder(*installedHost(), {});
    installHost(&recorder);
    keyWaiting();
    keyWaiting();
    keyWaiting();
    EXPECT_EQ(readKeyScanCode(), 0x46);
    soundWaitUntil(noEffect);
    std::tm now{};
    machineLocalTime(&now);
    machineTimeSeconds();
    EXPECT_EQ(consoleWaitChar(), 'x');
    std::string text;
    ASSERT_TRUE(savedRecording(recorder, &text));
    std::string body;
    for (std::size_t at = 0; at < text.size();) {
        std::size_t end = text.find('\n', at);
        const std::string line = text.substr(at, end - at);
        if (line.rfind("#", 0) != 0) body += line + "\n";
        at = end == std::string::npos ? text.size() : end + 1;
    }
    // The console wait's key comes as long after the last event as the test took to get there.
    EXPECT_TRUE(std::regex_match(body, std::regex("clock 2024-03-05 06:07:08\n"
                                                  "wait 2 KP4\n"
                                                  "aftereffect\n"
                                                  "clock 2024-03-05 06:07:08\n"
                                                  "clock 2024-03-05 06:07:08\n"
                                                  "(wait [0-9]+ )?x\n")))
        << body;
}

// A host stacked over the recorder (as the sharing and challenge hosts are) passes its calls to
// the recorder itself, not past it to the recorder's own host: the recording holds them.
TEST(RecordingHostTest, AHostStackedOverTheRecorderIsRecorded) {
    class Over final : public ForwardingHost {
    public:
        explicit Over(RecordingHost& recorder) : ForwardingHost(recorder) {}
    };
    install("clock 2024-03-05 06:07:08 wait 1 KP4");
    RecordingHost recorder(*installedHost(), {});
    Over over(recorder);
    installHost(&over);
    keyWaiting();
    keyWaiting();
    EXPECT_EQ(readKeyScanCode(), 0x46);
    std::tm now{};
    machineLocalTime(&now);
    std::string text;
    ASSERT_TRUE(savedRecording(recorder, &text));
    EXPECT_NE(text.find("\nwait 1 KP4\nclock 2024-03-05 06:07:08\n"), std::string::npos) << text;
}

// ---- Kept with the ranking ---------------------------------------------------------------------

class KeptRecordings : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "recordings-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        scorePath_ = (dir_ / "hard.scr").string();
        std::ofstream(scorePath_) << "000000 ------------ 00/00/00 00:00:00\r\n";
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    std::vector<std::string> kept() const {
        std::vector<std::string> names;
        const std::filesystem::path folder = dir_ / "hard-replays";
        if (!std::filesystem::exists(folder)) return names;
        for (const auto& entry : std::filesystem::directory_iterator(folder)) {
            names.push_back(entry.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    // A game that ends with `points` and is ranked at the clock's moment of the script.
    static void playAndRank(RecordingHost& recorder, std::int32_t points) {
        recorder.gameStarted("SPEED=300");
        recorder.gameEnded(points);
        std::tm now{};
        recorder.localTime(&now);  // the ranked row's date and time
    }

    static RankedResult row(std::int32_t points, const char* date, const char* time) {
        RankedResult result{points, {}, {}};
        std::strcpy(result.date, date);
        std::strcpy(result.time, time);
        return result;
    }

    std::filesystem::path dir_;
    std::string scorePath_;
};

TEST_F(KeptRecordings, ARankedResultKeepsItsRecordingUntilItLeavesTheTenBest) {
    install("clock 2024-03-05 06:07:08");
    Host* script = installedHost();
    RecordingHost recorder(*script, {"/CFG=hard"});
    recorder.rankingRead(scorePath_.c_str());
    playAndRank(recorder, 1230);

    RankedResult rows[2] = {row(1230, "24/03/05", "06:07:08"), row(0, "00/00/00", "00:00:00")};
    recorder.rankingWritten(scorePath_.c_str(), rows, 2);
    ASSERT_EQ(kept(), std::vector<std::string>{"20240305-060708.replay"});
    std::ifstream in(dir_ / "hard-replays" / "20240305-060708.replay", std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    RecordingHeader header;
    ASSERT_TRUE(parseRecordingHeader(text, &header, nullptr));
    EXPECT_EQ(header.points, 1230);
    EXPECT_EQ(header.resultDate, "24/03/05");
    EXPECT_EQ(header.arguments, std::vector<std::string>{"/CFG=hard"});
    EXPECT_EQ(header.rankingName, "hard.scr");
    EXPECT_EQ(header.ranking, "000000 ------------ 00/00/00 00:00:00\r\n");

    // A result that does not enter the rows keeps nothing; the kept one stays while ranked.
    playAndRank(recorder, 10);
    recorder.rankingWritten(scorePath_.c_str(), rows, 2);
    EXPECT_EQ(kept(), std::vector<std::string>{"20240305-060708.replay"});

    // Pushed out of the ranking by other results: its recording goes.
    RankedResult later[1] = {row(9990, "24/03/06", "10:00:00")};
    recorder.rankingWritten(scorePath_.c_str(), later, 1);
    EXPECT_EQ(kept(), std::vector<std::string>{});
}

}  // namespace
