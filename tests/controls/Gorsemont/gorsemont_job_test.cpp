#include "controls/Gorsemont/gorsemont_job.h"

#include "aac_probe.h"
#include "platform/wav/wav_header.h"
#include "test_support.h"

#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>
#include <memory>
#include <gtest/gtest.h>
#include <vector>

namespace gm = pl::gorsemont;

namespace {

// Tones in [-0.6, 0.6], a different chord per channel.
std::vector<float> tones(unsigned rate, unsigned channels, unsigned frames) {
    std::vector<float> v(size_t(frames) * channels);
    const double freqs[2][3] = {{440, 1234, 3000}, {660, 2500, 5100}};
    for (unsigned i = 0; i < frames; ++i)
        for (unsigned c = 0; c < channels; ++c) {
            double s = 0;
            for (double f : freqs[c % 2]) s += 0.2 * std::sin(2 * M_PI * f * i / rate);
            v[size_t(i) * channels + c] = float(s);
        }
    return v;
}

// Writes `signal` as a WAV file of the given layout (formatTag 3 for float) and returns the
// signal as it was stored (quantised), for comparison with what comes back.
std::vector<float> writeWav(const std::filesystem::path& p, unsigned rate, unsigned channels, unsigned bits,
                            bool isFloat, const std::vector<float>& signal) {
    std::vector<uint8_t> data;
    std::vector<float> stored;
    for (float x : signal) {
        if (isFloat) {
            uint8_t b[4];
            std::memcpy(b, &x, 4);
            data.insert(data.end(), b, b + 4);
            stored.push_back(x);
            continue;
        }
        const double scale = double(1u << (bits - 1));
        int64_t v = std::llround(x * scale);
        stored.push_back(float(v / scale));
        if (bits == 8) {
            data.push_back(uint8_t(v + 128));
        } else {
            for (unsigned i = 0; i < bits / 8; ++i) data.push_back(uint8_t(uint64_t(v) >> (8 * i)));
        }
    }
    auto h = pl::wav::makeHeader({uint16_t(channels), rate, uint16_t(bits)}, data.size());
    if (isFloat) h[20] = 3;
    std::ofstream out(p, std::ios::binary);
    out.write(reinterpret_cast<const char*>(h.data()), std::streamsize(h.size()));
    out.write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
    return stored;
}

struct Event {
    int32_t read, total;
};

// One job, as one control instance owns it.
class GorsemontJob : public ::testing::Test {
protected:
    // The values the converter windows hand over: FaacInit always with 44100 Hz stereo.
    void hostSetUp(const std::filesystem::path& src, const std::filesystem::path& dst, bool main, bool mpeg2,
                   int32_t bitrate, int32_t quality = 0) {
        job.setSourceFile(src.string());
        job.setDestFile(dst.string());
        ASSERT_GT(job.faacInit(44100, 2), 0);
        EXPECT_EQ(job.faacConfig(false, false, 0, mpeg2 ? 1 : 0, main ? 0 : 1, 16000, bitrate, false, quality), 1);
    }

    gm::EncodeJob job;
};

}  // namespace

// WAV sources of several layouts come out as ADTS streams at the source's own rate and channel
// count, with the chosen profile and MPEG ID, and decode back close to the source.
TEST_F(GorsemontJob, EncodesTheDataChunkAtItsRealFormat) {
    pl::test::ScratchDir dir;
    struct Case {
        unsigned rate, channels, bits;
        bool isFloat, main, mpeg2;
        int rateIndex;
    };
    const Case cases[] = {
        {44100, 2, 16, false, true, true, 4},    // the converter's defaults: Main, MPEG-2
        {48000, 1, 16, false, false, false, 3},  // mono 48 kHz, LC, MPEG-4
        {32000, 2, 24, false, false, true, 5},
        {22050, 1, 8, false, true, false, 7},
        {44100, 2, 32, true, false, false, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.rate) + " Hz " + std::to_string(c.channels) + " ch " + std::to_string(c.bits) +
                     (c.isFloat ? " float" : " int"));
        const unsigned frames = c.rate * 3 / 2;
        auto stored = writeWav(dir / "in.wav", c.rate, c.channels, c.bits, c.isFloat, tones(c.rate, c.channels, frames));
        hostSetUp(dir / "in.wav", dir / "out.aac", c.main, c.mpeg2, 128);
        std::vector<Event> events;
        job.convert([&](int32_t r, int32_t t) { events.push_back({r, t}); });
        EXPECT_FALSE(job.encoderOpen());

        const int32_t dataBytes = int32_t(frames * c.channels * (c.bits / 8));
        ASSERT_FALSE(events.empty());
        const int32_t block = int32_t(1024 * c.channels * (c.bits / 8));
        EXPECT_EQ(events.front().read, block);
        for (const auto& e : events) EXPECT_EQ(e.total, dataBytes);
        EXPECT_EQ(events.back().read, dataBytes);

        auto bytes = pl::test::readBytes(dir / "out.aac");
        auto scan = pl::test::scanAdts(bytes);
        ASSERT_TRUE(scan.ok);
        EXPECT_EQ(scan.mpegId, c.mpeg2 ? 1 : 0);
        EXPECT_EQ(scan.profile, c.main ? 0 : 1);
        EXPECT_EQ(scan.rateIndex, c.rateIndex);
        EXPECT_EQ(scan.channelConfig, int(c.channels));
        // The bitrate is for the whole stream, whatever the channel count (a 22 kHz mono
        // stream cannot carry quite that much).
        const double kbps = bytes.size() * 8.0 / 1000.0 / 1.5;
        EXPECT_GT(kbps, c.rate < 32000 ? 70 : 90);
        EXPECT_LT(kbps, 170);

        auto dec = pl::test::decodeWithFfmpeg(dir / "out.aac");
        ASSERT_TRUE(dec.ok) << dec.error;
        EXPECT_EQ(dec.sampleRate, int(c.rate));
        EXPECT_EQ(dec.channels, int(c.channels));
        int lag = -1;
        const double snr = pl::test::alignedSnr(stored, dec.samples, int(c.channels), 4096, &lag);
        // Exactly the encoder's own delay: no header bytes were taken for samples.
        EXPECT_EQ(lag, 1024);
        EXPECT_GT(snr, c.main ? 12.0 : 15.0);
    }
}

TEST_F(GorsemontJob, CancelFromTheFirstEventClosesTheEncoder) {
    pl::test::ScratchDir dir;
    writeWav(dir / "in.wav", 44100, 2, 16, false, tones(44100, 2, 44100));
    hostSetUp(dir / "in.wav", dir / "out.aac", false, false, 128);
    job.cancelConvert();  // before the job: no effect on it
    int events = 0;
    job.convert([&](int32_t, int32_t) {
        if (++events == 1) job.cancelConvert();
    });
    EXPECT_EQ(events, 1);
    EXPECT_FALSE(job.encoderOpen());
    // The first call only fills the encoder's delay: an empty, still valid stream.
    EXPECT_TRUE(std::filesystem::exists(dir / "out.aac"));
    EXPECT_EQ(std::filesystem::file_size(dir / "out.aac"), 0u);

    // Without a new FaacInit the next convert does nothing.
    std::filesystem::remove(dir / "out.aac");
    job.convert([&](int32_t, int32_t) { ++events; });
    EXPECT_EQ(events, 1);
    EXPECT_FALSE(std::filesystem::exists(dir / "out.aac"));
}

TEST_F(GorsemontJob, RefusedSourcesCreateNoOutput) {
    pl::test::ScratchDir dir;
    writeWav(dir / "odd-rate.wav", 37800, 2, 16, false, tones(37800, 2, 4000));
    writeWav(dir / "12bit.wav", 44100, 2, 16, false, tones(44100, 2, 4000));
    {
        std::fstream f(dir / "12bit.wav", std::ios::binary | std::ios::in | std::ios::out);
        f.seekp(34);
        f.put(12);
    }
    {
        std::ofstream(dir / "broken.wav", std::ios::binary) << "RIFF\x10\0\0\0WAVEjunk";
    }
    for (const char* name : {"missing.wav", "odd-rate.wav", "12bit.wav", "broken.wav"}) {
        SCOPED_TRACE(name);
        hostSetUp(dir / name, dir / "out.aac", false, false, 128);
        int events = 0;
        job.convert([&](int32_t, int32_t) { ++events; });
        EXPECT_EQ(events, 0);
        EXPECT_FALSE(std::filesystem::exists(dir / "out.aac"));
        EXPECT_FALSE(job.encoderOpen());
    }
    // A destination naming the source itself: the source stays whole.
    writeWav(dir / "self.wav", 44100, 2, 16, false, tones(44100, 2, 4000));
    const auto before = pl::test::readBytes(dir / "self.wav");
    hostSetUp(dir / "self.wav", dir / "." / "self.wav", false, false, 128);
    job.convert(nullptr);
    EXPECT_EQ(pl::test::readBytes(dir / "self.wav"), before);
    EXPECT_FALSE(job.encoderOpen());

    // An output that cannot be created: the source is untouched and nothing fires.
    writeWav(dir / "in.wav", 44100, 2, 16, false, tones(44100, 2, 4000));
    hostSetUp(dir / "in.wav", dir / "no-such-folder" / "out.aac", false, false, 128);
    int events = 0;
    job.convert([&](int32_t, int32_t) { ++events; });
    EXPECT_EQ(events, 0);
    EXPECT_FALSE(job.encoderOpen());
}

TEST_F(GorsemontJob, RawSourceUsesTheInitFormatAndQualityMode) {
    // A file that is not a WAV file is taken as raw 16-bit PCM at the FaacInit format.
    pl::test::ScratchDir dir;
    auto signal = tones(44100, 2, 44100);
    std::vector<int16_t> pcm(signal.size());
    std::vector<float> stored(signal.size());
    for (size_t i = 0; i < signal.size(); ++i) {
        pcm[i] = int16_t(std::lround(signal[i] * 32768));
        stored[i] = pcm[i] / 32768.0f;
    }
    std::ofstream(dir / "in.pcm", std::ios::binary)
        .write(reinterpret_cast<const char*>(pcm.data()), std::streamsize(pcm.size() * 2));
    size_t sizes[2] = {};
    int i = 0;
    for (int32_t quality : {50, 250}) {
        hostSetUp(dir / "in.pcm", dir / "out.aac", false, false, 0, quality);
        job.convert(nullptr);
        auto dec = pl::test::decodeWithFfmpeg(dir / "out.aac");
        ASSERT_TRUE(dec.ok) << dec.error;
        EXPECT_EQ(dec.channels, 2);
        int lag = -1;
        EXPECT_GT(pl::test::alignedSnr(stored, dec.samples, 2, 4096, &lag), 10.0);
        EXPECT_EQ(lag, 1024);
        sizes[i++] = std::filesystem::file_size(dir / "out.aac");
    }
    EXPECT_GT(sizes[1], sizes[0] * 3 / 2);
}

TEST_F(GorsemontJob, EncoderFailureEndsTheJobAndRemovesTheOutput) {
    // Float samples the encoder cannot take (not finite) part way through the source.
    pl::test::ScratchDir dir;
    auto signal = tones(44100, 2, 44100);
    for (size_t i = 40000; i < 40100; ++i) signal[i] = std::numeric_limits<float>::infinity();
    writeWav(dir / "in.wav", 44100, 2, 32, true, signal);
    hostSetUp(dir / "in.wav", dir / "out.aac", false, false, 128);
    std::vector<Event> events;
    job.convert([&](int32_t r, int32_t t) { events.push_back({r, t}); });
    ASSERT_FALSE(events.empty());
    EXPECT_LT(events.back().read, events.back().total) << "the job stopped at the failure";
    EXPECT_FALSE(std::filesystem::exists(dir / "out.aac"));
    EXPECT_FALSE(job.encoderOpen());
}

// A control released between FaacInit and Convert takes its open encoder with it (the sanitizer
// run's leak check sees one left behind).
TEST_F(GorsemontJob, AJobReleasedWithItsEncoderOpenClosesIt) {
    auto left = std::make_unique<gm::EncodeJob>();
    ASSERT_GT(left->faacInit(48000, 1), 0);
    EXPECT_TRUE(left->encoderOpen());
    left.reset();
}
