// The score file's format, shared by the game and by scorecmp: ten lines of
// "%05d0 %12s %8s %8s" with CR LF, read line by line with the separators checked. The two
// programs read it a little differently, as they always have (the game takes at most 39
// characters a line and does not look at the space after the name; scorecmp takes 79 and
// does), so the reader takes those two differences as rules.
#pragma once

#include <cstdint>
#include <string>

inline constexpr int kScoreFileRows = 10;

// One row as read or to be written: score in tens of points, the texts as they stand.
struct ScoreRowFields {
    std::int16_t score;
    char name[13];
    char date[9];
    char time[9];
};

struct ScoreReadRules {
    int lineLimit;          // characters taken per line (the rest of a longer one is the next)
    bool checkNameEnd;      // whether character 19, after the name, must be a space
};
inline constexpr ScoreReadRules kGameReadRules{39, false};
inline constexpr ScoreReadRules kScorecmpReadRules{79, true};

// Reads rows from the file's bytes into rows[0 .. count-1], one line each, in order; returns
// how many were read before the first line that is missing or has a wrong separator (count
// when all were good). Rows after that are not touched. A line end is CR LF or LF; a score
// beyond the 16-bit range (a file edited by hand) is held at the end of the range.
int readScoreRows(const std::string& bytes, const ScoreReadRules& rules, ScoreRowFields* rows,
                  int count);
// Whether bytes begin with ten good rows (the game's rules), each with its line end: a whole
// score file.
bool isWholeScoreFile(const std::string& bytes);
// One row as the file holds it, with its CR LF.
std::string formatScoreRow(std::int16_t score, const char* name, const char* date,
                           const char* time);
