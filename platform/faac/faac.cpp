/*
 * Offers a faac-style encoder interface on top of FFmpeg's AAC encoder. Interleaved input is
 * converted to float and queued per channel, sent to the codec in frames of 1024 samples, and the
 * finished packets wait in `ready` until a call hands them out. `faacEncEncode` returns at most
 * one frame per call, so after the last input the caller repeats it with zero samples until it
 * returns 0. The configuration can change only before the first encode call, and an error during
 * encoding stops the encoder for good.
 */
#include "platform/faac/faac.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

namespace pl::faac {

namespace {

constexpr unsigned kFrameSamples = 1024;  // AAC frame, samples per channel
// The length of an ADTS header without a checksum, which is the form `writeAdtsHeader` announces.
constexpr unsigned kAdtsHeaderBytes = 7;
// The standard allows 6144 bits per channel and frame; FFmpeg's encoder may exceed that at high
// quality settings, up to the packet it allocates (8192 bytes per channel).
constexpr unsigned kMaxRawBytesPerChannel = 8192;

// The position in this list is the sampling frequency index that goes into the ADTS header (96000
// is 0, 44100 is 4), so the order must not change.
const unsigned kAacRates[] = {96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050, 16000, 12000, 11025, 8000, 7350};

// Gives -1 for a rate that is not listed. `faacEncOpen` refuses those, which is why
// `writeAdtsHeader` uses the result unchecked.
int rateIndex(unsigned long rate) {
    for (unsigned i = 0; i < sizeof kAacRates / sizeof kAacRates[0]; ++i)
        if (kAacRates[i] == rate) return int(i);
    return -1;
}

char gIdString[128];
// Callers receive pointers to this array and to `gIdString`; both are static storage and must not
// be freed.
char gCopyright[] = "FFmpeg native AAC encoder, LGPL";

const char* idString() {
    // Static storage starts as zeros, so an empty first byte means the text has not been built
    // yet.
    if (!gIdString[0]) {
        // The version packs major, minor and micro into one number: 0x010203 prints as 1.2.3.
        unsigned v = avcodec_version();
        std::snprintf(gIdString, sizeof gIdString, "Pellandry AAC 1.0 (libavcodec %u.%u.%u)", v >> 16, (v >> 8) & 0xFF,
                      v & 0xFF);
    }
    return gIdString;
}

}  // namespace

// The state behind a handle. It owns `ctx`, `swr`, `frame` and `packet`, which stay null until a
// configuration is set or the first encode call opens the codec; `codec` belongs to FFmpeg and is
// not freed.
struct faacEncoder {
    unsigned long sampleRate = 0;
    unsigned channels = 0;
    faacEncConfiguration config;

    const AVCodec* codec = nullptr;
    AVCodecContext* ctx = nullptr;
    SwrContext* swr = nullptr;  // interleaved input -> float planar
    AVSampleFormat swrInput = AV_SAMPLE_FMT_NONE;
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;

    std::vector<float> scratch;              // input rescaled for the 24-in-32 and float formats
    std::vector<std::vector<float>> fifo;    // per channel, samples not yet sent
    std::deque<std::vector<uint8_t>> ready;  // finished raw frames, oldest first
    // Counted in samples per channel, matching the time base of 1/sampleRate.
    int64_t pts = 0;
    bool started = false;  // the first faacEncEncode has run: the configuration is fixed
    bool flushed = false;  // the end of input has been given to the encoder
    bool drained = false;  // the encoder has given its last frame
    // Set by `fail` and not cleared again; from then on `faacEncEncode` returns -1 at once.
    bool failed = false;
    std::string error;

    ~faacEncoder() { closeCodec(); }

    // These FFmpeg functions accept null and reset the pointer to null, so this can run on a
    // half-built set-up and more than once.
    void closeCodec() {
        avcodec_free_context(&ctx);
        swr_free(&swr);
        av_frame_free(&frame);
        av_packet_free(&packet);
    }

    // Returns -1 so that `faacEncEncode` can report and leave in one statement. `openCodec` sets
    // only `error` instead, because a refused configuration must leave the encoder usable.
    int fail(std::string why) {
        failed = true;
        error = std::move(why);
        return -1;
    }

    static std::string avError(const char* what, int code) {
        char buf[AV_ERROR_MAX_STRING_SIZE] = {};
        av_strerror(code, buf, sizeof buf);
        return std::string(what) + ": " + buf;
    }

    // Takes the first layout with the right number of channels from the codec's list, which ends
    // with an entry of zero channels. A codec without a list gets FFmpeg's default layout for that
    // count.
    bool pickLayout() {
        if (!codec->ch_layouts) {
            av_channel_layout_default(&ctx->ch_layout, int(channels));
            return true;
        }
        for (const AVChannelLayout* l = codec->ch_layouts; l->nb_channels; ++l)
            if (unsigned(l->nb_channels) == channels) return av_channel_layout_copy(&ctx->ch_layout, l) == 0;
        return false;
    }

    // Sets up the FFmpeg encoder for `c`; on failure nothing of the previous set-up survives.
    bool openCodec(const faacEncConfiguration& c) {
        closeCodec();
        // FFmpeg's own log would reach stderr; what matters comes back as our error text.
        av_log_set_level(AV_LOG_QUIET);
        codec = avcodec_find_encoder_by_name("aac");
        if (!codec) {
            error = "FFmpeg has no native AAC encoder";
            return false;
        }
        ctx = avcodec_alloc_context3(codec);
        frame = av_frame_alloc();
        packet = av_packet_alloc();
        if (!ctx || !frame || !packet) {
            error = "out of memory";
            closeCodec();
            return false;
        }
        ctx->sample_rate = int(sampleRate);
        ctx->sample_fmt = AV_SAMPLE_FMT_FLTP;
        if (!pickLayout()) {
            error = "the AAC encoder has no layout for " + std::to_string(channels) + " channels";
            closeCodec();
            return false;
        }
        ctx->time_base = AVRational{1, int(sampleRate)};
        if (c.aacObjectType == MAIN)
            ctx->profile = FF_PROFILE_AAC_MAIN;
        else
            ctx->profile = c.mpegVersion == MPEG2 ? FF_PROFILE_MPEG2_AAC_LOW : FF_PROFILE_AAC_LOW;
        if (c.bitRate > 0) {
            // `bitRate` is per channel, while FFmpeg wants the total: 64000 with two channels
            // becomes 128000.
            ctx->bit_rate = int64_t(c.bitRate) * channels;
        } else {
            // Without a bit rate the encoder runs at constant quality. Zero counts as 100 and
            // other values are held to 10..500; 100 gives FF_QP2LAMBDA itself, and 50 gives half
            // of it.
            unsigned long q = c.quantqual == 0 ? 100 : std::clamp<unsigned long>(c.quantqual, 10, 500);
            ctx->flags |= AV_CODEC_FLAG_QSCALE;
            ctx->global_quality = int(q * FF_QP2LAMBDA / 100);
        }
        // A cutoff above half the sample rate has no meaning, so it is capped there; zero leaves
        // the choice to the encoder.
        if (c.bandWidth > 0) ctx->cutoff = int(std::min<unsigned long>(c.bandWidth, sampleRate / 2));

        AVDictionary* opts = nullptr;
        av_dict_set(&opts, "aac_ms", c.allowMidside ? "auto" : "0", 0);
        av_dict_set(&opts, "aac_tns", c.useTns ? "1" : "0", 0);
        // MPEG-2 AAC has no perceptual noise substitution.
        if (c.mpegVersion == MPEG2) av_dict_set(&opts, "aac_pns", "0", 0);
        int rc = avcodec_open2(ctx, codec, &opts);
        // avcodec_open2 leaves the options it did not recognise in the dictionary, so it is freed
        // on success and failure alike.
        av_dict_free(&opts);
        if (rc < 0) {
            error = avError("the AAC encoder refused the configuration", rc);
            closeCodec();
            return false;
        }
        // The queue logic and the input size already promised by `faacEncOpen` both rest on 1024
        // samples.
        if (ctx->frame_size != int(kFrameSamples)) {
            error = "unexpected AAC frame size";
            closeCodec();
            return false;
        }

        // 32-bit integer input also counts as float here, because `append` rescales it into
        // `scratch` before conversion.
        swrInput = c.inputFormat == FAAC_INPUT_16BIT ? AV_SAMPLE_FMT_S16 : AV_SAMPLE_FMT_FLT;
        // Rate and layout are the same on both sides, so only the sample format and interleaving
        // change, and n samples in give n samples out.
        rc = swr_alloc_set_opts2(&swr, &ctx->ch_layout, AV_SAMPLE_FMT_FLTP, int(sampleRate), &ctx->ch_layout, swrInput,
                                 int(sampleRate), 0, nullptr);
        if (rc >= 0) rc = swr_init(swr);
        if (rc < 0) {
            error = avError("cannot set up the sample converter", rc);
            closeCodec();
            return false;
        }
        fifo.assign(channels, {});
        // Fewer than 1024 samples stay queued between calls and a call adds at most 1024, so this
        // capacity avoids reallocation.
        for (auto& f : fifo) f.reserve(2 * kFrameSamples);
        return true;
    }

    // Appends n sample frames of interleaved input to the per-channel queues.
    bool append(const void* input, unsigned frames) {
        const uint8_t* in = static_cast<const uint8_t*>(input);
        if (config.inputFormat == FAAC_INPUT_32BIT || config.inputFormat == FAAC_INPUT_FLOAT) {
            // Both carry values on a scale of their own; bring them to -1..1 first.
            const size_t n = size_t(frames) * channels;
            scratch.resize(n);
            if (config.inputFormat == FAAC_INPUT_32BIT) {
                const int32_t* s = static_cast<const int32_t*>(input);
                // Full scale is 2^23, the range of 24-bit samples: 4194304 becomes 0.5.
                for (size_t i = 0; i < n; ++i) scratch[i] = float(s[i]) * (1.0f / 8388608.0f);
            } else {
                // The encoder's search for a quantiser ran for minutes on samples a million
                // times full scale: they are clipped far above any real level (60 dB over full
                // scale). A sample that is no number at all is refused with its own reason.
                constexpr float kMaxLevel = 1000.0f;
                const float* s = static_cast<const float*>(input);
                for (size_t i = 0; i < n; ++i) {
                    // Float input uses the 16-bit scale, so 16384.0 becomes 0.5.
                    const float v = s[i] * (1.0f / 32768.0f);
                    // Must come before the clamp, which would turn an infinity into an ordinary
                    // 1000.
                    if (!std::isfinite(v)) {
                        fail("the input holds a sample that is not a finite number");
                        return false;
                    }
                    scratch[i] = std::clamp(v, -kMaxLevel, kMaxLevel);
                }
            }
            in = reinterpret_cast<const uint8_t*>(scratch.data());
        }
        std::vector<uint8_t*> outs(channels);
        for (unsigned ch = 0; ch < channels; ++ch) {
            auto& q = fifo[ch];
            size_t old = q.size();
            q.resize(old + frames);
            // Taken after the resize, which may move the queue's storage; the converter writes
            // straight into the new tail.
            outs[ch] = reinterpret_cast<uint8_t*>(q.data() + old);
        }
        const uint8_t* ins[1] = {in};
        int got = swr_convert(swr, outs.data(), int(frames), ins, int(frames));
        if (got != int(frames)) {
            fail("sample conversion failed");
            return false;
        }
        return true;
    }

    // Empties the encoder after each send, so that it can accept the next frame. EAGAIN only means
    // that it needs more input and is no error.
    bool collectPackets() {
        for (;;) {
            int rc = avcodec_receive_packet(ctx, packet);
            if (rc == AVERROR(EAGAIN)) return true;
            if (rc == AVERROR_EOF) {
                drained = true;
                return true;
            }
            if (rc < 0) {
                fail(avError("AAC encoding failed", rc));
                return false;
            }
            // The bytes are copied because `packet` is released and used again for the next one.
            ready.emplace_back(packet->data, packet->data + packet->size);
            av_packet_unref(packet);
        }
    }

    // Sends `frames` queued samples per channel as one encoder frame.
    bool sendFrame(unsigned frames) {
        // The encoder may still hold the previous buffer, so each frame gets a fresh one. Unref
        // also resets the fields, which is why they are all set again.
        av_frame_unref(frame);
        frame->format = AV_SAMPLE_FMT_FLTP;
        frame->sample_rate = int(sampleRate);
        frame->nb_samples = int(frames);
        if (av_channel_layout_copy(&frame->ch_layout, &ctx->ch_layout) < 0 || av_frame_get_buffer(frame, 0) < 0) {
            fail("out of memory");
            return false;
        }
        for (unsigned ch = 0; ch < channels; ++ch) {
            auto& q = fifo[ch];
            std::memcpy(frame->data[ch], q.data(), frames * sizeof(float));
            // The queues grow and shrink together, so the length of `fifo[0]` stands for every
            // channel.
            q.erase(q.begin(), q.begin() + frames);
        }
        frame->pts = pts;
        pts += frames;
        int rc = avcodec_send_frame(ctx, frame);
        if (rc < 0) {
            fail(avError("AAC encoding failed", rc));
            return false;
        }
        return collectPackets();
    }

    void writeAdtsHeader(uint8_t* h, size_t rawBytes) const {
        // The length field counts the header too and has 13 bits, spread over `h[3]` to `h[5]`.
        // With 300 raw bytes it is 307, giving 0 in the low bits of `h[3]`, 0x26 in `h[4]` and 3
        // in the top bits of `h[5]`.
        const unsigned frameLength = unsigned(rawBytes) + kAdtsHeaderBytes;
        const unsigned profile = config.aacObjectType - 1;  // Main 0, LC 1
        const unsigned sfi = unsigned(rateIndex(sampleRate));
        // The field has three bits, and its value 7 stands for eight channels.
        const unsigned chanConfig = channels == 8 ? 7 : channels;
        const unsigned fullness = 0x7FF;  // variable bitrate
        h[0] = 0xFF;
        // The sync word is twelve one bits, all of `h[0]` and the top half of this byte, which
        // becomes 0xF9 for MPEG-2 and 0xF1 for MPEG-4.
        h[1] = uint8_t(0xF0 | (config.mpegVersion == MPEG2 ? 0x08 : 0) | 0x01);  // layer 0, no CRC
        h[2] = uint8_t((profile << 6) | (sfi << 2) | (chanConfig >> 2));
        // For LC at 44100 Hz in stereo this is 0x40 | 0x10 | 0 = 0x50; the low two bits of the
        // channel value follow in `h[3]`.
        h[3] = uint8_t(((chanConfig & 3) << 6) | (frameLength >> 11));
        h[4] = uint8_t((frameLength >> 3) & 0xFF);
        h[5] = uint8_t(((frameLength & 7) << 5) | (fullness >> 6));
        h[6] = uint8_t((fullness & 0x3F) << 2);  // one raw data block
    }
};

faacEncHandle faacEncOpen(unsigned long sampleRate, unsigned int numChannels, unsigned long* inputSamples,
                          unsigned long* maxOutputBytes) {
    // 7350 is in the rate table but not accepted here. Seven channels are refused as well, since
    // the header value 7 already means eight.
    if (rateIndex(sampleRate) < 0 || sampleRate == 7350 || numChannels < 1 || numChannels > 8 || numChannels == 7)
        return nullptr;
    auto* e = new faacEncoder;
    e->sampleRate = sampleRate;
    e->channels = numChannels;
    e->config.name = const_cast<char*>(idString());
    e->config.copyright = gCopyright;
    // Counts values over all channels: stereo gives 2048 input values and 2 * 8192 + 7 = 16391
    // output bytes.
    if (inputSamples) *inputSamples = kFrameSamples * numChannels;
    if (maxOutputBytes) *maxOutputBytes = kMaxRawBytesPerChannel * numChannels + kAdtsHeaderBytes;
    return e;
}

// Hands out the encoder's own record, not a copy, so the pointer ends with `faacEncClose`.
faacEncConfigurationPtr faacEncGetCurrentConfiguration(faacEncHandle e) { return e ? &e->config : nullptr; }

int faacEncSetConfiguration(faacEncHandle e, faacEncConfigurationPtr config) {
    if (!e || !config) return 0;
    // Refused without setting `failed`, so encoding can go on with the configuration in force.
    if (e->started) {
        e->error = "the configuration cannot change once encoding has started";
        return 0;
    }
    faacEncConfiguration c = *config;
    const char* refusal = nullptr;
    if (c.mpegVersion != MPEG2 && c.mpegVersion != MPEG4)
        refusal = "mpegVersion must be MPEG2 or MPEG4";
    else if (c.aacObjectType != MAIN && c.aacObjectType != LOW)
        refusal = "aacObjectType must be MAIN or LOW";
    else if (c.inputFormat != FAAC_INPUT_16BIT && c.inputFormat != FAAC_INPUT_32BIT && c.inputFormat != FAAC_INPUT_FLOAT)
        refusal = "inputFormat must be FAAC_INPUT_16BIT, FAAC_INPUT_32BIT or FAAC_INPUT_FLOAT";
    else if (c.outputFormat > 1)
        refusal = "outputFormat must be 0 (raw) or 1 (ADTS)";
    if (refusal) {
        e->error = refusal;
        // Keep a working set-up for the configuration still in force.
        return 0;
    }
    faacEncConfiguration previous = e->config;
    if (!e->openCodec(c)) {
        // Saved first because reopening may overwrite `error`, and the caller should see why the
        // new configuration was refused.
        std::string why = e->error;
        e->openCodec(previous);  // best effort; a later encode reports if even this fails
        e->error = why;
        return 0;
    }
    // These fields belong to the encoder, so whatever the caller put there is replaced.
    c.version = FAAC_CFG_VERSION;
    c.name = previous.name;
    c.copyright = previous.copyright;
    e->config = c;
    e->error.clear();
    return 1;
}

// Returns the number of bytes written, 0 when no frame is ready, or -1 on error. `samplesInput`
// counts values over all channels, and zero marks the end of the input.
int faacEncEncode(faacEncHandle e, const void* inputBuffer, unsigned int samplesInput, unsigned char* outputBuffer,
                  unsigned int bufferSize) {
    if (!e) return -1;
    if (e->failed) return -1;
    if (!e->started) {
        // Without an earlier successful `faacEncSetConfiguration` the codec opens here with the
        // configuration held in the handle.
        if (!e->ctx && !e->openCodec(e->config)) return e->fail(e->error);
        e->started = true;
    }
    if (samplesInput > kFrameSamples * e->channels) return e->fail("more input values than faacEncOpen allowed");
    if (samplesInput % e->channels != 0) return e->fail("input is not a whole number of sample frames");
    if (samplesInput > 0 && !inputBuffer) return e->fail("no input buffer");

    if (samplesInput > 0) {
        if (e->flushed) return e->fail("input after the end of the stream");
        if (!e->append(inputBuffer, samplesInput / e->channels)) return -1;
        // At most 1023 old samples and 1024 new ones are queued, so a call sends no more than one
        // full frame.
        while (e->fifo[0].size() >= kFrameSamples)
            if (!e->sendFrame(kFrameSamples)) return -1;
    } else if (!e->flushed) {
        // Only the first call without samples ends the stream; later ones skip this and just hand
        // out what waits in `ready`.
        e->flushed = true;
        // The last frame may be short; the encoder pads it.
        if (!e->fifo[0].empty() && !e->sendFrame(unsigned(e->fifo[0].size()))) return -1;
        // A null frame tells the codec that the input is over, and `collectPackets` then gathers
        // the frames it was still holding back.
        int rc = avcodec_send_frame(e->ctx, nullptr);
        if (rc < 0) return e->fail(e->avError("AAC encoding failed", rc));
        if (!e->collectPackets()) return -1;
    }

    // While input is still coming, 0 means the codec has not finished a frame yet; after the end
    // it means everything has been delivered.
    if (e->ready.empty()) return 0;
    const std::vector<uint8_t>& raw = e->ready.front();
    const size_t header = e->config.outputFormat == 1 ? kAdtsHeaderBytes : 0;
    const size_t total = raw.size() + header;
    // This ends the encoder like any other failure, so the caller should size the buffer from
    // `maxOutputBytes` rather than retry with a larger one.
    if (!outputBuffer || total > bufferSize) return e->fail("output buffer too small for an encoded frame");
    // 0x1FFF is the largest value the 13-bit ADTS length can hold. The limit, 8184 raw bytes,
    // applies to raw output as well.
    if (raw.size() + kAdtsHeaderBytes > 0x1FFF) return e->fail("encoded frame too large");
    if (header) e->writeAdtsHeader(outputBuffer, raw.size());
    std::memcpy(outputBuffer + header, raw.data(), raw.size());
    // `raw` refers to this element, so it is removed only after the copy.
    e->ready.pop_front();
    return int(total);
}

int faacEncClose(faacEncHandle e) {
    // Deleting null does nothing, so a null handle is accepted; otherwise the destructor releases
    // the FFmpeg objects.
    delete e;
    return 0;
}

int faacEncGetVersion(char** faacIdString, char** faacCopyrightString) {
    // Either pointer may be null when the caller does not want that text.
    if (faacIdString) *faacIdString = const_cast<char*>(idString());
    if (faacCopyrightString) *faacCopyrightString = gCopyright;
    return FAAC_CFG_VERSION;
}

// The text belongs to the handle: it changes with the next error or accepted configuration and
// ends with `faacEncClose`.
const char* faacEncGetLastError(faacEncHandle e) { return e ? e->error.c_str() : "no encoder"; }

}  // namespace pl::faac
