// Recordings: a game played in the window written down as a meridoka-headless script, so that
// it can be watched again (meridoka --replay), run as fast as the machine allows
// (meridoka-headless < FILE) or checked against the score it claims (meridoka --verify).
//
// The game is deterministic: its random numbers are seeded from the clock and everything after
// that follows from the keys and the polls they arrive at. So a recording holds the clock at the
// program's start, every reading of the clock the game makes (as `clock` lines), every key with
// the number of polls since the event before it, and `aftereffect` after each of the game's waits
// for an effect (an effect's length in polls differs a little between the window's audio clock
// and the headless machine's virtual one, so the polls after such a wait are counted from its
// end). A comment at the head gives what a replay needs besides: the command line, the settings
// in force, the result and the ranking the game read at its start.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "machine/machine.h"

// The timeline of one run, as script text.
class RecordingScript {
public:
    // The clock at the program's start (as the headless clock shows it: see clockRead), and a
    // steady clock in microseconds for the time the game spends waiting for a key (none: such
    // waits are written as short as they can be).
    explicit RecordingScript(const std::tm& start,
                             std::function<std::int64_t()> steadyMicroseconds = nullptr);

    // One key-waiting test of the game, and whether it found a key in the buffer.
    void poll(bool keySeen);
    // The game took this key from the buffer (a key read, a console wait, a drain).
    void keyTaken(KeyPress key);
    // One of the game's waits for an effect has ended.
    void effectWaitEnded();
    // The game read the clock and got this moment, given as the headless clock shows it (its
    // local time is the time of the script's clock lines).
    void clockRead(const std::tm& moment);

    // The script so far. It ends with the polls since the last event as a wait, so that an event
    // added after it (a `shot`) happens at the moment the recording was taken.
    std::string text() const;

private:
    // Writes "wait N" (when N > 0) and the event, and starts the count of polls anew.
    void add(std::int64_t waitPolls, const std::string& event);

    std::string text_;
    std::int64_t polls_ = 0;      // key-waiting tests so far
    std::int64_t anchor_ = 0;     // polls_ when the last event was carried out
    std::int64_t firstSeen_ = -1; // polls_ at the first test that saw the key not taken yet
    std::function<std::int64_t()> steadyMicroseconds_;
    std::int64_t lastEventAt_ = 0;  // steadyMicroseconds_() when the last event was carried out
};

// The comment at a recording's head.
struct RecordingHeader {
    std::string recorded;                 // "YYYY-MM-DD HH:MM:SS", the program's start
    std::vector<std::string> arguments;   // the command line after the program's name
    std::string settings;                 // the settings in force, as KEY=value items
    std::optional<std::int32_t> points;   // the last finished game's score, if any
    std::string resultDate;               // its row in the ranking (YY/MM/DD and HH:MM:SS),
    std::string resultTime;               // empty when it was not ranked
    std::string rankingName;              // the score file's name (without its folder)
    std::optional<std::string> ranking;   // the score file as read at the start, if there was one
    std::string dataSet;                  // "sha256:" and the digest of the data files (see
                                          // dataSetDigest); empty in a recording made before
    std::string ticket;                   // the ranking server's ticket the game started from
                                          // (its clock is the seed), empty for a game offline
};

// The whole recording: its header comment, then the script.
std::string formatRecording(const RecordingHeader& header, const std::string& script);
// Reads the header of a recording; false with a message when the text is no recording.
bool parseRecordingHeader(const std::string& text, RecordingHeader* header, std::string* error);
// The recording as its header and its first `events` script events make it, each in the one
// form formatRecording and the recorder write: what two copies of one run share, whatever
// comments, unknown header lines, spacing, line ends or trailing input either had. Empty, with
// a message, when the text is no recording.
std::string canonicalRecording(const std::string& text, std::size_t events, std::string* error);

// The data set the game plays with: "sha256:" and the SHA-256 over the data files its settings
// name (configuration, blocks, characters, effects, panic screen, font and the three title
// pictures, in that order), each found as the game finds it and given as its name as the
// settings give it, then its length and its bytes; a file that is missing gives its name and
// "-" in place of a length, so it differs from an empty file. So the same bytes under another
// name are another data set, and nothing but the names, the lengths and the bytes counts (not
// the folder, nor a file's dates). Reads the settings in gConfig, so it is asked once they are
// read.
std::string dataSetDigest();

// "YYYY-MM-DD HH:MM:SS", the form of a script's clock line.
std::string clockText(const std::tm& moment);
// "YY/MM/DD" and "HH:MM:SS", the form of a ranking's row.
std::string rankingDate(const std::tm& moment);
std::string rankingTime(const std::tm& moment);

// A recording larger than this is refused unread (by --replay, --verify and every check). The
// longest game a player could sit through records far less (a key and its wait are about a dozen
// bytes: an hour of fast play is some 200 kB), while a replay holds roughly twenty times the
// recording's size in memory.
inline constexpr std::size_t kRecordingMaxBytes = 1024 * 1024;

// A file's name as the messages show it: escaped as printableText does, and whole, so that a
// message about a file in a deep folder still ends with what befell the file.
std::string shownFileName(const std::string& file);

// Reads a recording file whole; false with a message when it is missing, no regular file, or
// larger than maxBytes (then *tooLarge is set, and no more than maxBytes + 1 bytes were read).
// The message names the file as shownFileName does.
bool readRecordingFile(const std::string& file, std::size_t maxBytes, std::string* text,
                       bool* tooLarge, std::string* error);

// A private folder (0700) in the temporary folder for one replay's ranking, named
// meridoka-replay-PID-XXXXXX after the process that uses it. Folders of that name left by a
// process that is gone (a kill) are removed first. "" when no folder could be made.
std::string makeReplayFolder();
// Removes such a folder with everything in it.
void removeReplayFolder(const std::string& folder);

// A recording made ready to play: its header, the script, and a private score folder that holds
// the ranking the recorded run started from, so that a replay shows the tables the player saw
// and never touches the player's own score file. The folder is removed when the program ends.
struct PreparedReplay {
    RecordingHeader header;
    std::string script;
    std::string scoreFolder;
    std::vector<std::string> arguments;  // the program's path, then the recorded command line
};
bool prepareReplay(const std::string& programPath, const std::string& file, PreparedReplay* out,
                   std::string* error);
// The same for a recording's text, with its ranking put in folder (made by makeReplayFolder, and
// removed by the caller).
bool prepareReplayText(const std::string& programPath, const std::string& text,
                       const std::string& folder, PreparedReplay* out, std::string* error);
