// Finding and opening the game's data files, and reading their lines.
//
// A data file is opened as named; failing that it is looked for in the current directory and
// along MERIDOKA, then the current directory and along PATH, and last in the directory of the
// program file, where the build puts the default data set, so the game starts from anywhere.
// Lists are separated by ":" and directories by "/", as on this system.
#include "config/datafile.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "machine/files.h"
#include "machine/machine.h"
#include "machine/places.h"

namespace {

// The directory, a "/" unless it already ends with one, and the name; then every run of "/"
// shrunk to one (a directory of "/" or a name with a leading "/" would otherwise double it).
std::string candidatePath(const std::string& directory, const char* name) {
    std::string joined = directory;
    if (joined.empty() || joined.back() != '/') joined += '/';
    joined += name;
    std::string cleaned;
    for (char c : joined) {
        if (c == '/' && !cleaned.empty() && cleaned.back() == '/') continue;
        cleaned += c;
    }
    return cleaned;
}

// Tries one directory; a found path longer than the open-path buffer is passed over rather
// than cut, since a cut path would name some other file.
bool tryDirectory(const std::string& directory, const char* name, char* out) {
    std::string candidate = candidatePath(directory, name);
    // Names set by items are held folded to upper case (they are saved so), while this file
    // system tells case apart: a file's own name is matched without regard to ASCII case.
    if (!findFileIgnoringCase(candidate)) return false;
    if (candidate.size() >= static_cast<std::size_t>(kOpenPathSize)) return false;
    std::memcpy(out, candidate.c_str(), candidate.size() + 1);
    return true;
}

// The current directory, then the extra folder if one is given, then each directory of the
// variable's ":"-separated list in order. An unset or empty variable searches the current
// directory (and the extra folder) alone; empty entries add nothing.
bool searchVariable(const char* variable, const char* name, char* out,
                    const std::string& extraFolder = "") {
    if (tryDirectory(currentDirectory(), name, out)) return true;
    if (!extraFolder.empty() && tryDirectory(extraFolder, name, out)) return true;
    const char* value = std::getenv(variable);
    if (value == nullptr) return false;
    std::string list = value;
    std::size_t start = 0;
    while (start <= list.size()) {
        std::size_t end = list.find(':', start);
        if (end == std::string::npos) end = list.size();
        std::string directory = list.substr(start, end - start);
        if (!directory.empty() && tryDirectory(directory, name, out)) return true;
        start = end + 1;
    }
    return false;
}

bool searchProgramDirectory(const char* name, char* out) {
    const std::filesystem::path program(machineProgramPath());
    if (!program.has_parent_path()) return false;
    return tryDirectory(program.parent_path().string(), name, out);
}

}  // namespace

bool findDataFile(const char* name, char* out) {
    if (name == nullptr || name[0] == '\0') return false;
    const std::string& installedData = installedDataFolder();
    return searchVariable("MERIDOKA", name, out, playerSettingsFolder())
        || searchVariable("PATH", name, out) || searchProgramDirectory(name, out)
        || (!installedData.empty() && tryDirectory(installedData, name, out));
}

std::FILE* openDataFile(const char* name, const char* mode) {
    // As named first: a file in the current directory, or a name with a path, always wins.
    // With "w+" this creates the file in the current directory.
    if (std::FILE* stream = openRegularFile(name, mode)) return stream;
    // The search tests only that a file exists; if the found one then will not open, the
    // result is none and no later place is tried.
    char found[kOpenPathSize];
    if (!findDataFile(name, found)) return nullptr;
    return openRegularFile(found, mode);
}

std::FILE* createSettingsFile(const char* name) {
    // A portable copy, a name with a folder in it, or a file already in the current directory
    // (the one the settings were read from): written there, as the game always did.
    const std::string folder = playerSettingsFolder();
    if (folder.empty() || std::strchr(name, '/') != nullptr || isRegularFile(name)) {
        return openDataFile(name, "w+");
    }
    // An installed copy keeps the player's settings in the settings folder.
    makeFolders(folder, 0700);
    return openRegularFile(candidatePath(folder, name).c_str(), "w+");
}

int closeDataFile(std::FILE* stream) { return std::fclose(stream); }

// Reads like fgets, but a CR directly before the line feed is dropped: data files written on
// the old machine have CR LF line ends, files written here have LF, and both read the same.
// A signal that came during a long load ends the program here, at the next line.
bool readDataLine(std::FILE* stream, char* buffer, int size) {
    machineCheckForcedExit();
    if (size <= 0) return false;
    int length = 0;
    bool any = false;
    while (length < size - 1) {
        int c = std::fgetc(stream);
        if (c == EOF) break;
        any = true;
        if (c == '\r') {
            int next = std::fgetc(stream);
            if (next == '\n') {
                c = '\n';
            } else if (next != EOF) {
                std::ungetc(next, stream);
            }
        }
        buffer[length++] = static_cast<char>(c);
        if (c == '\n') break;
    }
    buffer[length] = '\0';
    return any;
}

std::FILE* openDataFileReporting(const char* name, const char* mode, const char* failure) {
    consolePrintf("reading %s ", name);
    std::FILE* stream = openDataFile(name, mode);
    if (stream == nullptr) consolePrint(failure);
    return stream;
}
