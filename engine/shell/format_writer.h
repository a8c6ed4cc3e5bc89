#pragma once

#include <memory>
#include <string>

#include "platform/audio/lame_settings.h"

namespace pl::audio {
class AudioFileWriter;
}

namespace pl::dialogs {

// The writer calls of the settings dialogs, loaders and format panels: choosing an output format
// and describing it. A window hands its AudioFileWriter through WrapWriter; tests hand a fake.
class FormatWriter {
public:
    virtual ~FormatWriter() = default;
    [[nodiscard]] virtual bool SetFormatPCM(int sampleRate, int channels, int bitsPerSample) = 0;
    [[nodiscard]] virtual bool SetFormatMP3(int sampleRate, int kbps, int channels) = 0;
    [[nodiscard]] virtual bool SetFormatMP3Ex(const audio::LameSettings& settings) = 0;
    // quality: Vorbis quality x 100, or -1 for bitrate mode.
    [[nodiscard]] virtual bool SetFormatOggVorbis(int sampleRate, int channels, int bitrate, int minBitrate, int maxBitrate,
                                                  int quality) = 0;
    virtual bool IsFormatOggVorbisAvailable(int sampleRate, int channels, int bitrate, int minBitrate,
                                            int maxBitrate) const = 0;
    [[nodiscard]] virtual bool SetFormatWMA(int profile) = 0;
    // Empty while the writer has no format (the last choice was refused).
    virtual std::string FormatString() const = 0;
    // Why the last choice was refused.
    virtual std::string LastError() const = 0;
};

// The window's writer seen as a FormatWriter; the writer stays the caller's and must outlive it.
std::unique_ptr<FormatWriter> WrapWriter(audio::AudioFileWriter& writer);

}  // namespace pl::dialogs
