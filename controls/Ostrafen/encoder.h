#pragma once

// One encode: a PCM input into an SV8 stream. Runs on the caller's thread; progress goes to a
// callback between frames, from which the caller may raise the cancel flag.

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "controls/Ostrafen/encode_status.h"
#include "controls/Ostrafen/encoder_seam.h"
#include "platform/cancel/cancel_flag.h"

namespace pl::ostrafen {

// (total, done) in samples per channel, both capped to a long's range and done to total.
using ProgressFn = std::function<void(int32_t total, int32_t done)>;

struct EncodeRequest {
    std::string inFile;
    std::string outFile;
    int32_t quality = 0;                       // clamped to 0..10
    ProgressFn progress = {};                  // may be empty
    // Nonzero: stop after the current frame, or at once while the input is awaited.
    const pl::CancelFlag* cancel = nullptr;
    FrameAnalyser* analyser = nullptr;         // required
};

struct EncodeResult {
    EncodeStatus status = EncodeStatus::Finished;
    std::string reason;     // beyond the status, when there is more to say (a decoder's failure)
    uint64_t samples = 0;   // per channel, as the stream's header finally says
    uint64_t frames = 0;
};

// Success leaves a complete, playable stream, and so does a cancel seen between frames (of what
// was coded) and a decoder program that stopped sending audio while it ran (of what it sent); a
// cancel seen while the input was awaited (a decoder program or standard input
// that gives nothing) leaves no output, like every failure. Every failure leaves no output
// (a partly written one is removed); the caller's floating-point environment is unchanged.
[[nodiscard]] EncodeResult encode(const EncodeRequest& request);

// The status's text, followed by the reason when there is one.
[[nodiscard]] std::string describe(const EncodeResult& result);

}  // namespace pl::ostrafen
