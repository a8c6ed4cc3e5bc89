#pragma once

#include "platform/audio/audio_loss.h"
#include "platform/cancel/cancel_flag.h"

#include <array>
#include <cstdint>
#include <functional>
#include <string>

// The Monkey's Audio calls of the converter: compress, decompress, duration and tags.
namespace pl::monkey {

// Called on the caller's thread while CompressFile or DecompressFile runs, with the percentage
// done × 1000 (0..100000). The converter's callbacks pump window messages and return 0.
using ProgressCallback = std::function<int(int32_t percentTimes1000)>;

// Results of the calls (0 success). resultText() gives each one as text.
enum Result : int32_t {
    kSuccess = 0,
    kErrorCannotOpenInput = 1,
    kErrorCannotWriteOutput = 2,
    kErrorDecodeFailed = 3,
    kErrorStopped = 4,
    kErrorBadArgument = 5,
    kErrorNotAvailable = 6,
    kErrorBadLinkFile = 7,
    kErrorDiskFull = 8,
};
const char* resultText(int32_t result);

constexpr std::size_t kId3v1Size = 128;
using Id3v1Block = std::array<uint8_t, kId3v1Size>;

// Compresses a PCM WAV file (8-, 16- or 24-bit, mono or stereo) into an APE file; level 1000,
// 2000, 3000 or 4000.
// `percentage` (may be null) follows the progress; a set kill flag stops the job and removes
// what was written. `detail` (may be null) receives what exactly went wrong on failure.
[[nodiscard]] int32_t CompressFile(const std::string& input, const std::string& output, int32_t level, int32_t* percentage,
                     const ProgressCallback& progress, const pl::CancelFlag* killFlag,
                     std::string* detail = nullptr);

// Decodes an APE file (or an .apl link file's range of its image) into a 16-bit PCM WAV file.
// The WAV appears only when complete; a set kill flag stops the job and leaves no output.
// `detail` (may be null) receives what exactly went wrong when the result is not kSuccess;
// `lost` (may be null) what a successful decode dropped or skipped of the input.
[[nodiscard]] int32_t DecompressFile(const std::string& input, const std::string& outputWav, int32_t* percentage,
                       const ProgressCallback& progress, const pl::CancelFlag* killFlag,
                       std::string* detail = nullptr, audio::AudioLoss* lost = nullptr);

// Duration in whole seconds; 0 when the file cannot be read.
int32_t GetDurationTrack(const std::string& path);

// Fills `buffer` with the file's last 128 bytes when they are an ID3v1 block; otherwise (also for
// files shorter than 128 bytes) leaves it as it was and returns non-zero.
int32_t GetID3Tag(const std::string& path, Id3v1Block& buffer);

// Writes a simple tag: APEv2 into .ape and .mpc files, Vorbis comments into .flac files. The
// two trailing flags are always passed as 1.
int32_t TagFileSimple(const std::string& path, const std::string& artist, const std::string& album,
                      const std::string& title, const std::string& comment, const std::string& genre,
                      const std::string& year, const std::string& track, int32_t flag1 = 1, int32_t flag2 = 1);
// The same into a file of the caller's own that nobody sees yet (a job's hidden partial file),
// in place (AudioTag::WriteOwnTag); `namedAs` is the name it will have, which tells its kind.
// `why` gets the reason of a failure.
int32_t TagOwnFileSimple(const std::string& path, const std::string& namedAs, const std::string& artist,
                         const std::string& album, const std::string& title, const std::string& comment,
                         const std::string& genre, const std::string& year, const std::string& track,
                         std::string* why);

}  // namespace pl::monkey
