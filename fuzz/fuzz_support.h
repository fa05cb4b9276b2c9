// What every fuzz target shares: a quiet machine for the game's code to run on, whose end of the
// program comes back to the target, and a private folder for the files a reader opens by name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

class TextScreen;

// The end of the program (machineExit) as the fuzz machine carries it out: thrown from the
// host's last words, so a reader that ends the program with its error message returns to the
// fuzzer instead of ending the fuzzer's process.
struct FuzzProgramEnd {};

// Before each input: installs the fuzz machine (once), and puts the settings, the text screen
// and the folder of files back as a fresh start of the program has them.
void fuzzStartInput();

// Runs a piece of the game; true when it returned, false when it ended the program.
template <typename Piece>
bool fuzzRun(Piece&& piece) {
    try {
        piece();
        return true;
    } catch (const FuzzProgramEnd&) {
        return false;
    }
}

// The process's private folder (made at the first call, removed when the process ends), the
// path of a file in it, and a file written there with the input's bytes.
const std::string& fuzzFolder();
std::string fuzzPath(const std::string& name);
std::string fuzzWriteFile(const std::string& name, const std::uint8_t* data, std::size_t size);

// What holds after any input: every text setting ends within its field, the speeds are in
// order, and the TextScreen's cursor and double-byte cells are where they can be.
void fuzzCheckSettings();
void fuzzCheckTextScreen(const TextScreen& screen);

// A property the game must keep was broken: says which on stderr and aborts, which the fuzzer
// reports as a crash with the input that did it.
[[noreturn]] void fuzzFail(const char* what, const char* file, int line);
#define FUZZ_CHECK(condition) \
    ((condition) ? (void)0 : fuzzFail(#condition, __FILE__, __LINE__))
