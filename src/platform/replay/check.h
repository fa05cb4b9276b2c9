// Checking a recording, and what every use of a recording shares: getting it ready and starting
// the game with its command line.
#pragma once

#include <string>

#include "machine/host.h"
#include "platform/replay/recording.h"

// Runs the recording on the scripted machine as fast as it goes and prints the score it reaches
// beside the one in its header: 0 when they agree, 1 when they do not or the file is no
// recording.
int verifyRecording(const std::string& program, const std::string& file);

// Gets the recording ready (its private score folder in use, writes confined to it) and puts
// the scripted machine that plays it in place; null, said on stderr, when that cannot be done.
Host* installRecordingsScript(const std::string& program, const std::string& file,
                              PreparedReplay& replay);
// Starts the game with the recording's command line.
int runRecordedCommandLine(const PreparedReplay& replay);
