/*
 * Pulls decoded frames from a stream one at a time and passes them to an output through a single
 * buffer. Each pass tests the cancel flag, fetches a frame, checks its size against the buffer and
 * the limit, reports progress and writes. The result starts out as Finished, so the end mark
 * returns it unchanged, while the other exits set their own reason first.
 */
#include "controls/Lindquar/decode_loop.h"

#include <array>

namespace pl::lindquar {

LoopResult runDecodeLoop(MpcStream& stream, PcmOutput& out, const ProgressFn& progression,
                         const pl::CancelFlag& cancelRequested, uint64_t maxValues) {
    const MpcStreamInfo info = stream.info();
    const int32_t total = int32_t(uint32_t(uint64_t(info.totalSamples)));  // low 32 bits
    std::array<float, MpcStream::kBufferValues> buffer{};  // reused for every frame
    LoopResult r;
    uint64_t valuesWritten = 0;
    while (cancelRequested != 1) {
        uint32_t samples = 0;
        MpcFrameStatus st = stream.nextFrame(buffer.data(), samples);
        if (st == MpcFrameStatus::End) return r;
        if (st == MpcFrameStatus::Dropped) {
            // Only the first gap sets droppedAt, so it marks where the loss began.
            if (!r.dropped) r.droppedAt = r.done;
            r.dropped = true;
            continue;
        }
        const uint64_t values = uint64_t(samples) * info.channels;
        if (st == MpcFrameStatus::Error || values > buffer.size()) {
            r.end = LoopEnd::DecodeError;
            return r;
        }
        // Tested before the write, so a frame that would pass the limit is not written even in
        // part.
        if (valuesWritten + values > maxValues) {
            r.end = LoopEnd::TooLong;
            return r;
        }
        // Counted before the write, so a frame whose write falls short is still included.
        r.done += samples;
        if (progression) progression(total, int32_t(r.done));
        const uint32_t written = out.writeFloat(buffer.data(), uint32_t(values));
        valuesWritten += written;
        if (written != values) {
            r.end = LoopEnd::WriteError;
            return r;
        }
    }
    r.end = LoopEnd::Cancelled;
    return r;
}

}  // namespace pl::lindquar
