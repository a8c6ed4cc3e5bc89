/*
 * Exercises the faac encoder API from open to close: block sizes, configuration rules, fatal
 * errors, and the streams it produces. The tests mostly follow one order: open a handle, copy the
 * current configuration, change and set it, encode blocks until the flush is empty, then close.
 * The configuration has to be set before the first encode, which one test checks directly. Output
 * is judged from outside the encoder, by walking its ADTS headers, by decoding it with FFmpeg and
 * by measuring the SNR against the generated tones. No handle is shared between tests.
 */
#include "platform/faac/faac.h"

#include "aac_probe.h"
#include "test_support.h"

#include <cmath>
#include <cstdio>
#include <fstream>
#include <gtest/gtest.h>
#include <limits>
#include <random>
#include <vector>

using namespace pl::faac;

namespace {

// Interleaved 16-bit test tones, a different chord in each channel.
std::vector<int16_t> tones(unsigned rate, unsigned channels, unsigned frames) {
    std::vector<int16_t> v(size_t(frames) * channels);
    const double freqs[2][3] = {{440, 1234, 3000}, {660, 2500, 5100}};
    for (unsigned i = 0; i < frames; ++i)
        for (unsigned c = 0; c < channels; ++c) {
            double s = 0;
            // Three sines of 0.2 add up to at most 0.6, about 19660 after scaling, so the 16-bit
            // cast cannot overflow. Channels past the second reuse the two chords in turn.
            for (double f : freqs[c % 2]) s += 0.2 * std::sin(2 * M_PI * f * i / rate);
            v[size_t(i) * channels + c] = int16_t(std::lround(s * 32767));
        }
    return v;
}

// `calls` includes the flushing calls. `failures` is 0 or 1, because encode() stops at the first
// negative result.
struct Encoded {
    std::vector<uint8_t> bytes;
    int calls = 0;
    int failures = 0;
};

// Feeds `pcm` through the API in blocks of inputSamples, then drains.
Encoded encode(faacEncHandle h, unsigned long inputSamples, unsigned long maxOut, const std::vector<int16_t>& pcm) {
    Encoded out;
    std::vector<unsigned char> buf(maxOut);
    size_t pos = 0;
    for (;;) {
        // The last block may be short, and after it n is 0, which asks the encoder to flush. 88200
        // values in blocks of 2048 make 43 full blocks and one of 136. As n is capped by what
        // remains, `pos` cannot pass the end and the subtraction cannot wrap.
        unsigned n = unsigned(std::min<size_t>(inputSamples, pcm.size() - pos));
        int k = faacEncEncode(h, pcm.data() + pos, n, buf.data(), unsigned(buf.size()));
        ++out.calls;
        if (k < 0) {
            ++out.failures;
            break;
        }
        out.bytes.insert(out.bytes.end(), buf.begin(), buf.begin() + k);
        pos += n;
        // Zero bytes alone do not mean the end, since the encoder may hold a block back while
        // input is still coming. Only an empty result to an empty input shows that it is drained.
        if (n == 0 && k == 0) break;
    }
    return out;
}

std::vector<float> toFloat(const std::vector<int16_t>& v) {
    std::vector<float> f(v.size());
    // Dividing by 32768 gives the -1..1 scale of the decoded samples; on different scales the SNR
    // would measure the gain instead of the coding noise.
    for (size_t i = 0; i < v.size(); ++i) f[i] = v[i] / 32768.0f;
    return f;
}

}  // namespace

TEST(FaacApi, OpenReportsBlockSizesAndRefusesUnsupportedFormats) {
    unsigned long in = 0, out = 0;
    faacEncHandle h = faacEncOpen(44100, 2, &in, &out);
    ASSERT_NE(h, nullptr);
    // The block size counts values, not sample frames: 1024 for each of the two channels.
    EXPECT_EQ(in, 2048u);
    EXPECT_GE(out, 2u * 768u + 7u);  // a full-size frame and its ADTS header
    faacEncClose(h);

    struct Bad {
        unsigned long rate;
        unsigned ch;
    };
    // Each pair is wrong in one value only. 44000 Hz lies close to 44100 but is not an AAC rate,
    // so it must be refused rather than rounded.
    for (Bad b : {Bad{44000, 2}, Bad{0, 2}, Bad{44100, 0}, Bad{44100, 7}, Bad{44100, 9}}) {
        EXPECT_EQ(faacEncOpen(b.rate, b.ch, &in, &out), nullptr) << b.rate << " Hz " << b.ch << " ch";
    }

    char* id = nullptr;
    char* copyright = nullptr;
    EXPECT_EQ(faacEncGetVersion(&id, &copyright), FAAC_CFG_VERSION);
    ASSERT_NE(id, nullptr);
    EXPECT_NE(std::string(id), "");
}

TEST(FaacApi, ConfigurationRules) {
    unsigned long in = 0, out = 0;
    faacEncHandle h = faacEncOpen(48000, 2, &in, &out);
    ASSERT_NE(h, nullptr);
    faacEncConfigurationPtr cfg = faacEncGetCurrentConfiguration(h);
    ASSERT_NE(cfg, nullptr);
    EXPECT_EQ(cfg->version, FAAC_CFG_VERSION);
    EXPECT_EQ(cfg->outputFormat, 1u);

    struct Case {
        const char* what;
        void (*change)(faacEncConfiguration&);
        int accepted;
    };
    // The rows run on one handle, so an accepted change is the starting point of the next row. The
    // refused rows after "MPEG-2 LC" thus have to leave that setting in place. A bandwidth of
    // 30000 is above the 24000 Hz limit of a 48000 Hz signal and is still accepted; the value kept
    // is not checked here.
    const Case cases[] = {
        {"MPEG-2 Main", [](faacEncConfiguration& c) { c.mpegVersion = MPEG2; c.aacObjectType = MAIN; }, 1},
        {"MPEG-2 LC", [](faacEncConfiguration& c) { c.mpegVersion = MPEG2; c.aacObjectType = LOW; }, 1},
        {"LTP", [](faacEncConfiguration& c) { c.mpegVersion = MPEG4; c.aacObjectType = LTP; }, 0},
        {"SSR", [](faacEncConfiguration& c) { c.aacObjectType = SSR; }, 0},
        {"object type 0", [](faacEncConfiguration& c) { c.aacObjectType = 0; }, 0},
        {"MPEG version 2", [](faacEncConfiguration& c) { c.mpegVersion = 2; }, 0},
        {"packed 24-bit input", [](faacEncConfiguration& c) { c.inputFormat = FAAC_INPUT_24BIT; }, 0},
        {"no input format", [](faacEncConfiguration& c) { c.inputFormat = FAAC_INPUT_NULL; }, 0},
        {"output format 2", [](faacEncConfiguration& c) { c.outputFormat = 2; }, 0},
        {"bandwidth above Nyquist", [](faacEncConfiguration& c) { c.bandWidth = 30000; }, 1},
        {"quality 5000", [](faacEncConfiguration& c) { c.bitRate = 0; c.quantqual = 5000; }, 1},
    };
    for (const auto& c : cases) {
        // A copy, so that the comparison after the call holds even if the returned pointer shows
        // the encoder's live settings.
        faacEncConfiguration before = *faacEncGetCurrentConfiguration(h);
        faacEncConfiguration changed = before;
        c.change(changed);
        EXPECT_EQ(faacEncSetConfiguration(h, &changed), c.accepted) << c.what;
        faacEncConfiguration now = *faacEncGetCurrentConfiguration(h);
        if (c.accepted) {
            EXPECT_EQ(now.mpegVersion, changed.mpegVersion) << c.what;
            EXPECT_EQ(now.aacObjectType, changed.aacObjectType) << c.what;
            EXPECT_STREQ(faacEncGetLastError(h), "") << c.what;
        } else {
            EXPECT_EQ(now.mpegVersion, before.mpegVersion) << c.what << ": a refusal keeps the old configuration";
            EXPECT_EQ(now.aacObjectType, before.aacObjectType) << c.what;
            EXPECT_EQ(now.inputFormat, before.inputFormat) << c.what;
            EXPECT_STRNE(faacEncGetLastError(h), "") << c.what;
        }
    }

    // Settings only before the first encode.
    faacEncConfiguration c = *faacEncGetCurrentConfiguration(h);
    // The samples below are 16-bit, and this is the last moment at which the format can be chosen.
    c.inputFormat = FAAC_INPUT_16BIT;
    ASSERT_EQ(faacEncSetConfiguration(h, &c), 1);
    std::vector<int16_t> pcm = tones(48000, 2, 1024);
    std::vector<unsigned char> buf(out);
    EXPECT_GE(faacEncEncode(h, pcm.data(), unsigned(pcm.size()), buf.data(), unsigned(buf.size())), 0);
    // MAIN was accepted in the first row of the table, so a refusal now can be put down to the
    // encode that came before.
    c.aacObjectType = MAIN;
    EXPECT_EQ(faacEncSetConfiguration(h, &c), 0);
    // LOW comes from the "MPEG-2 LC" row; no later accepted row touches the object type.
    EXPECT_EQ(faacEncGetCurrentConfiguration(h)->aacObjectType, LOW);
    faacEncClose(h);
}

TEST(FaacApi, NegativeResultsAreFatal) {
    unsigned long in = 0, out = 0;
    struct Case {
        const char* what;
        unsigned samples;  // values handed in
        unsigned bufferSize;
    };
    // The block holds 2048 values, so 2050 is two too many. With two channels, 1023 values end in
    // the middle of a sample frame. Eight bytes hold little more than an ADTS header.
    const Case cases[] = {
        {"more values than the block", 2 * 1024 + 2, 4096},
        {"half a sample frame", 1023, 4096},
        {"output buffer too small", 2048, 8},
    };
    std::vector<int16_t> pcm = tones(44100, 2, 8192);
    for (const auto& c : cases) {
        faacEncHandle h = faacEncOpen(44100, 2, &in, &out);
        ASSERT_NE(h, nullptr);
        faacEncConfiguration cfg = *faacEncGetCurrentConfiguration(h);
        cfg.inputFormat = FAAC_INPUT_16BIT;
        ASSERT_EQ(faacEncSetConfiguration(h, &cfg), 1);
        std::vector<unsigned char> buf(c.bufferSize);
        int k = 0;
        size_t pos = 0;
        // The error may take a few calls to show, as a buffer that is too small matters only once
        // there is a frame to write. Six calls of at most 2050 values read 12300 of the 16384 in
        // `pcm`.
        for (int call = 0; call < 6 && k >= 0; ++call, pos += c.samples)
            k = faacEncEncode(h, pcm.data() + pos, c.samples, buf.data(), c.bufferSize);
        EXPECT_LT(k, 0) << c.what;
        EXPECT_STRNE(faacEncGetLastError(h), "") << c.what;
        // Once failed, every call fails, flushing included.
        EXPECT_LT(faacEncEncode(h, pcm.data(), 2, buf.data(), c.bufferSize), 0) << c.what;
        EXPECT_LT(faacEncEncode(h, nullptr, 0, buf.data(), c.bufferSize), 0) << c.what;
        faacEncClose(h);
    }
}

// Profiles, the ADTS ID bit and what FFmpeg's decoder makes of the stream.
TEST(FaacApi, AdtsStreamsDecodeWithTheConfiguredProfile) {
    pl::test::ScratchDir dir;
    struct Case {
        unsigned mpeg;
        unsigned object;
        int adtsProfile;
        int ffProfile;
    };
    // The ADTS profile field is the object type less one, so MAIN gives 0 and LOW gives 1,
    // whichever MPEG version is set. FFmpeg numbers its profiles the same way.
    const Case cases[] = {
        {MPEG2, MAIN, 0, 0 /*FF_PROFILE_AAC_MAIN*/},
        {MPEG2, LOW, 1, 1 /*FF_PROFILE_AAC_LOW*/},
        {MPEG4, LOW, 1, 1},
        {MPEG4, MAIN, 0, 0},
    };
    const unsigned rate = 44100;
    const unsigned frames = rate;  // one second, not a multiple of 1024
    std::vector<int16_t> pcm = tones(rate, 2, frames);
    for (const auto& c : cases) {
        SCOPED_TRACE("mpeg " + std::to_string(c.mpeg) + " object " + std::to_string(c.object));
        unsigned long in = 0, out = 0;
        faacEncHandle h = faacEncOpen(rate, 2, &in, &out);
        ASSERT_NE(h, nullptr);
        faacEncConfiguration cfg = *faacEncGetCurrentConfiguration(h);
        cfg.mpegVersion = c.mpeg;
        cfg.aacObjectType = c.object;
        cfg.inputFormat = FAAC_INPUT_16BIT;
        // The rate is per channel, so stereo comes to twice this.
        cfg.bitRate = 64000;
        ASSERT_EQ(faacEncSetConfiguration(h, &cfg), 1);
        Encoded e = encode(h, in, out, pcm);
        faacEncClose(h);
        ASSERT_EQ(e.failures, 0);

        auto scan = pl::test::scanAdts(e.bytes);
        ASSERT_TRUE(scan.ok);
        EXPECT_EQ(scan.mpegId, int(c.mpeg));
        EXPECT_EQ(scan.profile, c.adtsProfile);
        EXPECT_EQ(scan.rateIndex, 4);  // 44100
        EXPECT_EQ(scan.channelConfig, 2);
        // Every input frame comes out, plus the encoder's one frame of delay.
        EXPECT_EQ(scan.frames, int((frames + 1023) / 1024 + 1));
        // 128 kbit/s for the stream, within the encoder's rate control.
        double kbps = e.bytes.size() * 8.0 / 1000.0 / (double(frames) / rate);
        EXPECT_GT(kbps, 90);
        EXPECT_LT(kbps, 170);

        // The stream is a temporary that closes at the end of this statement, so the whole file is
        // on disk before FFmpeg opens it. Each case overwrites the last one's file.
        std::ofstream(dir / "a.aac", std::ios::binary)
            .write(reinterpret_cast<const char*>(e.bytes.data()), std::streamsize(e.bytes.size()));
        auto dec = pl::test::decodeWithFfmpeg(dir / "a.aac");
        ASSERT_TRUE(dec.ok) << dec.error;
        EXPECT_EQ(dec.codecName, "aac");
        EXPECT_EQ(dec.profile, c.ffProfile);
        EXPECT_EQ(dec.sampleRate, int(rate));
        EXPECT_EQ(dec.channels, 2);
        int lag = -1;
        // The search reaches past the expected delay, so a wrong delay shows up as a different
        // lag. The 45 frames decode to 46080 sample frames, enough for the 44100 of the reference
        // shifted by 1024.
        double snr = pl::test::alignedSnr(toFloat(pcm), dec.samples, 2, 4096, &lag);
        EXPECT_EQ(lag, 1024);
        // Main prediction costs this encoder some SNR; a misplaced or mis-scaled signal gives
        // below 3 dB.
        EXPECT_GT(snr, c.object == MAIN ? 12.0 : 15.0);
        std::printf("profile %u mpeg %u: %.1f dB, %.0f kbit/s\n", c.object, c.mpeg, snr, kbps);
    }
}

TEST(FaacApi, QualityModeFollowsQuantqualAndRawOutputHasNoHeaders) {
    std::vector<int16_t> pcm = tones(32000, 1, 32000);
    auto run = [&](unsigned long q, unsigned outputFormat) {
        unsigned long in = 0, out = 0;
        faacEncHandle h = faacEncOpen(32000, 1, &in, &out);
        faacEncConfiguration cfg = *faacEncGetCurrentConfiguration(h);
        cfg.inputFormat = FAAC_INPUT_16BIT;
        // With no bit rate set, `quantqual` decides the size of the stream.
        cfg.bitRate = 0;
        cfg.quantqual = q;
        cfg.outputFormat = outputFormat;
        EXPECT_EQ(faacEncSetConfiguration(h, &cfg), 1);
        Encoded e = encode(h, in, out, pcm);
        faacEncClose(h);
        EXPECT_EQ(e.failures, 0);
        return e;
    };
    Encoded low = run(50, 1), high = run(250, 1), raw = run(250, 0);
    EXPECT_TRUE(pl::test::scanAdts(low.bytes).ok);
    // At least half as large again, so that a quality setting with hardly any effect does not
    // pass.
    EXPECT_GT(high.bytes.size(), low.bytes.size() * 3 / 2);
    EXPECT_FALSE(pl::test::scanAdts(raw.bytes).ok);
    // Both runs use quality 250, so the headers must be the only difference: 7 bytes a frame, or
    // 231 bytes for 33 frames.
    EXPECT_EQ(raw.bytes.size() + 7u * unsigned(pl::test::scanAdts(high.bytes).frames), high.bytes.size());
}

TEST(FaacApi, InputFormatsAgree) {
    // The same tones as 16-bit, 24-in-32-bit and float input encode to the same stream.
    std::vector<int16_t> pcm = tones(44100, 2, 8000);
    std::vector<int32_t> pcm32(pcm.size());
    std::vector<float> pcmf(pcm.size());
    for (size_t i = 0; i < pcm.size(); ++i) {
        // Moves the 16-bit range up to 24 bits inside a 32-bit integer: 32767 becomes 8388352.
        pcm32[i] = int32_t(pcm[i]) * 256;
        // Float input keeps the 16-bit scale; it is not brought down to -1..1.
        pcmf[i] = float(pcm[i]);
    }
    auto run = [&](unsigned format, const void* data) {
        unsigned long in = 0, out = 0;
        faacEncHandle h = faacEncOpen(44100, 2, &in, &out);
        faacEncConfiguration cfg = *faacEncGetCurrentConfiguration(h);
        cfg.inputFormat = format;
        EXPECT_EQ(faacEncSetConfiguration(h, &cfg), 1);
        std::vector<unsigned char> buf(out), all;
        // `pos` counts values and the pointer counts bytes. Value 2048 is at byte 4096 in 16-bit
        // input and at byte 8192 in the other two.
        const size_t width = format == FAAC_INPUT_16BIT ? 2 : 4;
        for (size_t pos = 0;;) {
            unsigned n = unsigned(std::min<size_t>(in, pcm.size() - pos));
            int k = faacEncEncode(h, static_cast<const uint8_t*>(data) + pos * width, n, buf.data(), unsigned(buf.size()));
            EXPECT_GE(k, 0);
            // Leaves before the insert, which would get a reversed range from a negative k.
            if (k < 0) break;
            all.insert(all.end(), buf.begin(), buf.begin() + k);
            pos += n;
            if (n == 0 && k == 0) break;
        }
        faacEncClose(h);
        return all;
    };
    auto a = run(FAAC_INPUT_16BIT, pcm.data());
    // Without this, three empty streams would also count as equal.
    EXPECT_FALSE(a.empty());
    EXPECT_EQ(a, run(FAAC_INPUT_32BIT, pcm32.data()));
    EXPECT_EQ(a, run(FAAC_INPUT_FLOAT, pcmf.data()));
}

// Float samples a decoder never gives are handled promptly: far beyond full scale they encode
// (the encoder's quantiser search ran for minutes on samples a million times full scale), and
// infinite or NaN samples fail the encode with their own reason.
TEST(FaacApi, FloatSamplesFarOutOfRangeEncodeAndNonNumbersFail) {
    // Full scale for float input is 32768, so 3.3e10 is about a million times that.
    const struct {
        const char* what;
        float value;
        bool encodes;
    } cases[] = {
        {"a million times full scale", 3.3e10f, true},
        {"infinite", std::numeric_limits<float>::infinity(), false},
        {"NaN", std::numeric_limits<float>::quiet_NaN(), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        unsigned long in = 0, out = 0;
        faacEncHandle h = faacEncOpen(96000, 1, &in, &out);
        ASSERT_NE(h, nullptr);
        faacEncConfiguration cfg = *faacEncGetCurrentConfiguration(h);
        cfg.inputFormat = FAAC_INPUT_FLOAT;
        cfg.aacObjectType = MAIN;
        cfg.mpegVersion = MPEG2;
        cfg.bitRate = 142000;
        cfg.useTns = 1;
        ASSERT_EQ(faacEncSetConfiguration(h, &cfg), 1);
        std::vector<float> samples(in);
        std::vector<unsigned char> buf(out);
        size_t bytes = 0;
        int k = 0;
        // Several frames, because the first calls may return no bytes while the encoder fills up.
        // The loop stops at the first failure, so k afterwards belongs to the last call made.
        for (int frame = 0; frame < 12 && k >= 0; ++frame) {
            // Random levels up to the value, signs mixed, as the fuzzer's input had them.
            std::mt19937 rng{unsigned(frame)};
            // The generator is seeded with the frame number, so the frames differ from one another
            // but each run feeds the same samples.
            std::uniform_real_distribution<float> level(-1.0f, 1.0f);
            // Infinity and NaN go in unscaled, as infinity times a level of 0 would turn into NaN
            // and blur the two cases.
            for (float& s : samples) s = std::isfinite(c.value) ? c.value * level(rng) : c.value;
            k = faacEncEncode(h, samples.data(), unsigned(in), buf.data(), unsigned(buf.size()));
            if (k > 0) bytes += size_t(k);
        }
        if (c.encodes) {
            // As a negative result ends the loop, this covers all twelve calls.
            EXPECT_GE(k, 0) << faacEncGetLastError(h);
            EXPECT_GT(bytes, 0u);
        } else {
            EXPECT_LT(k, 0);
            // The exact text matters: another error, such as a buffer that is too small, would
            // also make k negative.
            EXPECT_STREQ(faacEncGetLastError(h), "the input holds a sample that is not a finite number");
        }
        faacEncClose(h);
    }
}
