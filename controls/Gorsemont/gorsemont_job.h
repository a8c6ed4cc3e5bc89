#pragma once

// The AAC encoder control's work, apart from the frame. Each control instance owns an EncodeJob
// (its paths, encoder, settings, cancel flag and last error), so two instances encode two files
// at once and a cancel reaches only its own job. A job runs on its caller's thread; only
// cancelConvert may come from another thread.

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

#include "platform/cancel/cancel_flag.h"
#include "platform/faac/faac.h"
#include "platform/file/write_failure.h"

namespace pl::gorsemont {

// The encoder's identification text.
std::string faacGetVersion();

// (Read, Total): bytes of the source's audio read so far and their total.
using ConversionFn = std::function<void(int32_t read, int32_t total)>;

class EncodeJob {
public:
    EncodeJob() = default;
    EncodeJob(const EncodeJob&) = delete;
    EncodeJob& operator=(const EncodeJob&) = delete;
    // Closes an encoder still open from a faacInit that no convert followed.
    ~EncodeJob();

    void setSourceFile(const std::string& path);
    std::string sourceFile() const;
    void setDestFile(const std::string& path);
    std::string destFile() const;

    // Opens the encoder for the host's format (closing one still open) and returns the values
    // it takes per call (0 when the format cannot be encoded). Convert re-opens it for the
    // source's real format when the source is a WAV file of another rate or channel count.
    int32_t faacInit(int32_t sampleRate, int16_t numChan);

    // Stores the settings for the next Convert and tries them on the encoder FaacInit opened: 1
    // when it takes them, 0 when it refuses them or no encoder is open (the settings stay stored
    // either way; Convert tries them again on the source's own format). mpegVersion: non-zero
    // MPEG-2, 0 MPEG-4. aacObjectType: 0 Main, non-zero Low complexity (what the converter
    // windows pass for their "Main" and "Low complexity" choices). bitrate: kbit/s for all
    // channels, 0 or less for quality mode with quantQual (faac's percentage scale).
    int16_t faacConfig(bool midSide, bool useLfe, int16_t outputFormat, int16_t mpegVersion, int16_t aacObjectType,
                       int32_t bandwidth, int32_t bitrate, bool useTns, int32_t quantQual);

    // Encodes SourceFile into DestFile as ADTS. A WAV source is encoded from its data chunk at its
    // own rate and channel count; any other file is taken as raw 16-bit PCM in the format given
    // to faacInit. Returns when done, cancelled or failed (a failed job says why in lastError()
    // and removes the incomplete DestFile). The encoder is closed afterwards.
    void convert(const ConversionFn& conversion);

    // Why the last faacInit or convert failed (empty after a success or a cancel); whether a full
    // disk or folder was why.
    const std::string& lastError() const;
    bool lastErrorOutOfSpace() const;

    // Ends this job's running convert after its current block; the frames written so far stay a
    // valid stream.
    void cancelConvert();

    // For tests: true when an encoder is open (between faacInit and the end of convert).
    bool encoderOpen() const;

private:
    struct Source;
    struct Settings {
        uint8_t midSide = 0, useLfe = 0, useTns = 0;
        int16_t outputFormat = 0, mpegVersion = 0, aacObjectType = 0;
        int32_t bandwidth = 0, bitrate = 0, quantQual = 0;
    };

    void closeEncoder();
    bool openEncoder(unsigned long rate, unsigned channels);
    bool describeSource(std::FILE* f, Source& s);
    // The stored settings as the encoder takes them, for `channels` channels of `inputFormat` values.
    pl::faac::faacEncConfiguration configuration(unsigned channels, unsigned inputFormat) const;
    static void toFloat16Scale(const Source& s, const uint8_t* in, size_t values, float* out);

    std::string sourceFile_;
    std::string destFile_;
    pl::faac::faacEncHandle encoder_ = nullptr;
    unsigned long inputSamples_ = 0;
    unsigned long maxOutputBytes_ = 0;
    unsigned long rate_ = 0;
    int16_t numChan_ = 0;
    Settings settings_;
    pl::CancelFlag cancelRequested_{0};
    // Why the job failed, for the control to hand to its host; nothing is printed.
    pl::file::FirstFailure failure_;
};

}  // namespace pl::gorsemont
