#pragma once

// Internal to the writer: one encoder per output format, each behind this small interface so that
// no codec library's types reach the writer's callers.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/audio/lame_settings.h"

namespace pl::audio::detail {

class EncoderBackend {
public:
    virtual ~EncoderBackend() = default;
    // Creates the file at path (already reserved by the writer) and writes what goes before audio.
    virtual bool open(const std::string& path, std::string& error) = 0;
    // Interleaved 16-bit samples at the output rate and channel count.
    virtual bool write(const int16_t* samples, std::size_t frames, std::string& error) = 0;
    // Flushes the encoder, completes headers and sizes, closes the file.
    virtual bool finish(std::string& error) = 0;
    // Closes the file without completing it (the writer removes it).
    virtual void abandon() = 0;
};

struct OggParams {
    int sampleRate = 44100;
    int channels = 2;
    int bitrate = 128;     // kbit/s
    int minBitrate = 0;    // kbit/s, 0 none
    int maxBitrate = 0;    // kbit/s, 0 none
    int quality = -1;      // x100, -1 bitrate mode
};

struct WmaProfile {
    int sampleRate;
    int channels;
    int kbps;
};

std::unique_ptr<EncoderBackend> makePcmBackend(int sampleRate, int channels, int bits);
std::unique_ptr<EncoderBackend> makeMp3Backend(const LameSettings& settings);
std::unique_ptr<EncoderBackend> makeOggBackend(const OggParams& params);
std::unique_ptr<EncoderBackend> makeWmaBackend(const WmaProfile& profile);

// Set-up checks that build the encoder without writing anything.
bool checkMp3(const LameSettings& settings, std::string& error);
int mp3OutputChannels(const LameSettings& settings);
bool checkOgg(const OggParams& params, std::string& error);

}  // namespace pl::audio::detail
