#pragma once

// The Musepack decoder control's work, apart from the frame. Each control instance owns a job, so
// two instances decode two files at once and a cancel reaches only its own.

#include "controls/Lindquar/decode_loop.h"
#include "platform/audio/audio_loss.h"
#include "platform/file/write_failure.h"

#include <cstdint>
#include <memory>
#include <string>

namespace pl::lindquar {

class DecodeJob {
public:
    // Decodes a Musepack SV7/SV8 file into a 16-bit PCM WAV file. 1 when the stream was decoded
    // to its end (an SV8 stream past damaged stretches, which are left out), up to where nothing
    // more decodes (lastLoss() tells what is missing from where), or until cancelled: the output
    // is then a WAV file whose header describes exactly the samples it holds. 0 when the input
    // cannot be opened or is not Musepack (no output is created), when the output cannot be
    // created or a write fails: a failed decode removes its incomplete output.
    int32_t decodeFile(const std::string& inFile, const std::string& outFile, const ProgressFn& progression);

    // decodeFile's work on a stream already opened (tests hand in scripted streams).
    int32_t decodeStream(std::unique_ptr<MpcStream> stream, const std::string& outFile,
                         const ProgressFn& progression);

    // Ends a running decode of this job after the frame being handled; no effect on a later
    // decode. Called from a progress handler on the decoding thread, or from another thread.
    void cancel() { cancelRequested_ = 1; }

    // Why the last decode answered 0 (empty after a success); whether a full disk or folder was why.
    const std::string& lastError() const { return failure_.reason; }
    bool lastErrorOutOfSpace() const { return failure_.outOfSpace; }
    // What the last decode that answered 1 lost of the stream: everything the output misses of
    // it, from the first stretch left out on, or the end of a stream that stops early.
    const pl::audio::AudioLoss& lastLoss() const { return lost_; }

private:
    pl::CancelFlag cancelRequested_{0};
    pl::file::FirstFailure failure_;
    pl::audio::AudioLoss lost_;
};

// Whole seconds of a Musepack file; 0 when it cannot be read as Musepack.
int32_t getDuration(const std::string& inFile);

}  // namespace pl::lindquar
