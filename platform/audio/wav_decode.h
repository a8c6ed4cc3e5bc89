#pragma once

#include "platform/audio/pcm_source.h"

#include <cstdint>
#include <functional>
#include <string>

namespace pl::audio {

enum class DecodeStatus {
    Ok,
    CannotOpenInput,
    CannotWriteOutput,
    OutOfSpace,         // the output's disk or folder is full
    DecodeFailed,
    Cancelled,
};

// Called after every block with the samples written so far and the expected total (done never
// exceeds total); returning false stops the decode.
using DecodeProgress = std::function<bool(int64_t done, int64_t total)>;

// A stretch of the input; count < 0 means up to the end.
struct DecodeRange {
    int64_t start = 0;
    int64_t count = -1;
};

// Decodes any audio input into a canonical 16-bit PCM WAV file. The samples go to a temporary
// file beside `output`, which replaces `output` only when the decode is complete; on failure or
// stop the temporary file is removed and an existing `output` is left as it was.
[[nodiscard]] DecodeStatus decodeToWav(const std::string& input, const std::string& output,
                                       const DecodeProgress& progress = {}, const OpenOptions& options = {},
                                       DecodeRange range = {});

// Same, from a source already open.
[[nodiscard]] DecodeStatus decodeToWav(PcmSource& source, const std::string& output,
                                       const DecodeProgress& progress = {}, DecodeRange range = {});

}  // namespace pl::audio
