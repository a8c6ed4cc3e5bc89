/*
 * Makes FLAC input for tests: it generates repeatable samples, encodes them with libFLAC and finds
 * the frame boundaries of a finished file. The samples travel in a FlacSpec to the encoder, which
 * writes either through libFLAC's own file handling or through a callback that cannot seek. The
 * boundaries come from decoding the file again, so that step needs a file already written and
 * closed. The functions share no state, and libFLAC failures they detect are thrown as
 * std::runtime_error.
 */
#include "flac_maker.h"

#include <FLAC/metadata.h>
#include <FLAC/stream_decoder.h>
#include <FLAC/stream_encoder.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace pl::test {

std::vector<int32_t> testSignal(unsigned bits, unsigned channels, size_t frames, uint32_t seed) {
    std::vector<int32_t> out(frames * channels);
    // 64-bit arithmetic keeps the shift in range at 32 bits. For 16 bits the limits are 32767 and
    // -32768.
    const int64_t max = (int64_t(1) << (bits - 1)) - 1;
    const int64_t min = -max - 1;
    uint32_t x = seed;
    for (size_t i = 0; i < frames; ++i) {
        for (unsigned c = 0; c < channels; ++c) {
            // Unsigned overflow wraps by definition, so a seed gives the same sequence on each
            // run. It advances once per sample, which gives each channel its own noise.
            x = x * 1664525u + 1013904223u;
            const double tone = std::sin(double(i) * (0.01 + 0.003 * c) + double(i) * double(i) * 1e-7);
            // The top 24 bits scale to [0, 1), then to [-0.1, 0.1). With the tone at 0.7 the sum
            // stays within about 0.8 of full scale.
            const double noise = (double(x >> 8) / double(1u << 24) - 0.5) * 0.2;
            int64_t v = int64_t(std::llround((tone * 0.7 + noise) * double(max)));
            // Frames 0, 997, 1994 and so on hit the limits: the maximum on even channels, the
            // minimum on odd ones.
            if (i % 997 == 0) v = (c % 2) ? min : max;
            out[i * channels + c] = int32_t(std::clamp(v, min, max));
        }
    }
    return out;
}

namespace {

FLAC__StreamEncoderWriteStatus writeToFile(const FLAC__StreamEncoder*, const FLAC__byte buffer[], size_t bytes,
                                           uint32_t, uint32_t, void* data) {
    // `data` is the FILE* given at init. A short write is reported as fatal, which makes the
    // encoding call fail.
    return std::fwrite(buffer, 1, bytes, static_cast<std::FILE*>(data)) == bytes
               ? FLAC__STREAM_ENCODER_WRITE_STATUS_OK
               : FLAC__STREAM_ENCODER_WRITE_STATUS_FATAL_ERROR;
}

}  // namespace

void writeFlac(const std::filesystem::path& path, const FlacSpec& spec) {
    FLAC__StreamEncoder* enc = FLAC__stream_encoder_new();
    if (!enc) throw std::runtime_error("no encoder");
    // libFLAC accepts these settings only before init.
    FLAC__stream_encoder_set_channels(enc, spec.channels);
    FLAC__stream_encoder_set_bits_per_sample(enc, spec.bits);
    FLAC__stream_encoder_set_sample_rate(enc, spec.sampleRate);
    FLAC__stream_encoder_set_compression_level(enc, spec.compression);
    FLAC__stream_encoder_set_blocksize(enc, spec.blockSize);
    FLAC__stream_encoder_set_verify(enc, false);

    FLAC__StreamMetadata* vc = nullptr;
    if (!spec.comments.empty()) {
        vc = FLAC__metadata_object_new(FLAC__METADATA_TYPE_VORBIS_COMMENT);
        for (const auto& c : spec.comments) {
            FLAC__StreamMetadata_VorbisComment_Entry e;
            e.length = static_cast<FLAC__uint32>(c.size());
            e.entry = reinterpret_cast<FLAC__byte*>(const_cast<char*>(c.data()));
            // The last argument makes libFLAC copy the bytes. The entry only borrows the string's
            // memory, which the metadata object must not free.
            FLAC__metadata_object_vorbiscomment_append_comment(vc, e, true);
        }
        // The encoder does not copy the object itself, so `vc` has to live until finish has
        // returned.
        FLAC__stream_encoder_set_metadata(enc, &vc, 1);
    }

    FLAC__StreamEncoderInitStatus init;
    std::FILE* f = nullptr;
    if (spec.announceTotal) {
        init = FLAC__stream_encoder_init_file(enc, path.c_str(), nullptr, nullptr);
    } else {
        // Without a seek callback the encoder cannot go back to fill in the total and MD5.
        f = std::fopen(path.c_str(), "wb");
        if (!f) throw std::runtime_error("cannot create " + path.string());
        init = FLAC__stream_encoder_init_stream(enc, writeToFile, nullptr, nullptr, nullptr, f);
    }
    if (init != FLAC__STREAM_ENCODER_INIT_STATUS_OK) throw std::runtime_error(FLAC__StreamEncoderInitStatusString[init]);
    const size_t frames = spec.samples.size() / spec.channels;
    const size_t chunk = 8192;
    // Steps count frames, the pointer offset counts samples. 10000 frames go in as 8192 and then
    // 1808, whatever the block size.
    for (size_t at = 0; at < frames; at += chunk) {
        const size_t n = std::min(chunk, frames - at);
        if (!FLAC__stream_encoder_process_interleaved(enc, spec.samples.data() + at * spec.channels, unsigned(n)))
            throw std::runtime_error("encoding failed");
    }
    // Encodes the last partial block and, for a file libFLAC opened, goes back to complete
    // STREAMINFO. It may still write through `f`, which is therefore closed later.
    if (!FLAC__stream_encoder_finish(enc)) throw std::runtime_error("finishing failed");
    FLAC__stream_encoder_delete(enc);
    if (vc) FLAC__metadata_object_delete(vc);
    if (f) std::fclose(f);
}

std::vector<uint64_t> frameEnds(const std::filesystem::path& path) {
    std::vector<uint64_t> ends;
    FLAC__StreamDecoder* d = FLAC__stream_decoder_new();
    if (!d) throw std::runtime_error("no decoder");
    // Called once per decoded frame, when the decode position is the byte just after it. Without
    // captures the lambda converts to a C callback, so the vector arrives through `data`.
    auto write = [](const FLAC__StreamDecoder* dec, const FLAC__Frame*, const FLAC__int32* const[], void* data) {
        FLAC__uint64 end = 0;
        FLAC__stream_decoder_get_decode_position(dec, &end);
        static_cast<std::vector<uint64_t>*>(data)->push_back(end);
        return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
    };
    // libFLAC requires this callback. Its reports are dropped, so damage alone does not throw
    // here.
    auto error = [](const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void*) {};
    const bool ok = FLAC__stream_decoder_init_file(d, path.c_str(), write, nullptr, error, &ends) ==
                        FLAC__STREAM_DECODER_INIT_STATUS_OK &&
                    FLAC__stream_decoder_process_until_end_of_stream(d);
    // Releases the decoder before the result is checked, so the throw does not leak it.
    FLAC__stream_decoder_finish(d);
    FLAC__stream_decoder_delete(d);
    if (!ok) throw std::runtime_error("cannot walk " + path.string());
    return ends;
}

}  // namespace pl::test
