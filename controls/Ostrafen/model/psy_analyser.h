#pragma once

// The encoder's frame analysis by the psychoacoustic model: the quality setting picks the
// profile, which decides the coded bandwidth, the stereo coding, noise substitution and, frame
// by frame, how much noise each band may carry.

#include <memory>

#include "controls/Ostrafen/encoder_seam.h"

namespace pl::ostrafen {

std::unique_ptr<FrameAnalyser> makePsyAnalyser();

}  // namespace pl::ostrafen
