// Where the program's files live: the XDG folders, and whether this copy is portable or
// installed (see places.h).
#include "platform/places.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/machine.h"

// The data folder relative to the installed program, set by the build from its install folders.
#ifndef MERIDOKA_DATA_FROM_PROGRAM
#define MERIDOKA_DATA_FROM_PROGRAM "../share/meridoka"
#endif

namespace {

// The file whose presence marks a folder as holding the data set.
constexpr const char* kDataSetMark = "meridoka.cfg";

bool isFolder(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool isFile(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value == nullptr ? std::string() : std::string(value);
}

// An XDG base folder: the variable when it holds an absolute path, else HOME with the default.
std::string xdgFolder(const char* variable, const char* underHome) {
    std::string value = environment(variable);
    if (!value.empty() && value[0] == '/') return value;
    std::string home = environment("HOME");
    if (home.empty()) return "";
    return home + "/" + underHome;
}

std::string withoutTrailingSlashes(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

// The value of one line 'XDG_PICTURES_DIR="$HOME/Pictures"' of user-dirs.dirs, expanded, or "".
std::string picturesFromLine(const std::string& line, const std::string& home) {
    const std::string key = "XDG_PICTURES_DIR=\"";
    if (line.compare(0, key.size(), key) != 0) return "";
    std::size_t end = line.find('"', key.size());
    if (end == std::string::npos) return "";
    std::string value = line.substr(key.size(), end - key.size());
    if (value.compare(0, 5, "$HOME") == 0) {
        if (home.empty()) return "";
        value = home + value.substr(5);
    }
    return value.empty() || value[0] != '/' ? "" : value;
}

}  // namespace

std::string xdgDataHome() { return xdgFolder("XDG_DATA_HOME", ".local/share"); }
std::string xdgConfigHome() { return xdgFolder("XDG_CONFIG_HOME", ".config"); }

std::string userPicturesFolder() {
    const std::string config = xdgConfigHome();
    if (config.empty()) return "";
    std::FILE* file = std::fopen((config + "/user-dirs.dirs").c_str(), "r");
    if (file == nullptr) return "";
    const std::string home = environment("HOME");
    std::string found;
    char buffer[4096];
    while (std::fgets(buffer, sizeof buffer, file) != nullptr) {
        std::string line = buffer;
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
        std::string value = picturesFromLine(line, home);
        if (!value.empty()) found = value;  // the last setting counts, as the shell reads it
    }
    std::fclose(file);
    if (found.empty()) return "";
    found = withoutTrailingSlashes(found);
    if (!home.empty() && found == withoutTrailingSlashes(home)) return "";
    return found;
}

bool makeFolders(const std::string& path, mode_t mode) {
    if (path.empty()) return false;
    for (std::size_t slash = path.find('/', 1); slash != std::string::npos;
         slash = path.find('/', slash + 1)) {
        std::string parent = path.substr(0, slash);
        if (!isFolder(parent) && ::mkdir(parent.c_str(), mode) != 0 && errno != EEXIST) return false;
    }
    if (!isFolder(path) && ::mkdir(path.c_str(), mode) != 0 && errno != EEXIST) return false;
    return isFolder(path);
}

std::string installedDataFolderFor(const std::string& programPath) {
    std::size_t slash = programPath.rfind('/');
    if (slash == std::string::npos) return "";
    const std::string programFolder = programPath.substr(0, slash + 1);
    // The data set beside the program makes a portable copy, wherever it lies.
    if (isFile(programFolder + kDataSetMark)) return "";
    const std::string data = programFolder + MERIDOKA_DATA_FROM_PROGRAM;
    if (!isFolder(data)) return "";
    // Named without the "bin/.." in it, as the loaders print the paths they find.
    char* resolved = ::realpath(data.c_str(), nullptr);
    if (resolved == nullptr) return data;
    std::string clean = resolved;
    std::free(resolved);
    return clean;
}

const std::string& installedDataFolder() {
    static const std::string folder = installedDataFolderFor(machineProgramPath());
    return folder;
}

std::string playerScoreFolder() {
    if (!installedCopy()) return "";
    std::string shared = environment("MERIDOKA_SCORE_DIR");
    if (!shared.empty()) return withoutTrailingSlashes(shared);
    std::string data = xdgDataHome();
    return data.empty() ? "" : data + "/meridoka";
}

void makeScoreFolder() {
    const std::string folder = playerScoreFolder();
    if (folder.empty()) return;
    makeFolders(folder, environment("MERIDOKA_SCORE_DIR").empty() ? 0700 : 0777);
}

std::string playerSettingsFolder() {
    if (!installedCopy()) return "";
    std::string config = xdgConfigHome();
    return config.empty() ? "" : config + "/meridoka";
}

std::string screenshotFolder() {
    if (!installedCopy()) return "";
    std::string pictures = userPicturesFolder();
    if (!pictures.empty()) return pictures;
    std::string data = xdgDataHome();
    return data.empty() ? "" : data + "/meridoka";
}
