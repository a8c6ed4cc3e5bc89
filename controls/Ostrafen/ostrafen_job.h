#pragma once

// The encoder control's work apart from the frame. Each control instance owns an EncodeJob, so
// two instances encode two files at once and a cancel reaches only its own encode. The quality
// is the process's one setting: hosts that never set it use what another instance set last.

#include <cstdint>
#include <string>

#include "controls/Ostrafen/encoder.h"
#include "platform/cancel/cancel_flag.h"

namespace pl::ostrafen {

class EncodeJob {
public:
    // 1 when a stream was written (finished or cancelled), and after a cancel while the input
    // was awaited (which leaves none, see encode()); 0 otherwise, with the reason in
    // lastReason(), also when the input's decoder program stopped sending audio while it ran
    // (the stream of what it sent is kept). Encodes at the quality setQuality left when it starts.
    int32_t encodeFile(const std::string& inFile, const std::string& outFile, const ProgressFn& progress);
    // Why this job's last encodeFile returned 0; empty after one that wrote a stream.
    std::string lastReason() const { return lastReason_; }
    // Ends this job's running encode after the current frame; no effect on a later one. Called
    // from a progress handler on the encoding thread, or from another thread.
    void cancel() { cancelRequested_ = 1; }

private:
    pl::CancelFlag cancelRequested_{0};
    std::string lastReason_;
};

void setQuality(int32_t quality);

}  // namespace pl::ostrafen
