#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/status/status.h"

namespace pl::monkey {

// The lines of an .apl link file that matter: the image file it points into and the range of
// samples ("blocks") that make up the track, finish excluded.
struct AplLink {
    std::string imagePath;   // resolved against the link file's folder
    int64_t startBlock = 0;
    int64_t finishBlock = 0;
};

// Reads a link file; nothing when it lacks the header line, the image name or a valid range.
Outcome<AplLink> readAplLink(const std::string& path);

}  // namespace pl::monkey
