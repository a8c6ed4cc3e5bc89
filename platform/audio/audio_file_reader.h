#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/audio/audio_loss.h"

namespace pl::audio {

class PcmSource;
class PcmConverter;

// Reader side of the audio file object: opens any audio input and delivers it block by block as
// interleaved 16-bit values. Lengths and positions count samples per channel at PCMSampleRate().
class AudioFileReader {
public:
    AudioFileReader();
    ~AudioFileReader();
    AudioFileReader(const AudioFileReader&) = delete;
    AudioFileReader& operator=(const AudioFileReader&) = delete;

    // The fixed arguments are kept for the callers' sake and have no effect. Returns false (and
    // leaves Status() negative, the reader closed) when the file holds no audio we can decode.
    [[nodiscard]] bool OpenRead(const std::string& path, int mode = 0, int flags = 1);

    // 0 while a file is open and reads fine; negative when nothing is open or reading failed.
    int Status() const;
    // Why the file could not be opened, or why reading it stopped on an error.
    std::string ErrorText() const;

    int64_t Length() const;        // samples per channel as ReadArray delivers them
    int64_t DurationMs() const;
    int PCMSampleRate() const;     // rate of the blocks ReadArray delivers
    int ChannelCount() const;      // channels of those blocks (1 or 2 unless SetInputFormat asks)
    int ValuesPerSample() const { return ChannelCount(); }
    int SamplesPerSec() const;     // the file's own sampling rate
    std::string FormatString() const;

    // The next block of at most `count` samples; empty at the end of the file (or on error).
    std::vector<int16_t> ReadArray(int64_t count);

    // Moves to a sample position (at PCMSampleRate()); returns the position reached, -1 when
    // nothing is open.
    int64_t Seek(int64_t position, int mode = 3);

    // Blocks from now on are delivered at this rate and channel count. Returns false for values
    // out of range (1..384000 Hz, 1..8 channels) or when nothing is open.
    [[nodiscard]] bool SetInputFormat(int sampleRate, int channels);

    void Close();

    // What the decoder dropped, concealed or skipped of the open file so far.
    AudioLoss Loss() const;

    // Off: Windows Media Audio inputs are refused by OpenRead.
    bool WMASupport() const { return wmaSupport_; }
    void WMASupport(bool on) { wmaSupport_ = on; }

private:
    void fill(int64_t frames);

    std::unique_ptr<PcmSource> source_;
    std::unique_ptr<PcmConverter> converter_;
    std::vector<int16_t> pending_;   // converted values not yet handed out
    std::size_t pendingPos_ = 0;
    bool sourceDone_ = false;
    bool failed_ = false;            // the conversion stage gave up
    bool wmaSupport_ = true;
    int outRate_ = 0;
    int outChannels_ = 0;
    int64_t position_ = 0;           // samples handed out (at the output rate)
    std::string error_;
};

}  // namespace pl::audio
