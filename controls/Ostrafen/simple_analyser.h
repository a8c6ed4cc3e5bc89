#pragma once

// The plain analyser: no psychoacoustic model. Each band gets the coarsest resolution whose
// quantisation noise stays below a signal-to-noise target that falls with frequency and rises
// with quality. A forced resolution codes every band at that class (tests, measurements).

#include <memory>

#include "controls/Ostrafen/encoder_seam.h"

namespace pl::ostrafen {

struct SimpleAnalyserOptions {
    int forcedResolution = 0;  // 0: by the targets; -1 (noise) or 1..15: every band so
    int maxBand = -1;          // -1: bands up to 20 kHz (at most 31)
};

std::unique_ptr<FrameAnalyser> makeSimpleAnalyser(const SimpleAnalyserOptions& options = {});

}  // namespace pl::ostrafen
