#pragma once

// Internal to the writer: one encoder per output format, each behind this small interface so that
// no codec library's types reach the writer's callers.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>

#include <unistd.h>

#include "platform/audio/lame_settings.h"

namespace pl::audio::detail {

// The descriptor a backend is handed: closed unless the backend made a stream of it.
class FdOwner {
public:
    explicit FdOwner(int fd) : fd_(fd) {}
    ~FdOwner() {
        if (fd_ >= 0) ::close(fd_);
    }
    FdOwner(const FdOwner&) = delete;
    FdOwner& operator=(const FdOwner&) = delete;
    // A stdio stream ("wb") over the descriptor, which it then owns; null when that fails.
    std::FILE* stream() {
        std::FILE* f = fd_ >= 0 ? ::fdopen(fd_, "wb") : nullptr;
        if (f) fd_ = -1;
        return f;
    }
    // The descriptor, now the caller's to close.
    int release() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }

private:
    int fd_;
};

class EncoderBackend {
public:
    virtual ~EncoderBackend() = default;
    // Takes over fd, the descriptor of the file the writer reserved at path (named in messages
    // only), and writes what goes before audio. The file is never opened again by its name.
    virtual bool open(int fd, const std::string& path, std::string& error) = 0;
    // Interleaved 16-bit samples at the output rate and channel count.
    virtual bool write(const int16_t* samples, std::size_t frames, std::string& error) = 0;
    // Brings the file on disk up to what was written so far where the format allows it (the
    // file stays open); nothing for a format that can only be completed at its end.
    virtual bool checkpoint(std::string& /*error*/) { return true; }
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
// tagRoom: the bytes of an empty ID3v2 tag written before the audio (0: none).
std::unique_ptr<EncoderBackend> makeMp3Backend(const LameSettings& settings, std::size_t tagRoom = 0);
// commentHeader: turns the encoder's comment header into the one written (empty answer: kept).
std::unique_ptr<EncoderBackend> makeOggBackend(const OggParams& params,
                                               std::function<std::string(const std::string&)> commentHeader = {});
std::unique_ptr<EncoderBackend> makeWmaBackend(const WmaProfile& profile);

// Set-up checks that build the encoder without writing anything.
bool checkMp3(const LameSettings& settings, std::string& error);
int mp3OutputChannels(const LameSettings& settings);
bool checkOgg(const OggParams& params, std::string& error);

}  // namespace pl::audio::detail
