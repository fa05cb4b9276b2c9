// The user's folders by the XDG base directory rules.
#include "machine/xdg.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "machine/files.h"

namespace {

// An XDG base folder: the variable when it holds an absolute path (a relative one is to be
// ignored, the rules say), else HOME with the default under it.
std::string xdgFolder(const char* variable, const char* underHome) {
    const char* value = std::getenv(variable);
    if (value != nullptr && value[0] == '/') return value;
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] != '\0') return std::string(home) + "/" + underHome;
    return "";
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

std::string xdgConfigHome() { return xdgFolder("XDG_CONFIG_HOME", ".config"); }
std::string xdgDataHome() { return xdgFolder("XDG_DATA_HOME", ".local/share"); }

std::string userPicturesFolder() {
    const std::string config = xdgConfigHome();
    if (config.empty()) return "";
    std::FILE* file = std::fopen((config + "/user-dirs.dirs").c_str(), "r");
    if (file == nullptr) return "";
    const char* homeVariable = std::getenv("HOME");
    const std::string home = homeVariable != nullptr ? homeVariable : "";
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

namespace {

// A folder made open to its group in a folder that group may write is the group's to write,
// whatever the umask, and carries that group (and its set-group-ID bit, so files made in it do).
void shareWithGroupOfFolderAbove(const std::string& folder, mode_t mode) {
    if ((mode & S_IRWXG) == 0) return;
    const std::size_t slash = folder.rfind('/');
    const std::string above = slash == 0 ? "/" : slash == std::string::npos ? "." : folder.substr(0, slash);
    struct stat parent {};
    struct stat made {};
    if (::stat(above.c_str(), &parent) != 0 || (parent.st_mode & S_IWGRP) == 0 ||
        ::stat(folder.c_str(), &made) != 0) {
        return;
    }
    if (made.st_gid != parent.st_gid &&
        ::chown(folder.c_str(), static_cast<uid_t>(-1), parent.st_gid) != 0) {
        // Not one of the player's groups: the folder keeps the player's own.
    }
    ::chmod(folder.c_str(), (made.st_mode & 07777) | S_IRWXG | (parent.st_mode & S_ISGID));
}

}  // namespace

bool makeFolders(const std::string& path, mode_t mode) {
    if (path.empty()) return false;
    // A confined run (a replay, a check) makes no folder outside its own.
    if (!writesAllowedAt(path + "/.")) return false;
    for (std::size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        const std::string part = path.substr(0, slash);
        if (::mkdir(part.c_str(), mode) == 0) {
            shareWithGroupOfFolderAbove(part, mode);
        } else if (errno != EEXIST) {
            return false;
        }
        if (slash == std::string::npos) break;
    }
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}
