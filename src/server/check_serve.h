// The checker's waiting form, `meridoka-server-check --serve`, and the words it and the server
// exchange. The server starts one for each of its workers and keeps it: it has loaded once what
// every check would load again (the program and its libraries, the C library's start, the
// game's static state), and for each request it forks a fresh process that runs exactly one
// check under the request's limits and exits. The waiting process itself never reads a
// recording, so every check starts from the same untouched memory, in a process of its own.
//
// Both speak over one stream socket, the waiting process's standard input and output:
//   request  "LENGTH\n" then LENGTH bytes of NUL-ended fields: the check's private folder, the
//            data set's folder, CPU seconds, address-space bytes (0: no bound), file bytes,
//            wall-clock seconds, then the check's arguments, one field each
//   answer   "HOW STATUS LENGTH\n" then LENGTH bytes of what the check printed (at most
//            kCheckOutputBytes), HOW being exited (STATUS: its exit status), killed (STATUS:
//            the signal) or timeout (killed at the wall-clock bound)
// The waiting process ends when the server closes the socket, and kills a check in flight.
#pragma once

#include <cstddef>

constexpr std::size_t kCheckRequestBytes = 1 << 16;
constexpr std::size_t kCheckOutputBytes = 1 << 16;

// Serves checks until the server goes; each check is checkMain(argc, argv) in a fresh process,
// in its private folder, with MERIDOKA naming the data set and its home and temporary folders
// its private folder. Returns the waiting process's exit status.
int serveChecks(int (*checkMain)(int argc, char** argv));
