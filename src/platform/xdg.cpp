// The user's folders by the XDG base directory rules.
#include "platform/xdg.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>

std::string xdgConfigHome() {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    // A relative path is to be ignored, the rules say.
    if (config != nullptr && config[0] == '/') return config;
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] != '\0') return std::string(home) + "/.config";
    return "";
}

bool makeFolders(const std::string& path) {
    if (path.empty()) return false;
    for (std::size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        const std::string part = path.substr(0, slash);
        if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
        if (slash == std::string::npos) break;
    }
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}
