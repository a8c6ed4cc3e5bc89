#include "controls/Lindquar/lindquar.h"

#include "controls/Ostrafen/encoder.h"
#include "controls/Ostrafen/simple_analyser.h"
#include "ostrafen_test_util.h"
#include "platform/wav/wav_header.h"
#include "test_support.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <vector>

namespace fs = std::filesystem;
using namespace pl::com;
using pl::lindquar::ILindquar;

namespace {

std::vector<uint8_t> readBytes(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

uint64_t fnv1a(const uint8_t* p, size_t n) {
    uint64_t h = 0xcbf29ce484222325ull;
    for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 0x100000001b3ull;
    return h;
}

fs::path fixture() { return pl::test::dataDir() / "musepack" / "click.mpc"; }

// click.mpc with another frame count in its SV7 header: the stream then announces more samples
// than its frames deliver.
fs::path withFrameCount(const fs::path& dir, uint32_t frames) {
    auto bytes = readBytes(fixture());
    for (int i = 0; i < 4; ++i) bytes[4 + i] = uint8_t(frames >> (8 * i));
    fs::path p = dir / ("frames-" + std::to_string(frames) + ".mpc");
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return p;
}

// The checks every output must pass: a canonical 16-bit header whose sizes match the file.
pl::wav::DataInfo checkWav(const fs::path& p, uint16_t channels, uint32_t rate) {
    auto info = pl::wav::readInfo(p.string());
    EXPECT_TRUE(info);
    if (!info) return {};
    EXPECT_EQ(info->format, (pl::wav::PcmFormat{channels, rate, 16}));
    EXPECT_EQ(info->dataOffset, 44u);
    EXPECT_EQ(info->declaredBytes, info->dataBytes);
    EXPECT_EQ(fs::file_size(p), 44u + info->dataBytes);
    auto bytes = readBytes(p);
    uint32_t riff;
    std::memcpy(&riff, &bytes[4], 4);
    EXPECT_EQ(riff, info->dataBytes + 36);
    return *info;
}

class LindquarControl : public ::testing::Test {
protected:
    void SetUp() override {
        setRegistryPath(scratch_ / "registry");
        ASSERT_EQ(registerLibrary(pl::test::buildDir() / "lib" / "libLindquar.so"), kOk);
        std::string error;
        control_ = create<ILindquar>(pl::lindquar::kProgId, nullptr, &error);
        ASSERT_TRUE(control_) << error;
        sink_ = EventSink::create();
        sink_->on(pl::lindquar::kEventProgression, [this](std::span<Variant> a) {
            events_.emplace_back(a[0].toInt(), a[1].toInt());
            if (onEvent_) onEvent_();
        });
        connection_ = Connection(control_, pl::lindquar::kEventsIid, sink_);
        ASSERT_TRUE(connection_.connected());
    }
    void TearDown() override {
        connection_.disconnect();
        control_.reset();
        setRegistryPath({});
    }
    int32_t decode(const fs::path& in, const fs::path& out) {
        std::vector<Variant> args{Variant(in.string()), Variant(out.string())};
        Variant result;
        EXPECT_EQ(control_->invoke(pl::lindquar::kDispDecodeFile, InvokeKind::Method, args, &result), kOk);
        return result.toInt();
    }

    pl::test::ScratchDir scratch_;
    Ref<ILindquar> control_;
    Ref<EventSink> sink_;
    Connection connection_;
    std::vector<std::pair<int32_t, int32_t>> events_;
    std::function<void()> onEvent_;
};

}  // namespace

TEST_F(LindquarControl, DecodesTheFixtureToAKnownWav) {
    const fs::path out = scratch_ / "clïck.wav";
    EXPECT_EQ(decode(fixture(), out), 1);
    auto info = checkWav(out, 2, 44100);
    EXPECT_EQ(info.dataBytes, 2717u * 4);
    auto bytes = readBytes(out);
    // FNV-1a of the samples, pinned when this decoder was first checked against the stream's
    // announced length and level (peak about 0.2 of full scale).
    EXPECT_EQ(fnv1a(bytes.data() + 44, bytes.size() - 44), 0x64f60f29da63557dull);
    int16_t peak = 0;
    for (size_t i = 44; i + 1 < bytes.size(); i += 2) peak = std::max<int16_t>(peak, int16_t(bytes[i] | bytes[i + 1] << 8));
    EXPECT_GT(peak, 6000);
    EXPECT_LT(peak, 7500);
    ASSERT_EQ(events_.size(), 3u);  // one per frame
    for (auto [total, done] : events_) EXPECT_EQ(total, 2717);
    EXPECT_EQ(events_.back().second, 2717);

    EXPECT_EQ(control_->getDuration(fixture().string()), 0);
}

TEST_F(LindquarControl, CancelFromTheFirstEventKeepsAFrameWithMatchingHeader) {
    const fs::path out = scratch_ / "out.wav";
    control_->cancel();  // before the job: no effect on it
    onEvent_ = [this] { control_->cancel(); };
    EXPECT_EQ(decode(fixture(), out), 1);
    ASSERT_EQ(events_.size(), 1u);
    auto info = checkWav(out, 2, 44100);
    EXPECT_EQ(info.dataBytes, uint64_t(events_[0].second) * 4);
    EXPECT_GT(events_[0].second, 0);
}

// Each instance keeps its own job: a second control decoding from inside the first one's event,
// and cancelled there, stops only its own decode; the first one decodes to the end.
TEST_F(LindquarControl, TwoInstancesDecodeAtOnceAndCancelOnlyTheirOwn) {
    std::string error;
    Ref<ILindquar> other = create<ILindquar>(pl::lindquar::kProgId, nullptr, &error);
    ASSERT_TRUE(other) << error;
    std::vector<std::pair<int32_t, int32_t>> otherEvents;
    Ref<EventSink> otherSink = EventSink::create();
    otherSink->on(pl::lindquar::kEventProgression, [&](std::span<Variant> a) {
        otherEvents.emplace_back(a[0].toInt(), a[1].toInt());
        other->cancel();
    });
    Connection otherConnection(other, pl::lindquar::kEventsIid, otherSink);
    ASSERT_TRUE(otherConnection.connected());
    const fs::path first = scratch_ / "first.wav";
    const fs::path second = scratch_ / "second.wav";
    onEvent_ = [&] {
        if (events_.size() == 1) {
            EXPECT_EQ(other->decodeFile(fixture().string(), second.string()), 1);
        }
    };
    EXPECT_EQ(decode(fixture(), first), 1);
    EXPECT_EQ(checkWav(first, 2, 44100).dataBytes, 2717u * 4);
    ASSERT_EQ(events_.size(), 3u);
    ASSERT_EQ(otherEvents.size(), 1u);
    EXPECT_EQ(checkWav(second, 2, 44100).dataBytes, uint64_t(otherEvents[0].second) * 4);
    EXPECT_LT(otherEvents[0].second, 2717);
    otherConnection.disconnect();
}

TEST_F(LindquarControl, ShortStreamsAndDurations) {
    // A stream announcing 441,629 samples that delivers far fewer: the header tells what came.
    const fs::path longer = withFrameCount(scratch_.path(), 384);
    const fs::path out = scratch_ / "out.wav";
    EXPECT_EQ(decode(longer, out), 1);
    auto info = checkWav(out, 2, 44100);
    ASSERT_FALSE(events_.empty());
    EXPECT_EQ(events_.back().first, 441629);
    EXPECT_LT(events_.back().second, events_.back().first);
    EXPECT_EQ(info.dataBytes, uint64_t(events_.back().second) * 4);

    // Whole seconds, truncated: 441,629 and 440,477 samples at 44.1 kHz.
    EXPECT_EQ(control_->getDuration(longer.string()), 10);
    EXPECT_EQ(control_->getDuration(withFrameCount(scratch_.path(), 383).string()), 9);
    Variant d;
    std::vector<Variant> args{Variant(longer.string())};
    ASSERT_EQ(control_->invoke(pl::lindquar::kDispGetDuration, InvokeKind::Method, args, &d), kOk);
    EXPECT_EQ(d.toInt(), 10);

    // Cut inside the first frame: no frame at all, an empty but correct WAV file.
    auto bytes = readBytes(fixture());
    std::ofstream(scratch_ / "cut.mpc", std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), 800);
    events_.clear();
    EXPECT_EQ(decode(scratch_ / "cut.mpc", out), 1);
    EXPECT_EQ(checkWav(out, 2, 44100).dataBytes, 0u);
    EXPECT_TRUE(events_.empty());
    EXPECT_EQ(control_->getDuration((scratch_ / "missing.mpc").string()), 0);
    EXPECT_EQ(control_->getDuration((scratch_ / "not.mpc").string()), 0);
}

TEST_F(LindquarControl, FailuresCreateNoOutput) {
    std::ofstream(scratch_ / "not.mpc", std::ios::binary) << "RIFF....WAVEfmt this is not musepack at all";
    struct Case {
        const char* what;
        fs::path in, out;
    };
    const Case cases[] = {
        {"missing input", scratch_ / "missing.mpc", scratch_ / "a.wav"},
        {"not Musepack", scratch_ / "not.mpc", scratch_ / "b.wav"},
        {"output folder missing", fixture(), scratch_ / "no-folder" / "c.wav"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(decode(c.in, c.out), 0) << c.what;
        EXPECT_FALSE(fs::exists(c.out)) << c.what;
    }
    // An output naming the input itself leaves the input whole.
    const auto original = readBytes(fixture());
    fs::copy_file(fixture(), scratch_ / "self.mpc");
    EXPECT_EQ(decode(scratch_ / "self.mpc", scratch_ / "." / "self.mpc"), 0);
    EXPECT_EQ(readBytes(scratch_ / "self.mpc"), original);
    EXPECT_TRUE(events_.empty());
    EXPECT_EQ(control_->getDuration((scratch_ / "missing.mpc").string()), 0);
    EXPECT_EQ(control_->getDuration((scratch_ / "not.mpc").string()), 0);
}

namespace {

// The 16-bit samples of a WAV file this control wrote.
std::vector<int16_t> wavPcm(const fs::path& p) {
    const auto bytes = readBytes(p);
    std::vector<int16_t> v(bytes.size() > 44 ? (bytes.size() - 44) / 2 : 0);
    std::memcpy(v.data(), bytes.data() + 44, v.size() * 2);
    return v;
}

}  // namespace

// A stretch of an SV8 stream from our encoder is damaged: what decodes before it is played as the
// whole file plays it, the stream goes on after it with the same samples as the whole file, nothing
// of the damage is heard, and what is said to be lost is exactly what the output misses.
TEST_F(LindquarControl, DamagedStreamsKeepWhatDecodesAroundTheDamage) {
    constexpr uint32_t kRate = 44100, kSamples = 10 * kRate;
    constexpr double kPacket = 64.0 * 1152 / kRate;  // our encoder's audio packet
    namespace ot = pl::ostrafen::test;
    const fs::path wav = scratch_ / "in.wav", whole = scratch_ / "whole.mpc";
    ot::writeWav(wav, {.rate = kRate, .channels = 2},
                 ot::interleave(ot::tones(kSamples, kRate, {{440.0, 6000.0}, {2500.0, 1500.0}}, 1, 200.0f),
                                ot::tones(kSamples, kRate, {{330.0, 6000.0}, {5000.0, 800.0}}, 2, 200.0f)));
    auto analyser = pl::ostrafen::makeSimpleAnalyser();
    std::atomic<uint8_t> cancel{0};
    pl::ostrafen::EncodeRequest rq{.inFile = wav.string(), .outFile = whole.string()};
    rq.analyser = analyser.get();
    rq.cancel = &cancel;
    ASSERT_TRUE(pl::ostrafen::wroteStream(pl::ostrafen::encode(rq).status));
    const auto bytes = readBytes(whole);
    ASSERT_EQ(decode(whole, scratch_ / "whole.wav"), 1);
    EXPECT_EQ(takeErrorInfo().lostSeconds, 0.0);
    const std::vector<int16_t> clean = wavPcm(scratch_ / "whole.wav");
    ASSERT_EQ(clean.size(), size_t(kSamples) * 2);

    // Where the audio packets start, walking the blocks: two key letters, then the size.
    std::vector<size_t> packets;
    for (size_t at = 4; at + 2 < bytes.size() && !(bytes[at] == 'S' && bytes[at + 1] == 'E');) {
        uint64_t size = 0;
        size_t i = at + 2;
        do size = size << 7 | (bytes[i] & 0x7f); while (bytes[i++] & 0x80);
        if (bytes[at] == 'A' && bytes[at + 1] == 'P') packets.push_back(at);
        at += size;
    }
    ASSERT_GE(packets.size(), 4u);

    struct Case {
        const char* name;
        double at, share;  // where in the file, and how much of it
        bool zeroed;       // else random bytes
        double maxLost;    // seconds
        int packetKey;     // else: the key of this audio packet (from 0) is zeroed
    };
    // A packet's key lost costs that packet, and what the decoder restarted after it takes to
    // settle (the first packet's own output is that much shorter).
    const double oneKey = kPacket + 481.0 / kRate + 1e-6;
    const Case cases[] = {
        {"zeroed", 0.35, 0.08, true, 0.08 * 10 + kPacket + 0.1, -1},
        {"garbage", 0.35, 0.05, false, 0.05 * 10 + kPacket + 0.1, -1},
        {"inside one packet", 0.6, 0.002, false, kPacket, -1},
        {"the third packet's key", 0, 0, true, oneKey, 2},
        {"the first packet's key", 0, 0, true, kPacket + 1e-6, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto damaged = bytes;
        const bool key = c.packetKey >= 0;
        const size_t from = key ? packets[size_t(c.packetKey)] : size_t(double(bytes.size()) * c.at);
        const size_t count = key ? 2 : size_t(double(bytes.size()) * c.share);
        uint32_t x = 2463534242u;
        for (size_t i = from; i < from + count; ++i) {
            x ^= x << 13, x ^= x >> 17, x ^= x << 5;
            damaged[i] = c.zeroed ? 0 : uint8_t(x);
        }
        const fs::path in = scratch_ / "damaged.mpc", out = scratch_ / "damaged.wav";
        std::ofstream(in, std::ios::binary).write(reinterpret_cast<const char*>(damaged.data()),
                                                  std::streamsize(damaged.size()));
        ASSERT_EQ(decode(in, out), 1);
        const ErrorInfo info = takeErrorInfo();
        checkWav(out, 2, kRate);
        const std::vector<int16_t> pcm = wavPcm(out);
        const size_t kept = pcm.size() / 2, lost = kSamples - kept;
        EXPECT_FALSE(info.lostEnd);
        EXPECT_NEAR(info.lostSeconds, double(lost) / kRate, 1e-6);
        EXPECT_GT(lost, 0u);
        EXPECT_LE(double(lost) / kRate, c.maxLost);
        // The stream's bytes run about evenly over its time; the decoder's delay comes first.
        const double damageAt = key ? std::max(0.0, (c.packetKey * 64 * 1152.0 - 481) / kRate) : c.at * 10;
        EXPECT_LE(info.lostFrom, damageAt + 0.1);
        EXPECT_GE(info.lostFrom, damageAt - 0.25) << "what decodes before the damage is kept";

        // Before the gap, the whole file's samples; after it, the whole file's samples moved
        // back by what was lost, once the restarted decoder has settled.
        const size_t gap = size_t(info.lostFrom * kRate + 0.5);
        ASSERT_LE(gap, kept);
        EXPECT_TRUE(std::equal(pcm.begin(), pcm.begin() + std::ptrdiff_t(gap) * 2, clean.begin()));
        size_t differ = 0;
        for (size_t i = gap + 1152; i < kept; ++i)
            for (size_t ch = 0; ch < 2; ++ch)
                differ += std::abs(pcm[2 * i + ch] - clean[2 * (i + lost) + ch]) > 1;
        EXPECT_EQ(differ, 0u);
        // Nor is the settling louder than the music around it.
        int16_t loudest = 0, settling = 0;
        for (int16_t v : clean) loudest = std::max<int16_t>(loudest, int16_t(std::abs(v)));
        for (size_t i = 2 * gap; i < std::min(kept, gap + 1152) * 2; ++i)
            settling = std::max<int16_t>(settling, int16_t(std::abs(pcm[i])));
        EXPECT_LE(settling, loudest);
    }
}
