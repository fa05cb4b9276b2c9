// The file of a kept result: its score file's path and identity, and its rows.
#include "score/kept.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "score/scorefile.h"

namespace {

constexpr std::size_t kRowBytes = 39;   // a row with its CR LF

// The next line of bytes from pos, without its LF; false when no LF ends it.
bool nextLine(const std::string& bytes, std::size_t& pos, std::string& line) {
    const std::size_t end = bytes.find('\n', pos);
    if (end == std::string::npos) return false;
    line = bytes.substr(pos, end - pos);
    pos = end + 1;
    return true;
}

bool readIdentity(const std::string& line, KeptResult& kept) {
    unsigned long long device = 0, inode = 0;
    int used = 0;
    if (line.size() > 60 || line.find('-') != std::string::npos ||
        std::sscanf(line.c_str(), "= %llu %llu%n", &device, &inode, &used) != 2 ||
        static_cast<std::size_t>(used) != line.size()) {
        return false;
    }
    kept.hasIdentity = true;
    kept.device = device;
    kept.inode = inode;
    return true;
}

}  // namespace

std::string formatKeptResult(const KeptResult& kept) {
    std::string text = "# " + kept.scorePath + "\n";
    if (kept.hasIdentity) {
        char line[64];
        std::snprintf(line, sizeof line, "= %" PRIu64 " %" PRIu64 "\n", kept.device, kept.inode);
        text += line;
    }
    for (const ScoreEntry& row : kept.rows) {
        text += formatScoreRow(row.score, row.name, row.date, row.time);
    }
    return text;
}

bool parseKeptResult(const std::string& bytes, KeptResult& result) {
    result = KeptResult{};
    KeptResult kept;
    std::size_t pos = 0;
    std::string line;
    if (bytes.size() > kKeptFileLimit || !nextLine(bytes, pos, line) || line.size() < 3 ||
        line.compare(0, 2, "# ") != 0 || line.find('\0') != std::string::npos ||
        line.find('\r') != std::string::npos) {
        return false;
    }
    kept.scorePath = line.substr(2);
    if (pos < bytes.size() && bytes[pos] == '=') {
        if (!nextLine(bytes, pos, line) || !readIdentity(line, kept)) return false;
    }
    while (pos < bytes.size()) {
        // A row exactly as the score file holds it: 37 characters, CR LF, good separators.
        if (bytes.size() - pos < kRowBytes || bytes.compare(pos + 37, 2, "\r\n") != 0 ||
            kept.rows.size() >= kKeptRowsLimit) {
            return false;
        }
        const std::string row = bytes.substr(pos, kRowBytes);
        if (row.find('\0') != std::string::npos || std::count(row.begin(), row.end(), '\n') != 1) {
            return false;
        }
        ScoreRowFields fields{};
        if (readScoreRows(row, kGameReadRules, &fields, 1) != 1) return false;
        // Read back, it must be written the same: nothing the writer could not have made.
        if (formatScoreRow(fields.score, fields.name, fields.date, fields.time) != row) {
            return false;
        }
        ScoreEntry entry{};
        entry.score = fields.score;
        std::memcpy(entry.name, fields.name, sizeof entry.name);
        std::memcpy(entry.date, fields.date, sizeof entry.date);
        std::memcpy(entry.time, fields.time, sizeof entry.time);
        kept.rows.push_back(entry);
        pos += kRowBytes;
    }
    if (kept.rows.empty()) return false;
    result = kept;
    return true;
}
