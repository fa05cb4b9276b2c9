// Finding data files: as named, then along MERIDOKA, then PATH, then the program's own
// directory, where the build puts the default data set; an installed copy adds the player's
// settings folder after the current directory and the installed data folder at the end.
#pragma once

#include <cstdio>

inline constexpr int kOpenPathSize = 256;

// Opens a data file ("r", "rb" or "w+"); returns the stream or null. Prints nothing.
std::FILE* openDataFile(const char* name, const char* mode);
// Opens the file W saves the settings into ("w+"): as named, in the current directory, in a
// portable copy; in an installed copy in the player's settings folder (created when needed),
// unless the name holds a folder or the file lies in the current directory already.
std::FILE* createSettingsFile(const char* name);
// Closes a stream openDataFile gave. Returns what fclose returned.
int closeDataFile(std::FILE* stream);
// How the loaders open their files: "reading NAME " on the console, then openDataFile; when
// the file cannot be opened the loader's own failure text (such as "/ can't open\n") follows on
// the same line and null is returned.
std::FILE* openDataFileReporting(const char* name, const char* mode, const char* failure);
// The search alone (the current directory and MERIDOKA's directories, then PATH's, then the
// program's directory), for the effect file: writes the found, cleaned path into out
// (kOpenPathSize bytes) and returns true, or returns false.
bool findDataFile(const char* name, char* out);

// Reads one line as fgets does (at most size - 1 characters, the line feed kept when it fits,
// a NUL after it); a CR directly before a line feed is dropped, so files with CR LF line ends
// read like files with LF. Returns false when the end of the file came before any character;
// std::feof(stream) tells afterwards whether the end was met during the read. A pending
// forced exit (machine.h) is run first.
bool readDataLine(std::FILE* stream, char* buffer, int size);
