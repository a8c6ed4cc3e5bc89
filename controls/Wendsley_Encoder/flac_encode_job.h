#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace pl::flacenc {

struct EncodeResult {
    bool ok = false;
    std::string error;  // why it failed, for logs and tests
};

// Called with the percentage done (0..100) each time it changes.
using Progress = std::function<void(int16_t percent)>;

// Encodes an integer PCM WAV file (8 to 24 bits, 1 to 8 channels) into a FLAC file at
// compression level 0..8, with the MD5 of the audio in its STREAMINFO. The FLAC file is written
// under a hidden name beside the output and appears only when complete; on any failure nothing
// is left at the output's name (an existing file there stays as it was). A file at the output's
// name when the job starts is replaced; one that takes the name while it runs is not (the job
// then fails, saying so).
// libFLAC's encoder states and start results (FLAC__StreamEncoderState, ...InitStatus) in words.
[[nodiscard]] const char* encoderStateText(int state);
[[nodiscard]] const char* encoderInitText(int status);

[[nodiscard]] EncodeResult encodeWavToFlac(const std::string& inputWav, const std::string& outputFlac, int level,
                                           const Progress& progress = {});

}  // namespace pl::flacenc
