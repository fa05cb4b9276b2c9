// Where the program's files live: whether this copy is portable or installed, and the folders
// an installed copy keeps the player's files in (see places.h).
#include "machine/places.h"

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>

#include "machine/files.h"
#include "machine/machine.h"

// The data folder relative to the installed program, set by the build from its install folders.
#ifndef MERIDOKA_DATA_FROM_PROGRAM
#define MERIDOKA_DATA_FROM_PROGRAM "../share/meridoka"
#endif

namespace {

std::string gScoreFolderInUse;  // a replay's private ranking, for every copy

// The file whose presence marks a folder as holding the data set.
constexpr const char* kDataSetMark = "meridoka.cfg";

bool isFolder(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value == nullptr ? std::string() : std::string(value);
}

}  // namespace

std::string installedDataFolderFor(const std::string& programPath) {
    const std::filesystem::path program(programPath);
    if (!program.has_parent_path()) return "";
    const std::filesystem::path programFolder = program.parent_path();
    // The data set beside the program makes a portable copy, wherever it lies.
    if (isRegularFile((programFolder / kDataSetMark).string())) return "";
    const std::string data = (programFolder / MERIDOKA_DATA_FROM_PROGRAM).string();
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

void useScoreFolder(const std::string& folder) { gScoreFolderInUse = folder; }

std::string playerScoreFolder() {
    if (!gScoreFolderInUse.empty()) return gScoreFolderInUse;
    if (!installedCopy()) return "";
    std::string shared = environment("MERIDOKA_SCORE_DIR");
    if (!shared.empty()) return shared;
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
