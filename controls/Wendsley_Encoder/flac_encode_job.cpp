/*
 * Turns an integer PCM WAV file into a FLAC file through libFLAC's stream encoder, and puts the
 * encoder's state and start codes into words. encodeWavToFlac checks the format, reserves a
 * temporary file beside the output, then repeats one cycle: read a block, widen its samples to 32
 * bits, hand them to the encoder. The encoded bytes come back through three callbacks that share
 * one BufferedOutput, passed to them as a void pointer. The end has a fixed order: finish the
 * encoder, close the output, commit the temporary file, because finishing still writes and closing
 * still flushes.
 */
#include "controls/Wendsley_Encoder/flac_encode_job.h"

#include <FLAC/metadata.h>
#include <FLAC/stream_encoder.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "platform/file/file_closer.h"
#include "platform/temp/sibling_temp.h"
#include "platform/wav/wav_header.h"

namespace pl::flacenc {

// Takes an int so that the header need not include libFLAC. The switch has no default, which lets
// a compiler warn about an enumerator without a case; a value outside the list falls through to
// the last return. The texts are literals, so the caller frees nothing.
const char* encoderStateText(int state) {
    switch (static_cast<FLAC__StreamEncoderState>(state)) {
    case FLAC__STREAM_ENCODER_OK: return "no error";
    case FLAC__STREAM_ENCODER_UNINITIALIZED: return "the encoder was not started";
    case FLAC__STREAM_ENCODER_OGG_ERROR: return "the Ogg layer failed";
    case FLAC__STREAM_ENCODER_VERIFY_DECODER_ERROR: return "the check of the encoded audio failed";
    case FLAC__STREAM_ENCODER_VERIFY_MISMATCH_IN_AUDIO_DATA: return "the encoded audio does not decode to its input";
    case FLAC__STREAM_ENCODER_CLIENT_ERROR: return "the output could not be written";
    case FLAC__STREAM_ENCODER_IO_ERROR: return "reading or writing a file failed";
    case FLAC__STREAM_ENCODER_FRAMING_ERROR: return "a frame could not be written";
    case FLAC__STREAM_ENCODER_MEMORY_ALLOCATION_ERROR: return "out of memory";
    }
    return "an unknown encoder failure";
}

// Covers failures to start, where encoderStateText covers those met while encoding or finishing.
// An unlisted status reaches the last return here too.
const char* encoderInitText(int status) {
    switch (static_cast<FLAC__StreamEncoderInitStatus>(status)) {
    case FLAC__STREAM_ENCODER_INIT_STATUS_OK: return "no error";
    case FLAC__STREAM_ENCODER_INIT_STATUS_ENCODER_ERROR: return "the encoder could not be set up";
    case FLAC__STREAM_ENCODER_INIT_STATUS_UNSUPPORTED_CONTAINER: return "this libFLAC cannot write Ogg FLAC";
    case FLAC__STREAM_ENCODER_INIT_STATUS_INVALID_CALLBACKS: return "the output was not given";
    case FLAC__STREAM_ENCODER_INIT_STATUS_INVALID_NUMBER_OF_CHANNELS: return "the number of channels is not supported";
    case FLAC__STREAM_ENCODER_INIT_STATUS_INVALID_BITS_PER_SAMPLE: return "the bits per sample are not supported";
    case FLAC__STREAM_ENCODER_INIT_STATUS_INVALID_SAMPLE_RATE: return "the sampling rate is not supported";
    case FLAC__STREAM_ENCODER_INIT_STATUS_INVALID_BLOCK_SIZE: return "the block size is not supported";
    case FLAC__STREAM_ENCODER_INIT_STATUS_INVALID_MAX_LPC_ORDER: return "the prediction order is not supported";
    case FLAC__STREAM_ENCODER_INIT_STATUS_INVALID_QLP_COEFF_PRECISION:
        return "the precision of the prediction coefficients is not supported";
    case FLAC__STREAM_ENCODER_INIT_STATUS_BLOCK_SIZE_TOO_SMALL_FOR_LPC_ORDER:
        return "the block size is too small for the prediction order";
    case FLAC__STREAM_ENCODER_INIT_STATUS_NOT_STREAMABLE:
        return "the settings would make a stream not every decoder plays";
    case FLAC__STREAM_ENCODER_INIT_STATUS_INVALID_METADATA: return "the metadata blocks are not valid";
    case FLAC__STREAM_ENCODER_INIT_STATUS_ALREADY_INITIALIZED: return "the encoder was already started";
    }
    return "an unknown reason";
}

namespace {

// Lets unique_ptr own libFLAC's C objects, so every early return releases them. Deleting an
// encoder that is still running also finishes it, which can call the output callbacks once more.
struct EncoderDeleter {
    void operator()(FLAC__StreamEncoder* e) const { FLAC__stream_encoder_delete(e); }
};
struct MetadataDeleter {
    void operator()(FLAC__StreamMetadata* m) const { FLAC__metadata_object_delete(m); }
};

// Room for tags: the converter tags every output right after encoding, and a tag that fits in
// the padding is written in place instead of moving the whole file along.
constexpr unsigned kPaddingBytes = 8192;

EncodeResult failure(std::string why) { return {false, std::move(why)}; }

// The encoder's output: frames gather in a buffer that goes to the file in few writes.
// The position is counted here, so asking for it (the encoder does so for every frame) costs
// no system call; only the final rewrite of STREAMINFO seeks.
class BufferedOutput {
public:
    // Takes ownership of the descriptor. Reserving the full size once is enough: write() flushes
    // before the buffer would pass kSize, and clear() keeps the capacity, so it does not grow.
    explicit BufferedOutput(int fd) : fd_(fd) { buffer_.reserve(kSize); }
    // Closes without flushing: bytes still buffered when a job is given up are dropped. After
    // close() the descriptor is -1, so it is not closed twice.
    ~BufferedOutput() {
        if (fd_ >= 0) ::close(fd_);
    }
    // True means accepted, not yet on disk: a failure on buffered bytes shows at a later flush, at
    // the latest in close().
    bool write(const uint8_t* data, size_t size) {
        // Flushing first keeps the bytes in order. With 60,000 bytes held, 10,000 more would pass
        // 65,536, so the 60,000 go out and the 10,000 start a new buffer.
        if (buffer_.size() + size > kSize && !flush()) return false;
        position_ += size;
        // A piece this large goes straight to the file. The buffer is empty by now, since any held
        // byte plus such a piece exceeds kSize and was flushed above.
        if (size >= kSize) return put(data, size);
        buffer_.insert(buffer_.end(), data, data + size);
        return true;
    }
    // Buffered bytes belong at the old position, so they must go out before the descriptor moves.
    bool seek(uint64_t to) {
        if (!flush() || ::lseek(fd_, static_cast<off_t>(to), SEEK_SET) < 0) return false;
        position_ = to;
        return true;
    }
    uint64_t position() const { return position_; }
    // Flushes and closes; false when anything failed to reach the file.
    bool close() {
        // Also reports an earlier failure when the buffer is empty, because put() returns false
        // once failed_ is set. The descriptor is closed either way.
        bool ok = flush();
        if (::close(fd_) != 0) ok = false;
        fd_ = -1;
        return ok;
    }

private:
    static constexpr size_t kSize = 64 << 10;  // stays in cache; a write every few frames
    bool flush() {
        const bool ok = put(buffer_.data(), buffer_.size());
        // Cleared even after a failure; failed_ then keeps the lost bytes from passing as written.
        buffer_.clear();
        return ok;
    }
    bool put(const uint8_t* data, size_t size) {
        // write() may take only part of the data, so the loop goes on from where it stopped. An
        // interrupted call is tried again; a result of 0 counts as failure, as it would otherwise
        // loop forever.
        while (size > 0 && !failed_) {
            const ssize_t n = ::write(fd_, data, size);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) failed_ = true;
            else data += n, size -= static_cast<size_t>(n);
        }
        return !failed_;
    }

    int fd_;
    std::vector<uint8_t> buffer_;
    uint64_t position_ = 0;  // where the next byte goes, buffered bytes counted
    // Never reset: after one failed write the file has a gap, and nothing later can make it whole.
    bool failed_ = false;
};

// FATAL_ERROR makes libFLAC stop with the client error state, which encoderStateText words as an
// output that could not be written.
FLAC__StreamEncoderWriteStatus writeCallback(const FLAC__StreamEncoder*, const FLAC__byte buffer[], size_t bytes,
                                             uint32_t, uint32_t, void* out) {
    return static_cast<BufferedOutput*>(out)->write(buffer, bytes) ? FLAC__STREAM_ENCODER_WRITE_STATUS_OK
                                                                   : FLAC__STREAM_ENCODER_WRITE_STATUS_FATAL_ERROR;
}

FLAC__StreamEncoderSeekStatus seekCallback(const FLAC__StreamEncoder*, FLAC__uint64 offset, void* out) {
    return static_cast<BufferedOutput*>(out)->seek(offset) ? FLAC__STREAM_ENCODER_SEEK_STATUS_OK
                                                           : FLAC__STREAM_ENCODER_SEEK_STATUS_ERROR;
}

FLAC__StreamEncoderTellStatus tellCallback(const FLAC__StreamEncoder*, FLAC__uint64* offset, void* out) {
    *offset = static_cast<BufferedOutput*>(out)->position();
    return FLAC__STREAM_ENCODER_TELL_STATUS_OK;
}

}  // namespace

EncodeResult encodeWavToFlac(const std::string& inputWav, const std::string& outputFlac, int level,
                             const Progress& progress) {
    if (level < 0 || level > 8) return failure("compression level must be 0 to 8");
    file::UniqueFile in(std::fopen(inputWav.c_str(), "rb"));
    if (!in) return failure("cannot open " + inputWav);
    const auto info = wav::readInfo(in.get());
    if (!info) return failure(inputWav + ": " + info.text());
    const wav::PcmFormat& fmt = info->format;
    // These three widths are what the sample conversion below handles: 1, 2 or 3 bytes per sample.
    // A 12-bit format is refused by the remainder test.
    if (!info->isIntegerPcm || fmt.bitsPerSample < 8 || fmt.bitsPerSample > 24 || fmt.bitsPerSample % 8 != 0)
        return failure("the WAV file must hold 8, 16 or 24-bit integer PCM");
    if (fmt.channels < 1 || fmt.channels > 8) return failure("FLAC takes 1 to 8 channels");
    if (fmt.sampleRate < 1 || fmt.sampleRate > 655350) return failure("sampling rate out of range");

    SiblingTempFile out;
    // Reserved after the input checks, so an unsuitable WAV file fails before an output is begun.
    if (auto reserved = out.reserve(outputFlac, temp::commitFor(outputFlac)); !reserved.ok()) return failure(reserved.text());
    // Written through the descriptor that created it, never reopened by its name. Made before the
    // encoder, so it outlives the encoder's last call into it.
    BufferedOutput sink(out.takeFd());

    // Declared before the encoder and so destroyed after it: libFLAC keeps a pointer to the block,
    // not a copy of it.
    std::unique_ptr<FLAC__StreamMetadata, MetadataDeleter> padding(FLAC__metadata_object_new(FLAC__METADATA_TYPE_PADDING));
    if (!padding) return failure("out of memory");
    padding->length = kPaddingBytes;
    std::unique_ptr<FLAC__StreamEncoder, EncoderDeleter> enc(FLAC__stream_encoder_new());
    if (!enc) return failure("out of memory");
    const uint64_t frameBytes = fmt.blockAlign();
    // Whole frames only: 10 data bytes at 4 bytes per frame give 2 frames, and the last 2 bytes
    // are left out.
    const uint64_t totalFrames = info->dataBytes / frameBytes;
    FLAC__StreamEncoder* e = enc.get();
    // libFLAC accepts these settings only before the encoder is started; the first refusal skips
    // the rest.
    bool set = FLAC__stream_encoder_set_channels(e, fmt.channels) &&
               FLAC__stream_encoder_set_bits_per_sample(e, fmt.bitsPerSample) &&
               FLAC__stream_encoder_set_sample_rate(e, fmt.sampleRate) &&
               FLAC__stream_encoder_set_compression_level(e, static_cast<unsigned>(level)) &&
               FLAC__stream_encoder_set_total_samples_estimate(e, totalFrames);
    FLAC__StreamMetadata* blocks[] = {padding.get()};
    set = set && FLAC__stream_encoder_set_metadata(e, blocks, 1);
    if (!set) return failure("the FLAC encoder refuses this format");
    // Starting already writes the stream's head through writeCallback, so the sink must be ready.
    // With seek and tell given, finish() can go back and complete STREAMINFO, and no metadata
    // callback is needed.
    const FLAC__StreamEncoderInitStatus init =
        FLAC__stream_encoder_init_stream(e, writeCallback, seekCallback, tellCallback, nullptr, &sink);
    if (init != FLAC__STREAM_ENCODER_INIT_STATUS_OK)
        return failure(std::string("cannot start the FLAC encoder: ") + encoderInitText(init));
    // From here on finish() ends the encoder on every path; the sink closes the hidden file.
    auto fail = [&](const std::string& text) {
        FLAC__stream_encoder_finish(e);
        return failure(text);
    };

    // readInfo has moved the position in this same FILE, so the audio's start is set explicitly.
    if (::fseeko(in.get(), static_cast<off_t>(info->dataOffset), SEEK_SET) != 0)
        return fail("cannot read " + inputWav);
    // One encoder block at a time (4,096 frames at the usual levels): the read bytes and the
    // samples stay in the cache while the encoder works on them.
    constexpr uint64_t kBlock = 4096;
    // Sized once for a full block: 16-bit stereo needs 16,384 bytes and 8,192 samples.
    std::vector<uint8_t> bytes(kBlock * frameBytes);
    std::vector<FLAC__int32> samples(kBlock * fmt.channels);
    const unsigned width = fmt.bytesPerSample();
    constexpr std::size_t kWords = 256;
    uint64_t done = 0;
    int shown = -1;
    if (progress) {
        progress(0);
        shown = 0;
    }
    while (done < totalFrames) {
        const uint64_t want = std::min(kBlock, totalFrames - done);
        // The item size is one frame, so the count is in whole frames and a partial frame at the
        // end of the file is not encoded.
        const std::size_t got = std::fread(bytes.data(), frameBytes, want, in.get());
        if (got == 0) break;  // the file ended before its header said: encode what is there
        const std::size_t values = got * fmt.channels;
        const uint8_t* p = bytes.data();
        switch (width) {
        case 1:
            // 8-bit WAV samples are unsigned around 128: 0 becomes -128, 128 becomes 0 and 255
            // becomes 127.
            for (std::size_t i = 0; i < values; ++i, ++p) samples[i] = static_cast<FLAC__int32>(p[0]) - 128;
            break;
        case 2:
            if constexpr (std::endian::native == std::endian::little) {
                // The values as the machine holds them, widened many at a time.
                for (std::size_t i = 0; i < values; i += kWords) {
                    int16_t words[kWords];
                    const std::size_t n = std::min(kWords, values - i);
                    // Copying avoids reading 16-bit values through a byte pointer that may not be
                    // aligned for them.
                    std::memcpy(words, p + 2 * i, 2 * n);
                    for (std::size_t k = 0; k < n; ++k) samples[i + k] = words[k];
                }
            } else {
                for (std::size_t i = 0; i < values; ++i, p += 2) samples[i] = static_cast<int16_t>(p[0] | (p[1] << 8));
            }
            break;
        default:
            // The three bytes fill the top of a 32-bit word, and shifting back by 8 spreads the
            // sign: bytes 00 00 80 give 0x80000000, then -8,388,608.
            for (std::size_t i = 0; i < values; ++i, p += 3)
                samples[i] = static_cast<int32_t>(static_cast<uint32_t>(p[0]) << 8 | static_cast<uint32_t>(p[1]) << 16 |
                                                  static_cast<uint32_t>(p[2]) << 24) >> 8;
            break;
        }
        // The count is frames, not single values: 4,096 for a full stereo block holding 8,192
        // samples.
        if (!FLAC__stream_encoder_process_interleaved(e, samples.data(), static_cast<unsigned>(got))) {
            // Read before fail(), whose finish() would reset the state and lose the reason.
            const FLAC__StreamEncoderState state = FLAC__stream_encoder_get_state(e);
            return fail(std::string("the FLAC encoder failed: ") + encoderStateText(state));
        }
        done += got;
        // Multiplied before dividing to keep the fraction: 4,096 of 10,000 frames give 40. As done
        // never exceeds totalFrames, the result stays within 100.
        const int percent = static_cast<int>(done * 100 / totalFrames);
        if (progress && percent != shown) {
            shown = percent;
            progress(static_cast<int16_t>(percent));
        }
        if (got < want) break;
    }
    // A short read ends the loop both at the end of the file and on an error; only the error fails
    // the job.
    if (std::ferror(in.get())) return fail("cannot read " + inputWav);
    // Encodes the last partial block and completes STREAMINFO, so it must come before the sink is
    // closed.
    if (!FLAC__stream_encoder_finish(e)) {
        const FLAC__StreamEncoderState state = FLAC__stream_encoder_get_state(e);
        return failure(std::string("cannot complete the FLAC file: ") + encoderStateText(state));
    }
    // finish() can succeed with bytes still buffered, so the file counts as written only once this
    // flush and close succeed.
    if (!sink.close()) return failure("cannot write " + out.path().string() + ": " + std::strerror(errno));
    if (auto moved = out.commit(); !moved.ok()) return failure(moved.text());
    // Reached without 100 shown when the data is empty or shorter than its header said. A full
    // file reports 100 inside the loop, before finishing and committing, so the returned result,
    // not the percentage, tells that the output is in place.
    if (progress && shown != 100) progress(100);
    return {true, {}};
}

}  // namespace pl::flacenc
