// The ScoreTable and the score file: its name beside the program, the reader with its separator
// checks and the create question, and a writer that never leaves a broken file behind.
#include "score/scores.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "config/config.h"
#include "config/datafile.h"
#include "platform/machine.h"

ScoreTable gScores{};
std::string gScoreFilePath;

namespace {

// A line of the score file is 37 characters and its line end; the reader takes at most 39
// characters at a time, as the game always has, so an overlong line is split and its rest
// counts as the next line.
constexpr int kLineLimit = 39;
constexpr int kLineLength = 37;

// The directory of the program (with its final "/"), then the configuration file's base name
// without directory and extension, then ".scr".
std::string formScoreFilePath(const std::string& programPath) {
    // The extension is cut at the last dot even of a name that starts with one, which
    // std::filesystem would take for a name without extension.
    std::string base = std::filesystem::path(gConfig.CFG).filename().string();
    std::size_t dot = base.rfind('.');
    if (dot != std::string::npos) {
        base.erase(dot);
    }
    return (std::filesystem::path(programPath).parent_path() / (base + ".scr")).string();
}

// Reads one line of at most kLineLimit characters (the LF included when it fits), CR LF read as
// LF. The buffer is zero-filled first, so positions past the line's end read as 0 and fail the
// separator checks instead of showing an older line's bytes. False at the end of the file.
bool readLine(std::FILE* file, char (&line)[kLineLimit + 1]) {
    std::memset(line, 0, sizeof line);
    return readDataLine(file, line, kLineLimit + 1);
}

// Copies a fixed field of the line as it stands, leading spaces included. The line end is not
// part of a field: a line cut short ends its last field there.
void copyField(char* out, const char* line, int first, int width) {
    int i = 0;
    while (i < width && line[first + i] != '\0' && line[first + i] != '\n') {
        out[i] = line[first + i];
        ++i;
    }
    out[i] = '\0';
}

// The score is the decimal value of the first five characters by the standard rule (blanks,
// sign, digits). The field is copied out first: the sixth character is the "0" of the points,
// which must not join the number. Five digits can exceed the 16-bit range only in a file edited
// by hand; such a value is held at the nearest end of the range rather than wrapped.
std::int16_t parseScore(const char* line) {
    char digits[6];
    std::memcpy(digits, line, 5);
    digits[5] = '\0';
    long value = std::strtol(digits, nullptr, 10);
    if (value > INT16_MAX) {
        value = INT16_MAX;
    }
    if (value < INT16_MIN) {
        value = INT16_MIN;
    }
    return static_cast<std::int16_t>(value);
}

// The whole file as it goes to disk: ten lines of "%05d0 %12s %8s %8s" with CR LF.
std::string formatScoreFile() {
    std::string text;
    for (const ScoreEntry& row : gScores.rows) {
        char line[64];
        int length = std::snprintf(line, sizeof line, "%05d0 %12s %8s %8s\r\n", row.score,
                                   row.name, row.date, row.time);
        if (length > 0) {
            text.append(line, static_cast<std::size_t>(length) < sizeof line
                                  ? static_cast<std::size_t>(length)
                                  : sizeof line - 1);
        }
    }
    return text;
}

bool writeAll(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        ssize_t written = ::write(fd, text.data() + done, text.size() - done);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        done += static_cast<std::size_t>(written);
    }
    return true;
}

std::string directoryOf(const std::string& path) {
    const std::filesystem::path parent = std::filesystem::path(path).parent_path();
    return parent.empty() ? "." : parent.string();
}

// The usual way: a temporary file beside the score file, written, flushed to the disk, given the
// old file's permissions, then renamed over it. A run killed at any moment leaves the old file or
// the new one (at worst a stray temporary file as well), never a half-written ranking.
bool writeByRename(const std::string& path, const std::string& text) {
    std::string temporary = path + ".XXXXXX";
    std::vector<char> name(temporary.begin(), temporary.end());
    name.push_back('\0');
    int fd = ::mkstemp(name.data());
    if (fd < 0) {
        return false;
    }
    // Keep the old file's permissions (a score file shared by several players may be group
    // writable); a new file gets the ordinary ones the umask allows.
    struct stat old {};
    mode_t mode;
    if (::stat(path.c_str(), &old) == 0) {
        mode = old.st_mode & 07777;
    } else {
        mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0666 & ~mask;
    }
    bool ok = writeAll(fd, text) && ::fchmod(fd, mode) == 0 && ::fsync(fd) == 0;
    if (::close(fd) != 0) {
        ok = false;
    }
    if (ok && ::rename(name.data(), path.c_str()) != 0) {
        ok = false;
    }
    if (!ok) {
        ::unlink(name.data());
        return false;
    }
    // Make the rename itself durable.
    int directory = ::open(directoryOf(path).c_str(), O_RDONLY | O_DIRECTORY);
    if (directory >= 0) {
        ::fsync(directory);
        ::close(directory);
    }
    return true;
}

// Where the directory is not writable but the file is (a shared score file in a directory the
// player cannot change): the new text is written over the old one in place and the file then cut
// to its length. Both rankings are 390 bytes, so the file is never shorter than a ranking.
bool writeInPlace(const std::string& path, const std::string& text) {
    int fd = ::open(path.c_str(), O_WRONLY);
    if (fd < 0) {
        return false;
    }
    bool ok = writeAll(fd, text) && ::ftruncate(fd, static_cast<off_t>(text.size())) == 0 &&
              ::fsync(fd) == 0;
    if (::close(fd) != 0) {
        ok = false;
    }
    return ok;
}

}  // namespace

void setDefaultScoreEntry(ScoreEntry& entry) {
    entry.score = 0;
    std::memcpy(entry.name, "------------", 13);
    std::memcpy(entry.date, "00/00/00", 9);
    std::memcpy(entry.time, "00:00:00", 9);
}

int loadScoreFile(const std::string& programPath, int ask) {
    gScoreFilePath = formScoreFilePath(programPath);
    if (ask == 1) {
        consolePrint("reading score file\n");
    }
    // A directory of the score file's name counts as a file that cannot be opened.
    std::FILE* file = openFileNotDirectory(gScoreFilePath.c_str(), "rb");
    if (file == nullptr) {
        if (ask == 0) {
            return 0;
        }
        consolePrintf("no '%s' . create?(y/n):", gScoreFilePath.c_str());
        std::uint8_t key = consoleWaitChar();
        consolePrint("\n");
        if (key == 'y' || key == 'Y') {
            for (ScoreEntry& row : gScores.rows) {
                setDefaultScoreEntry(row);
            }
            return 0;
        }
        consolePrint("exit meridoka\n");
        return 1;
    }
    for (ScoreEntry& row : gScores.rows) {
        char line[kLineLimit + 1];
        // Character 19, between name and date, is not checked: the game has always accepted it.
        if (!readLine(file, line) || line[5] != '0' || line[6] != ' ' || line[28] != ' ') {
            consolePrint("illigal file format of score file!\n");
            std::fclose(file);
            return 1;
        }
        row.score = parseScore(line);
        copyField(row.name, line, 7, 12);
        copyField(row.date, line, 20, 8);
        copyField(row.time, line, 29, kLineLength - 29);
    }
    std::fclose(file);
    return 0;
}

bool writeScoreFile() {
    const std::string text = formatScoreFile();
    // A score file that is a link to a shared ranking is written where the link points, so the
    // link stays a link.
    std::string path = gScoreFilePath;
    if (char* target = ::realpath(gScoreFilePath.c_str(), nullptr)) {
        path = target;
        std::free(target);
    }
    // A score file the player has made read-only stays as it is, even where the directory would
    // let a new file be renamed over it.
    if (::access(path.c_str(), F_OK) == 0 && ::access(path.c_str(), W_OK) != 0) {
        return false;
    }
    if (writeByRename(path, text)) {
        return true;
    }
    return writeInPlace(path, text);
}
