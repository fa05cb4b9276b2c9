// The screenshot writer: a frame as a 640 x 400 RGB PNG.
#pragma once

#include <string>

#include "platform/kit/frame.h"
#include "platform/kit/kit.h"

// Writes a frame as a 640 x 400 RGB PNG. Returns false (and leaves no partial file behind)
// when the file cannot be written.
bool writeFramePng(const Frame& frame, const std::string& path);
