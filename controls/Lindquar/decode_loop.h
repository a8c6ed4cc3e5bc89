#pragma once

#include "controls/Lindquar/mpc_stream.h"
#include "platform/cancel/cancel_flag.h"

#include <cstdint>
#include <functional>

namespace pl::lindquar {

// Where decoded frames go: interleaved float values, converted and written by the WAV writer.
class PcmOutput {
public:
    virtual ~PcmOutput() = default;
    // Returns the values written; fewer than `count` means the output failed.
    virtual uint32_t writeFloat(const float* values, uint32_t count) = 0;
};

enum class LoopEnd {
    Finished,     // the stream's end mark
    Cancelled,    // the cancel byte was set
    DecodeError,  // the decoder failed or gave a frame that does not fit its buffer
    TooLong,      // the next frame would overflow what a WAV header can describe
    WriteError,   // the output took fewer values than it was given (disk full)
};

struct LoopResult {
    LoopEnd end = LoopEnd::Finished;
    uint32_t done = 0;  // samples per channel decoded and written
    bool dropped = false;    // the stream left audio out on the way (damage it skipped)
    uint32_t droppedAt = 0;  // `done` where it first did
};

// (total, done) in samples per channel, fired after each frame is decoded and before it is
// written. A handler may set the cancel byte re-entrantly.
using ProgressFn = std::function<void(int32_t total, int32_t done)>;

// Decodes frame after frame into `out` until the end mark, a cancel (tested before the first
// frame and after each written frame), a decode error, a failed write or `maxValues` values.
// Audio the stream drops is noted and decoding goes on.
[[nodiscard]] LoopResult runDecodeLoop(MpcStream& stream, PcmOutput& out, const ProgressFn& progression,
                         const pl::CancelFlag& cancelRequested, uint64_t maxValues);

}  // namespace pl::lindquar
