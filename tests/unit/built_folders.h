// Where the unit tests find what the build made and the sources: the folders named in
// MERIDOKA_BIN_DIR (the programs and the default data set) and MERIDOKA_SOURCE_DIR, as for the
// end-to-end tests, else this build's own. So a copy of the built tests run from another folder
// (tests/deep_folder.py) reads the copies there.
#pragma once

#include <cstdlib>
#include <string>

inline std::string builtFolder(const char* variable, const char* built) {
    const char* value = std::getenv(variable);
    return value != nullptr && value[0] != '\0' ? value : built;
}

// The build's bin folder: the programs and the default data set.
inline std::string binFolder() { return builtFolder("MERIDOKA_BIN_DIR", MERIDOKA_BUILT_BIN_DIR); }

inline std::string sourceFolder() {
    return builtFolder("MERIDOKA_SOURCE_DIR", MERIDOKA_BUILT_SOURCE_DIR);
}
