#pragma once

#include "platform/cancel/cancel_flag.h"

#include <cstdint>
#include <functional>
#include <string>

// Monkey's Audio (APE) compressor. Writes format version 3.99 (3990): the newest version whose
// predictor, filters and range coder FFmpeg's APE decoder reads in full.
namespace pl::ape {

constexpr uint16_t kFileVersion = 3990;

// The four levels the converter offers (fast, normal, high, extra high).
constexpr int32_t kLevelFast = 1000;
constexpr int32_t kLevelNormal = 2000;
constexpr int32_t kLevelHigh = 3000;
constexpr int32_t kLevelExtraHigh = 4000;

enum class Status : int32_t {
    Ok = 0,
    BadArgument,        // level not 1000..4000, empty path, input and output the same file
    CannotOpenInput,    // missing or unreadable file, or not a WAV file
    UnsupportedInput,   // not integer PCM, or not 8/16/24-bit mono/stereo
    NoAudio,            // a WAV file without a single sample frame
    CannotWriteOutput,  // output folder missing or not writable, disk full
    TooLarge,           // the output would pass the format's 4 GiB limit
    Stopped,            // the kill flag was set: nothing is left behind
};

// Each status as text, for messages and logs.
const char* statusText(Status status);

// Called on the caller's thread with the percentage done × 1000 (0..100000): once before the
// first frame, after every frame and at the end. Its result is ignored.
using ProgressCallback = std::function<int(int32_t percentTimes1000)>;

// Compresses a PCM WAV file (8-, 16- or 24-bit, mono or stereo) into an APE file at `level`.
// The file is written under a temporary name beside `output` and renamed when complete, so
// `output` only ever holds a finished file; on any failure or stop nothing new remains. A file
// at `output` when the job starts is replaced; one that takes the name while it runs is not (the
// job then fails with CannotWriteOutput).
// `percentage` (may be null) follows the progress; when `*killFlag` is non-zero after a callback the
// job stops. `error` (may be null) receives a sentence for the user on failure.
[[nodiscard]] Status compressFile(const std::string& input, const std::string& output, int32_t level,
                                  int32_t* percentage, const ProgressCallback& callback,
                                  const pl::CancelFlag* killFlag, std::string* error = nullptr);

}  // namespace pl::ape
