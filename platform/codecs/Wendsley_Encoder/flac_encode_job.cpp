/*
 * Converts an integer PCM WAV file to FLAC in one blocking pass on the calling thread. The WAV
 * header is checked before any output is reserved; then blocks of frames are read, widened to
 * 32-bit samples and passed to libFLAC, which writes to a temporary file. Only when the encoder
 * has finished without error is that file committed to the requested name, so the order finish,
 * commit, final progress must stay.
 */
#include "platform/codecs/Wendsley_Encoder/flac_encode_job.h"

#include <FLAC/stream_encoder.h>

#include <cstdio>
#include <memory>
#include <vector>

#include "platform/temp/sibling_temp.h"
#include "platform/wav/wav_header.h"

namespace pl::flacenc {
namespace {

// unique_ptr skips its deleter for a null pointer, so a failed fopen never leads to fclose on
// null.
struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
struct EncoderDeleter {
    void operator()(FLAC__StreamEncoder* e) const { FLAC__stream_encoder_delete(e); }
};

EncodeResult failure(std::string why) { return {false, std::move(why)}; }

}  // namespace

EncodeResult encodeWavToFlac(const std::string& inputWav, const std::string& outputFlac, int level,
                             const Progress& progress) {
    if (level < 0 || level > 8) return failure("compression level must be 0 to 8");
    std::unique_ptr<std::FILE, FileCloser> in(std::fopen(inputWav.c_str(), "rb"));
    if (!in) return failure("cannot open " + inputWav);
    std::string why;
    const auto info = wav::readInfo(in.get(), &why);
    if (!info) return failure(inputWav + ": " + why);
    const wav::PcmFormat& fmt = info->format;
    // The multiple-of-8 test matters for the sample conversion below, which handles widths of 1, 2
    // and 3 bytes: 12 bits lies in the range but is refused because 12 % 8 is 4.
    if (!info->isIntegerPcm || fmt.bitsPerSample < 8 || fmt.bitsPerSample > 24 || fmt.bitsPerSample % 8 != 0)
        return failure("the WAV file must hold 8, 16 or 24-bit integer PCM");
    if (fmt.channels < 1 || fmt.channels > 8) return failure("FLAC takes 1 to 8 channels");
    if (fmt.sampleRate < 1 || fmt.sampleRate > 655350) return failure("sampling rate out of range");

    SiblingTempFile out;
    if (!out.reserve(outputFlac, &why)) return failure(why);

    // Declared after out and so destroyed before it: on an early return the encoder lets go of the
    // file before the temporary's own destructor runs.
    std::unique_ptr<FLAC__StreamEncoder, EncoderDeleter> enc(FLAC__stream_encoder_new());
    if (!enc) return failure("out of memory");
    const uint64_t frameBytes = fmt.blockAlign();
    // A frame is one sample for each channel. The division drops an incomplete last frame: 1002
    // data bytes of 16-bit stereo, at 4 bytes a frame, give 250 frames and leave 2 bytes out.
    const uint64_t totalFrames = info->dataBytes / frameBytes;
    FLAC__StreamEncoder* e = enc.get();
    // libFLAC accepts these settings only before the encoder is initialised. The chain stops at
    // the first one refused.
    bool set = FLAC__stream_encoder_set_channels(e, fmt.channels) &&
               FLAC__stream_encoder_set_bits_per_sample(e, fmt.bitsPerSample) &&
               FLAC__stream_encoder_set_sample_rate(e, fmt.sampleRate) &&
               FLAC__stream_encoder_set_compression_level(e, static_cast<unsigned>(level)) &&
               FLAC__stream_encoder_set_total_samples_estimate(e, totalFrames);
    if (!set) return failure("the FLAC encoder refuses this format");
    const FLAC__StreamEncoderInitStatus init =
        FLAC__stream_encoder_init_file(e, out.path().c_str(), nullptr, nullptr);
    if (init != FLAC__STREAM_ENCODER_INIT_STATUS_OK)
        return failure(std::string("cannot start the FLAC encoder: ") + FLAC__StreamEncoderInitStatusString[init]);
    // From here on the encoder owns the hidden file; finish() closes it on every path.
    auto fail = [&](const std::string& text) {
        FLAC__stream_encoder_finish(e);
        return failure(text);
    };

    // Other chunks can stand before the audio, so reading starts at the offset found in the
    // header, not at a fixed position.
    if (::fseeko(in.get(), static_cast<off_t>(info->dataOffset), SEEK_SET) != 0)
        return fail("cannot read " + inputWav);
    constexpr uint64_t kBlock = 4096;
    std::vector<uint8_t> bytes(kBlock * frameBytes);
    std::vector<FLAC__int32> samples(kBlock * fmt.channels);
    const unsigned width = fmt.bytesPerSample();
    uint64_t done = 0;
    int shown = -1;
    if (progress) {
        progress(0);
        shown = 0;
    }
    while (done < totalFrames) {
        const uint64_t want = std::min(kBlock, totalFrames - done);
        // With a whole frame as the item size, fread counts complete frames, and a partial one at
        // the end of the file is not counted.
        const std::size_t got = std::fread(bytes.data(), frameBytes, want, in.get());
        if (got == 0) break;  // the file ended before its header said: encode what is there
        const std::size_t values = got * fmt.channels;
        const uint8_t* p = bytes.data();
        for (std::size_t i = 0; i < values; ++i, p += width) {
            switch (width) {
            // 8-bit WAV samples are unsigned around 128, while FLAC wants signed ones: 0 becomes
            // -128, 128 becomes 0 and 255 becomes 127.
            case 1: samples[i] = static_cast<FLAC__int32>(p[0]) - 128; break;
            // The cast to 16 bits restores the sign: bytes FF FF make 65535, which becomes -1.
            case 2: samples[i] = static_cast<int16_t>(p[0] | (p[1] << 8)); break;
            // The three bytes go into the upper 24 bits so that their sign bit lands in bit 31;
            // shifting back by 8 then spreads it. Bytes FF FF FF make 0xFFFFFF00, which is -256,
            // and end as -1.
            default: samples[i] = (static_cast<int32_t>(static_cast<uint32_t>(p[0]) << 8 | static_cast<uint32_t>(p[1]) << 16 |
                                                        static_cast<uint32_t>(p[2]) << 24)) >> 8; break;
            }
        }
        // The count is in frames, not single values: libFLAC multiplies by the channel count
        // itself.
        if (!FLAC__stream_encoder_process_interleaved(e, samples.data(), static_cast<unsigned>(got))) {
            // Read before fail() runs, because finish() can change the state and the message would
            // then name the wrong one.
            const FLAC__StreamEncoderState state = FLAC__stream_encoder_get_state(e);
            return fail(std::string("the FLAC encoder failed: ") + FLAC__StreamEncoderStateString[state]);
        }
        done += got;
        // Rounded down, and reported only on a change: with 10000 frames the blocks end at 4096,
        // 8192 and 10000, giving 40, 81 and 100.
        const int percent = static_cast<int>(done * 100 / totalFrames);
        if (progress && percent != shown) {
            shown = percent;
            progress(static_cast<int16_t>(percent));
        }
        if (got < want) break;
    }
    // Tells a read error from a file that merely ended early. The first abandons the output; the
    // second goes on and yields a shorter FLAC file.
    if (std::ferror(in.get())) return fail("cannot read " + inputWav);
    // Finishing flushes the samples still held and completes the stream header, so it can fail,
    // for example on a full disk, after each block was accepted.
    if (!FLAC__stream_encoder_finish(e)) {
        const FLAC__StreamEncoderState state = FLAC__stream_encoder_get_state(e);
        return failure(std::string("cannot complete the FLAC file: ") + FLAC__StreamEncoderStateString[state]);
    }
    if (!out.commit(&why)) return failure(why);
    // The loop does not reach 100 when the WAV holds no frames or ends before its stated length;
    // listeners still get a final 100 once the file is in place.
    if (progress && shown != 100) progress(100);
    return {true, {}};
}

}  // namespace pl::flacenc
