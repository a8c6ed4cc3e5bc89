#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/audio/audio_loss.h"
#include "platform/status/status.h"

namespace pl::audio {

// A decoded audio stream delivered as interleaved signed 16-bit samples, one or two channels
// (files with more are mixed down to stereo). Positions and lengths count samples per channel.
class PcmSource {
public:
    virtual ~PcmSource() = default;

    virtual int sampleRate() const = 0;
    virtual int channels() const = 0;            // channels delivered (1 or 2)
    virtual int sourceChannels() const = 0;      // channels in the file
    virtual int64_t length() const = 0;          // samples per channel; estimated unless exact
    virtual bool exactLength() const = 0;
    virtual std::string description() const = 0; // codec, rate, channels, bitrate for display
    virtual bool isWma() const = 0;
    virtual std::string codecName() const = 0;      // short name: "pcm", "aac", "ac3", "mp3" ...
    virtual std::string containerName() const = 0;  // "wav", "mp4", "adts", "ac3", "asf" ...

    // Fills up to maxFrames samples (maxFrames × channels values); returns the samples written,
    // 0 at the end of the stream or after an error (see failed()).
    virtual std::size_t read(int16_t* out, std::size_t maxFrames) = 0;

    // Moves to a sample position (clamped to the stream); returns the position reached.
    virtual int64_t seek(int64_t frame) = 0;

    virtual int64_t position() const = 0;

    // True once the stream stopped on a decoding or reading error rather than at its end.
    virtual bool failed() const = 0;
    virtual std::string LastError() const = 0;

    // What the decoder dropped, concealed or skipped of the input so far.
    virtual AudioLoss loss() const { return {}; }
};

struct OpenOptions {
    bool allowWma = true;   // false refuses Windows Media Audio streams
};

// Opens any audio input: our own reader for integer PCM WAV files with one or two channels (exact
// length and seek), FFmpeg for everything else (the audio track of video containers too).
// Fails, saying why, when the file has no decodable audio.
using OpenedSource = Outcome<std::unique_ptr<PcmSource>>;
OpenedSource openPcmSource(const std::string& path, const OpenOptions& options = {});

// The FFmpeg road alone (also for WAV files).
OpenedSource openFfmpegSource(const std::string& path, const OpenOptions& options = {});

// Our own WAV road alone; fails for anything but integer PCM WAV with 1 or 2 channels.
OpenedSource openWavSource(const std::string& path);

}  // namespace pl::audio
