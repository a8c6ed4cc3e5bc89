#pragma once

// The encoder's input: a PCM WAV file (told by its content), a headerless PCM file (.raw,
// .cdr, .pcm: 44.1 kHz, 2 channels, 16 bits), standard input ("-", "/dev/stdin") or a
// compressed file (by its extension) decoded by an outside program whose output comes through
// a pipe. Blocks of up to 1152 sample frames go into a PcmWindow, scaled to 16-bit units and
// down-mixed to two channels. Every wait for input (the program's output, standard input, the
// program's end) wakes for the encode's cancel flag.

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "controls/Ostrafen/encode_status.h"
#include "controls/Ostrafen/encoder_seam.h"
#include "platform/cancel/cancel_flag.h"
#include "platform/process/child_process.h"
#include "platform/process/pipe_stream.h"

namespace pl::ostrafen {

struct DecoderEntry;

struct InputInfo {
    double sampleRate = 0;
    uint32_t bitsPerSample = 0;
    uint32_t bytesPerSample = 0;
    uint32_t channels = 0;
    uint64_t totalSamples = 0;  // per channel; the fallback count when the header does not say
    bool raw = false;
};

class PcmInput {
public:
    PcmInput() = default;
    ~PcmInput();
    PcmInput(const PcmInput&) = delete;
    PcmInput& operator=(const PcmInput&) = delete;

    // Opens and reads the header. CannotOpenInput, NotPcmWav, DecoderNotFound or DecoderFailed
    // on failure, with LastError() saying why (naming the decoder program); Cancelled when
    // `cancel` was raised while the input was awaited.
    [[nodiscard]] EncodeStatus open(const std::string& name, const pl::CancelFlag* cancel = nullptr);
    const InputInfo& info() const { return info_; }

    // Reads up to n (<= 1152) frames into positions 448.. of all four buffers. Returns the
    // frames read; silent is set when the block is digital silence (or empty). A cancel raised
    // while it waits for input ends the input: failure() is then Cancelled.
    uint32_t readBlock(uint32_t n, PcmWindow& w, bool& silent);
    bool atEnd() const { return atEnd_; }
    bool failed() const { return failure_ != EncodeStatus::Finished; }
    // The decoder program stopped sending audio while it ran, after some came: the input ends
    // there, and LastError() says so.
    bool stalled() const { return stalled_; }
    EncodeStatus failure() const { return failure_; }
    // What went wrong beyond the status, such as the decoder program's name and last words.
    const std::string& LastError() const { return reason_; }

    // The end of the input's use. A decoder program still running is ended when `abandon`,
    // else what it still writes is read and its end judged: false (failed()) when it failed.
    [[nodiscard]] bool finish(bool abandon);

private:
    // False with headerProblem_ saying why.
    [[nodiscard]] bool readWavHeader();
    [[nodiscard]] bool cancelRaised() const { return cancel_ && cancel_->load() != 0; }
    // The audio its header announced has all been read (or it announced none).
    [[nodiscard]] bool audioWhole() const;
    [[nodiscard]] EncodeStatus startDecoder(const std::string& name, const DecoderEntry& entry);
    // Reaps the decoder at the end of its output; false when it did not end well.
    [[nodiscard]] bool decoderEnded();
    void fail(EncodeStatus s, std::string why);
    void convert(const uint8_t* bytes, uint32_t frames, PcmWindow& w) const;

    std::FILE* f_ = nullptr;
    bool ownsFile_ = false;
    std::unique_ptr<pl::process::PipeStream> stdin_;  // standard input, read so that it wakes for a cancel
    const pl::CancelFlag* cancel_ = nullptr;
    std::string headerProblem_;
    InputInfo info_;
    uint64_t bytesLeft_ = UINT64_MAX;  // of the data chunk; UINT64_MAX: up to the end of input
    bool atEnd_ = false;
    EncodeStatus failure_ = EncodeStatus::Finished;
    std::string reason_;
    bool stalled_ = false;
    std::unique_ptr<pl::process::ChildProcess> decoder_;
    std::string decoderName_;
    uint64_t bytesRead_ = 0;
    uint8_t buffer_[kFrameSamples * 8 * 4];
};

// Count of samples per channel assumed when a header's data size is unusable.
uint64_t fallbackSampleCount(uint32_t sampleRate);

}  // namespace pl::ostrafen
