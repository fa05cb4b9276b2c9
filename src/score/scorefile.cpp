// The score file's format: its reader with the separator checks and its line writer.
#include "score/scorefile.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr int kLineLength = 37;  // characters before the line end

// Takes the next line from bytes at pos as a text-mode read does: at most limit characters,
// the LF included when it fits, CR LF taken as LF. line is zero-filled first, so positions past
// the line's end read as 0 and fail the separator checks instead of showing an older line's
// bytes. False at the end of the bytes.
bool takeLine(const std::string& bytes, std::size_t& pos, int limit, std::vector<char>& line) {
    std::fill(line.begin(), line.end(), '\0');
    int length = 0;
    while (length < limit && pos < bytes.size()) {
        char c = bytes[pos++];
        if (c == '\r' && pos < bytes.size() && bytes[pos] == '\n') {
            c = '\n';
            ++pos;
        }
        line[static_cast<std::size_t>(length++)] = c;
        if (c == '\n') break;
    }
    return length > 0;
}

// A fixed field as it stands, leading spaces included; the line end is not part of it.
void takeField(char* out, const char* line, int first, int width) {
    int i = 0;
    while (i < width && line[first + i] != '\0' && line[first + i] != '\n') {
        out[i] = line[first + i];
        ++i;
    }
    out[i] = '\0';
}

// The decimal value of characters 0 to 4 by the standard rule (blanks, sign, digits). The
// field is copied out first: the sixth character is the "0" of the points, which must not join
// the number.
std::int16_t takeScore(const char* line) {
    char digits[6];
    std::memcpy(digits, line, 5);
    digits[5] = '\0';
    long value = std::strtol(digits, nullptr, 10);
    if (value > INT16_MAX) value = INT16_MAX;
    if (value < INT16_MIN) value = INT16_MIN;
    return static_cast<std::int16_t>(value);
}

}  // namespace

int readScoreRows(const std::string& bytes, const ScoreReadRules& rules, ScoreRowFields* rows,
                  int count) {
    // Room for the longest line and the fields read past a short one (all zero there).
    std::vector<char> line(static_cast<std::size_t>(std::max(rules.lineLimit, kLineLength)) + 1);
    std::size_t pos = 0;
    for (int row = 0; row < count; ++row) {
        if (!takeLine(bytes, pos, rules.lineLimit, line)) return row;
        const char* text = line.data();
        if (text[5] != '0' || text[6] != ' ' || text[28] != ' ' ||
            (rules.checkNameEnd && text[19] != ' ')) {
            return row;
        }
        rows[row].score = takeScore(text);
        takeField(rows[row].name, text, 7, 12);
        takeField(rows[row].date, text, 20, 8);
        takeField(rows[row].time, text, 29, kLineLength - 29);
    }
    return count;
}

bool isWholeScoreFile(const std::string& bytes) {
    // A write cut short in the last line leaves a line that still passes the checks: a whole
    // file has all ten line ends too.
    if (std::count(bytes.begin(), bytes.end(), '\n') < kScoreFileRows) return false;
    ScoreRowFields rows[kScoreFileRows];
    return readScoreRows(bytes, kGameReadRules, rows, kScoreFileRows) == kScoreFileRows;
}

std::string formatScoreRow(std::int16_t score, const char* name, const char* date,
                           const char* time) {
    char line[64];
    const int length = std::snprintf(line, sizeof line, "%05d0 %12s %8s %8s\r\n", score, name,
                                     date, time);
    if (length <= 0) return "";
    return std::string(line, static_cast<std::size_t>(length) < sizeof line
                                 ? static_cast<std::size_t>(length)
                                 : sizeof line - 1);
}
