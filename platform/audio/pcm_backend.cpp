/*
 * Writes 16-bit samples to a WAV file at the requested sample width. open() puts a header for zero
 * bytes in front, write() appends converted samples and counts them, and finish() rewrites the
 * header with the final count. checkpoint() can update the header between writes, so that a file
 * left unfinished still declares the audio up to that point.
 */
#include <cerrno>
#include <cstdio>
#include <vector>

#include <unistd.h>

#include "platform/audio/encoder_backend.h"
#include "platform/file/write_failure.h"
#include "platform/wav/wav_header.h"

namespace pl::audio::detail {
namespace {

class PcmBackend final : public EncoderBackend {
public:
    PcmBackend(int rate, int channels, int bits) {
        fmt_.sampleRate = static_cast<uint32_t>(rate);
        fmt_.channels = static_cast<uint16_t>(channels);
        fmt_.bitsPerSample = static_cast<uint16_t>(bits);
    }
    ~PcmBackend() override { abandon(); }

    bool open(int fd, const std::string& path, std::string& error) override {
        FdOwner owned(fd);
        file_ = owned.stream();
        if (!file_) {
            error = "cannot create " + path;
            return false;
        }
        // Placeholder header; Close writes the real sizes.
        const auto header = wav::makeHeader(fmt_, 0);
        if (std::fwrite(header.data(), 1, header.size(), file_) != header.size()) {
            error = file::writeErrorText(errno);
            return false;
        }
        return true;
    }

    bool write(const int16_t* s, std::size_t frames, std::string& error) override {
        const std::size_t n = frames * fmt_.channels;
        const std::size_t bps = fmt_.bytesPerSample();
        // The cases below must write exactly bps bytes per sample, or the output pointer leaves
        // this buffer; the default case therefore suits only 4.
        buf_.resize(n * bps);
        uint8_t* o = buf_.data();
        for (std::size_t i = 0; i < n; ++i) {
            const int v = s[i];
            switch (bps) {
            // 8-bit WAV samples are unsigned: -32768 becomes 0, 0 becomes 128 and 32767 becomes
            // 255.
            case 1: *o++ = static_cast<uint8_t>((v >> 8) + 128); break;
            case 2: *o++ = static_cast<uint8_t>(v); *o++ = static_cast<uint8_t>(v >> 8); break;
            // WAV stores the low byte first, so the leading zero scales the sample by 256 to fill
            // 24 bits.
            case 3: *o++ = 0; *o++ = static_cast<uint8_t>(v); *o++ = static_cast<uint8_t>(v >> 8); break;
            default: *o++ = 0; *o++ = 0; *o++ = static_cast<uint8_t>(v); *o++ = static_cast<uint8_t>(v >> 8); break;
            }
        }
        if (!buf_.empty() && std::fwrite(buf_.data(), 1, buf_.size(), file_) != buf_.size()) {
            error = file::writeErrorText(errno);
            return false;
        }
        dataBytes_ += buf_.size();
        return true;
    }

    // The data reaches the file and the header declares it, while the stream goes on at its end.
    bool checkpoint(std::string& error) override {
        const auto header = wav::makeHeader(fmt_, dataBytes_ - dataBytes_ % fmt_.blockAlign());
        // Flushing comes first, so the header doesn't declare bytes that are still in the stdio
        // buffer. pwrite() leaves the file offset alone, so the next write() still appends.
        if (std::fflush(file_) != 0 ||
            ::pwrite(::fileno(file_), header.data(), header.size(), 0) != static_cast<ssize_t>(header.size())) {
            error = "cannot write audio data (disk full?)";
            return false;
        }
        return true;
    }

    bool finish(std::string& error) override {
        bool ok = true;
        // RIFF chunks are padded to an even length, but the pad byte is not part of the data size.
        // Three 8-bit mono samples give 3 data bytes plus one pad byte, and the header is still
        // made for 3.
        if (dataBytes_ % 2 != 0) ok = std::fputc(0, file_) != EOF;
        const auto header = wav::makeHeader(fmt_, dataBytes_);
        ok = ok && std::fseek(file_, 0, SEEK_SET) == 0 &&
             std::fwrite(header.data(), 1, header.size(), file_) == header.size();
        // Closing happens even if a step above failed, and it can itself report a failed write of
        // buffered data.
        ok = (std::fclose(file_) == 0) && ok;
        file_ = nullptr;
        if (!ok) error = file::writeErrorText(errno);
        return ok;
    }

    void abandon() override {
        if (file_) std::fclose(file_);
        file_ = nullptr;
    }

private:
    wav::PcmFormat fmt_;
    std::FILE* file_ = nullptr;
    // Sample bytes written so far, without the header or the pad byte.
    uint64_t dataBytes_ = 0;
    std::vector<uint8_t> buf_;
};

}  // namespace

std::unique_ptr<EncoderBackend> makePcmBackend(int sampleRate, int channels, int bits) {
    return std::make_unique<PcmBackend>(sampleRate, channels, bits);
}

}  // namespace pl::audio::detail
