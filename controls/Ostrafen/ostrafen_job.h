#pragma once

// The encoder control's work apart from the frame. Quality and the cancel flag are
// process-wide: every instance of the control in a process shares the one job (one encode at a
// time; cancel may arrive from a progress handler on the same thread).

#include <cstdint>
#include <string>

#include "controls/Ostrafen/encoder.h"

namespace pl::ostrafen {

// 1 when a stream was written (finished or cancelled), and after a cancel while the input was
// awaited (which leaves none, see encode()); 0 otherwise, with the reason in lastReason().
int32_t encodeFile(const std::string& inFile, const std::string& outFile, const ProgressFn& progress);
// Why the last encodeFile returned 0; empty after one that wrote a stream.
std::string lastReason();
void setQuality(int32_t quality);
void cancel();

}  // namespace pl::ostrafen
