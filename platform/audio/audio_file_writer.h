#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/audio/lame_settings.h"
#include "platform/wav/wav_header.h"

namespace pl::audio {

// Writes one audio file at a time as PCM WAV, MP3, Ogg Vorbis or WMA from interleaved 16-bit
// blocks. The output format is chosen first (settings only while no file is open), then
// OpenWrite, SetInputFormat, WriteArray block by block, Close. The file is written under a hidden
// temporary name in the target's folder and renamed onto the target only by a successful Close,
// so a failed or abandoned job never leaves a file that looks complete.
//
// A failure of the encoder or of the disk puts the writer into a failed state (Status() < 0,
// LastError() says why): every later WriteArray fails and Close removes the partial file.
class AudioFileWriter {
public:
    AudioFileWriter();
    ~AudioFileWriter();  // an open file that was never closed is discarded
    AudioFileWriter(const AudioFileWriter&) = delete;
    AudioFileWriter& operator=(const AudioFileWriter&) = delete;

    // Output formats. Each returns false for a combination the encoder refuses; the writer then has
    // no format (FormatString() is empty and OpenWrite fails) until a format is accepted.
    [[nodiscard]] bool SetFormatPCM(int sampleRate, int channels, int bitsPerSample);  // 8, 16, 24 or 32 bits
    [[nodiscard]] bool SetFormatMP3(int sampleRate, int kbps, int channels);           // constant bitrate
    [[nodiscard]] bool SetFormatMP3Ex(const LameSettings& settings);
    // quality is Vorbis quality x 100 (0..1000), or -1 for bitrate mode with the three bitrates in
    // kbit/s (min and max 0: the nominal bitrate alone).
    [[nodiscard]] bool SetFormatOggVorbis(int sampleRate, int channels, int bitrate, int minBitrate, int maxBitrate,
                                          int quality);
    // Whether the Vorbis encoder can be set up for this bitrate-mode combination.
    bool IsFormatOggVorbisAvailable(int sampleRate, int channels, int bitrate, int minBitrate,
                                    int maxBitrate) const;
    [[nodiscard]] bool SetFormatWMA(int profile);  // 1..WMAProfileCount()
    int WMAProfileCount() const;

    // Describes the output format; empty while there is none.
    std::string FormatString() const;
    // The chosen format when it is PCM WAV; nothing for any other.
    std::optional<wav::PcmFormat> PcmFormat() const;

    // WMA writing is available only while switched on.
    void WMASupport(bool on) { wmaSupport_ = on; }
    bool WMASupport() const { return wmaSupport_; }

    // Starts a file at path. With flags 0 the finished file replaces whatever stands at path by
    // then (a placeholder of the caller's own, or a name the user confirmed to overwrite); with
    // kOpenNewName it never replaces anything: a name taken meanwhile gives way to the next free
    // one ("x(1).mp3"), which Written() names.
    // With kOpenInPlace path is a file of the caller's own that nobody else sees (its hidden
    // partial file, a temporary file): it is emptied and written where it stands, with no file
    // beside it and no rename; a failed or abandoned file stays the caller's to remove.
    [[nodiscard]] bool OpenWrite(const std::string& path, int flags = 0);
    static constexpr int kOpenNewName = 1;
    static constexpr int kOpenInPlace = 2;
    // Rate and channels (1 or 2) of the blocks to come; converted to the output format. Until it is
    // called, blocks are taken to be in the output format. Called while no file is open, it holds
    // for the next OpenWrite.
    [[nodiscard]] bool SetInputFormat(int sampleRate, int channels);
    // For the next MP3 file only: an empty ID3v2 tag of `bytes` bytes (at least its 10-byte
    // header) stands before the audio, room for the tag written into the file afterwards, which
    // then takes its place instead of moving the whole audio. 0, and other formats: none.
    void ReserveTagRoom(std::size_t bytes) { nextTagRoom_ = bytes; }
    // For the next Ogg Vorbis file only: turns the comment header the encoder makes into the one
    // written (the tag the file is to carry, so that writing it afterwards moves nothing); an
    // empty answer keeps the encoder's.
    void SetVorbisComment(std::function<std::string(const std::string&)> header) {
        nextVorbisComment_ = std::move(header);
    }
    // Appends interleaved 16-bit values; their count must be a whole number of input samples.
    [[nodiscard]] bool WriteArray(std::span<const int16_t> values);
    [[nodiscard]] bool WriteArray(const std::vector<int16_t>& values) {
        return WriteArray(std::span<const int16_t>(values));
    }
    // Brings the open file on disk up to what was written so far, where its format allows: a PCM
    // WAV file's data reaches the file and its header declares it, so a process that dies
    // before Close leaves, under the hidden name, a file that declares what it holds. Other
    // formats: nothing. A failure is the writer's failure, as for WriteArray.
    [[nodiscard]] bool Checkpoint();
    // Completes the file (headers, sizes, final frames) and moves it onto its name. Without an open
    // file it does nothing and succeeds. On failure the partial file is removed.
    [[nodiscard]] bool Close();
    // The file the last successful Close wrote; empty otherwise.
    const std::string& Written() const { return written_; }
    // Drops the open file: the partial output is removed and the target is left untouched.
    void Abort();

    bool IsOpen() const;
    int Status() const { return status_; }  // 0, or negative after a failure
    const std::string& LastError() const { return error_; }

    struct Format;  // the chosen output format (defined in the implementation)

private:
    bool fail(const std::string& message);
    bool refuseFormat(const std::string& message);

    std::unique_ptr<Format> format_;
    struct Job;
    std::unique_ptr<Job> job_;
    std::optional<std::pair<int, int>> nextInput_;  // rate, channels announced before OpenWrite
    std::size_t nextTagRoom_ = 0;                   // ReserveTagRoom for the next OpenWrite
    std::function<std::string(const std::string&)> nextVorbisComment_;  // SetVorbisComment, likewise
    bool wmaSupport_ = false;
    int status_ = 0;
    std::string error_;
    std::string written_;
};

}  // namespace pl::audio
