/*
 * Chooses the reader for an audio file and implements the one for plain WAV. openPcmSource turns
 * away anything but a regular file, tries openWavSource, and hands whatever that refuses to
 * FFmpeg. WavSource reads raw frames into a buffer and reduces them to 16-bit samples, its frame
 * position moving along with the stdio file position. openWavSource calls start() to put the file
 * at the first frame before it gives the source out.
 */
#include "platform/audio/pcm_source.h"
#include "platform/file/regular_file.h"
#include "platform/wav/wav_header.h"

#include <cstdio>
#include <vector>

namespace pl::audio {
namespace {

std::string channelText(int ch) {
    return ch == 1 ? "Mono" : ch == 2 ? "Stereo" : std::to_string(ch) + " channels";
}

// Owns the FILE from construction on and closes it in the destructor. The format must be checked
// beforehand: the constructor divides by blockAlign(), and read() converts only 8, 16, 24 and 32
// bits.
class WavSource final : public PcmSource {
public:
    WavSource(std::FILE* f, const wav::DataInfo& info) : f_(f), info_(info) {
        frames_ = info.dataBytes / info.format.blockAlign();
    }
    ~WavSource() override { std::fclose(f_); }

    int sampleRate() const override { return static_cast<int>(info_.format.sampleRate); }
    int channels() const override { return info_.format.channels; }
    int sourceChannels() const override { return info_.format.channels; }
    int64_t length() const override { return static_cast<int64_t>(frames_); }
    bool exactLength() const override { return true; }
    bool isWma() const override { return false; }
    std::string codecName() const override { return "pcm"; }
    std::string containerName() const override { return "wav"; }
    std::string description() const override {
        return "PCM " + std::to_string(info_.format.bitsPerSample) + " bit, " +
               std::to_string(info_.format.sampleRate) + " Hz, " + channelText(info_.format.channels);
    }

    // Returns whole frames, at most maxFrames, and 0 at the end or after a failure. out needs room
    // for maxFrames times the channel count. On a short read the complete frames still come back,
    // and the next call returns 0 with failed() set.
    std::size_t read(int16_t* out, std::size_t maxFrames) override {
        if (failed_ || pos_ >= frames_ || maxFrames == 0) return 0;
        const uint64_t want = std::min<uint64_t>(maxFrames, frames_ - pos_);
        const uint32_t align = info_.format.blockAlign();
        buf_.resize(static_cast<std::size_t>(want * align));
        const std::size_t got = std::fread(buf_.data(), 1, buf_.size(), f_);
        const std::size_t frames = got / align;
        if (frames < want) {
            // The file shrank under us or the disk failed: stop here and say so.
            failed_ = true;
            error_ = "read error in the WAV data";
        }
        const std::size_t values = frames * info_.format.channels;
        const uint8_t* p = buf_.data();
        switch (info_.format.bitsPerSample) {
        case 8:
            // 8-bit WAV is unsigned around 128: 0 becomes -32768, 128 becomes 0 and 255 becomes
            // 32512.
            for (std::size_t i = 0; i < values; ++i) out[i] = static_cast<int16_t>((p[i] - 128) << 8);
            break;
        case 16:
            for (std::size_t i = 0; i < values; ++i)
                out[i] = static_cast<int16_t>(p[2 * i] | (p[2 * i + 1] << 8));
            break;
        case 24:
            // Keeps the upper two of three little-endian bytes, so 56 34 12 gives 0x1234. The low
            // byte is cut off, not rounded.
            for (std::size_t i = 0; i < values; ++i)
                out[i] = static_cast<int16_t>(p[3 * i + 1] | (p[3 * i + 2] << 8));
            break;
        case 32:
            for (std::size_t i = 0; i < values; ++i)
                out[i] = static_cast<int16_t>(p[4 * i + 2] | (p[4 * i + 3] << 8));
            break;
        }
        pos_ += frames;
        return frames;
    }

    // Clamps to 0..frames_ and returns the position reached, so a caller notices a clamp or a
    // failure by comparing. A failed seek leaves pos_ alone; a good one clears failed_, which lets
    // reading go on after an error.
    int64_t seek(int64_t frame) override {
        if (frame < 0) frame = 0;
        uint64_t target = std::min<uint64_t>(static_cast<uint64_t>(frame), frames_);
        const uint64_t offset = info_.dataOffset + target * info_.format.blockAlign();
        if (fseeko(f_, static_cast<off_t>(offset), SEEK_SET) != 0) {
            failed_ = true;
            error_ = "seek failed in the WAV file";
            return static_cast<int64_t>(pos_);
        }
        failed_ = false;
        pos_ = target;
        return static_cast<int64_t>(pos_);
    }

    int64_t position() const override { return static_cast<int64_t>(pos_); }
    bool failed() const override { return failed_; }
    std::string LastError() const override { return error_; }

    bool start() { return fseeko(f_, static_cast<off_t>(info_.dataOffset), SEEK_SET) == 0; }

private:
    std::FILE* f_;
    wav::DataInfo info_;
    uint64_t frames_ = 0;
    uint64_t pos_ = 0;
    bool failed_ = false;
    std::string error_;
    std::vector<uint8_t> buf_;
};

}  // namespace

OpenedSource openWavSource(const std::string& path) {
    file::FileCheck check = file::FileCheck::Regular;
    std::FILE* f = file::openRegularFile(path, &check);
    if (!f) return Result::fail(file::fileCheckStatus(check), file::fileCheckText(check));
    auto info = wav::readInfo(f);
    // Without info this is a default format, kept alive by the reference; the conditions below
    // test info first, so its values are not looked at.
    const auto& fmt = info ? info->format : wav::PcmFormat{};
    const bool usable = info && info->isIntegerPcm && (fmt.channels == 1 || fmt.channels == 2) &&
                        (fmt.bitsPerSample == 8 || fmt.bitsPerSample == 16 || fmt.bitsPerSample == 24 ||
                         fmt.bitsPerSample == 32) &&
                        fmt.sampleRate > 0 && fmt.sampleRate <= 1000000;
    if (!usable) {
        std::fclose(f);
        if (!info) return info.result();
        return Result::fail(Status::Malformed, "not a 1- or 2-channel integer PCM WAV file");
    }
    // From here the source owns f, so when start() fails the destructor closes the file.
    auto src = std::make_unique<WavSource>(f, *info);
    if (!src->start()) return Result::fail(Status::CannotRead, "cannot seek in " + path);
    return std::unique_ptr<PcmSource>(std::move(src));
}

OpenedSource openPcmSource(const std::string& path, const OpenOptions& options) {
    // Nothing but a regular file reaches a decoder: FFmpeg would wait forever on a named pipe.
    if (const file::FileCheck check = file::checkRegularFile(path); check != file::FileCheck::Regular)
        return Result::fail(file::fileCheckStatus(check), file::fileCheckText(check));
    // Any refusal, be it another format or a WAV with 6 channels, leads on to FFmpeg, and the
    // error from the WAV attempt is dropped.
    if (auto wav = openWavSource(path)) return wav;
    return openFfmpegSource(path, options);
}

}  // namespace pl::audio
