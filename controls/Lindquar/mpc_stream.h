#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace pl::lindquar {

struct MpcStreamInfo {
    uint32_t sampleRate = 0;
    uint32_t channels = 0;
    int64_t totalSamples = 0;  // per channel, as the stream announces it
    bool endMarked = false;    // the file holds the stream's end mark: it was not cut short
};

// Dropped: audio of the stream was left out here (damaged bytes skipped, frames that ran into
// them not played); no samples come with it and decoding goes on.
enum class MpcFrameStatus { Frame, End, Error, Dropped };

// The next decoded frame of a Musepack stream. The real one sits on libmpcdec (its demultiplexer
// for SV7, its frame decoder under our own walk of the packets for SV8); tests put a scripted one
// in its place.
class MpcStream {
public:
    // Values (samples x channels) the buffer handed to nextFrame holds.
    static constexpr uint32_t kBufferValues = 4608;

    virtual ~MpcStream() = default;
    virtual MpcStreamInfo info() const = 0;
    // Decodes the next frame into `buffer` (interleaved floats, nominal -1..1) and sets
    // `samples` to its samples per channel. End only at the stream's end; a frame or block that
    // does not decode and past which nothing can be found is an Error.
    virtual MpcFrameStatus nextFrame(float* buffer, uint32_t& samples) = 0;

    // What decoding has cost so far: frames run through the decoder (those played and those of
    // damaged stretches tried and left out) and bytes read by the walk over SV8 packets.
    struct Work {
        uint64_t framesDecoded = 0, bytesRead = 0;
    };
    virtual Work work() const { return {}; }
};

// Opens a Musepack SV7/SV8 file (UTF-8 path). Null when the file cannot be opened or is not a
// stream libmpcdec recognises; `notOpened` tells which.
std::unique_ptr<MpcStream> openMpcFile(const std::string& path, bool* notOpened = nullptr);

}  // namespace pl::lindquar
