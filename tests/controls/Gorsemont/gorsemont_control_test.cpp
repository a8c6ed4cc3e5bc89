#include "controls/Gorsemont/gorsemont.h"

#include "aac_probe.h"
#include "platform/wav/wav_header.h"
#include "test_support.h"

#include <cmath>
#include <fstream>
#include <gtest/gtest.h>
#include <vector>

namespace fs = std::filesystem;
using namespace pl::com;
using pl::gorsemont::IGorsemont;

namespace {

void writeTonesWav(const fs::path& p, unsigned rate, unsigned channels, unsigned frames) {
    std::vector<int16_t> pcm(size_t(frames) * channels);
    for (unsigned i = 0; i < frames; ++i)
        for (unsigned c = 0; c < channels; ++c)
            pcm[size_t(i) * channels + c] = int16_t(8000 * std::sin(2 * M_PI * (440.0 + 220 * c) * i / rate));
    auto h = pl::wav::makeHeader({uint16_t(channels), rate, 16}, pcm.size() * 2);
    std::ofstream out(p, std::ios::binary);
    out.write(reinterpret_cast<const char*>(h.data()), std::streamsize(h.size()));
    out.write(reinterpret_cast<const char*>(pcm.data()), std::streamsize(pcm.size() * 2));
}

// The control registered in a scratch registry and created by its ProgID, as the converter
// does it.
class GorsemontControl : public ::testing::Test {
protected:
    void SetUp() override {
        setRegistryPath(scratch_ / "registry");
        ASSERT_EQ(registerLibrary(pl::test::buildDir() / "lib" / "libGorsemont.so"), kOk);
        HRESULT hr = kFail;
        std::string error;
        control_ = create<IGorsemont>(pl::gorsemont::kProgId, &hr, &error);
        ASSERT_TRUE(control_) << error;
    }
    void TearDown() override {
        control_.reset();
        setRegistryPath({});
    }
    pl::test::ScratchDir scratch_;
    Ref<IGorsemont> control_;
};

}  // namespace

TEST_F(GorsemontControl, RegistersItsIdentities) {
    auto reg = loadRegistry();
    ASSERT_TRUE(reg);
    const std::string key = "CLSID\\{6EBB63B9-8A65-4A52-9663-959E7D9AA449}";
    EXPECT_EQ(reg->value(key), "GorsemontactiveX Control");
    EXPECT_EQ(reg->value(key + "\\TypeLib"), "{412F6C66-055A-45B4-9B90-68D759F1A1CC}");
    EXPECT_EQ(reg->value("GORSEMONTACTIVEX.GorsemontactiveXCtrl.1\\CLSID"), "{6EBB63B9-8A65-4A52-9663-959E7D9AA449}");
    EXPECT_EQ(reg->value("CLSID\\{40AA30DE-3062-4BD7-992D-C34D99150051}"), "GorsemontactiveX Property Page");
    DispId id = 0;
    for (auto [name, expect] : {std::pair{"SourceFile", 1}, {"DestFile", 2}, {"FaacGetVersion", 3}, {"Convert", 4},
                                {"FaacConfig", 5}, {"CancelConvert", 6}, {"FaacInit", 7}, {"AboutBox", -552}}) {
        ASSERT_EQ(control_->memberId(name, &id), kOk) << name;
        EXPECT_EQ(id, expect) << name;
    }
}

// The quick window's road, late-bound: properties, FaacInit with the window's 44100 Hz stereo,
// FaacConfig with by-reference arguments as a script host passes them, Convert with events,
// and a cancel from inside the first event that still leaves a valid stream.
TEST_F(GorsemontControl, ConvertsThroughDispatchWithEventsAndCancel) {
    const fs::path src = scratch_ / "söng 1.wav";  // any UTF-8 path reaches the control
    const fs::path dst = scratch_ / "söng 1.aac";
    writeTonesWav(src, 48000, 1, 48000 * 2);

    auto put = [&](DispId id, std::string text) {
        std::vector<Variant> a{Variant(std::move(text))};
        return control_->invoke(id, InvokeKind::PropertyPut, a, nullptr);
    };
    ASSERT_EQ(put(pl::gorsemont::kDispSourceFile, src.string()), kOk);
    ASSERT_EQ(put(pl::gorsemont::kDispDestFile, dst.string()), kOk);
    Variant got;
    ASSERT_EQ(control_->invoke(pl::gorsemont::kDispSourceFile, InvokeKind::PropertyGet, {}, &got), kOk);
    EXPECT_EQ(got.toString(), src.string());
    ASSERT_EQ(control_->invoke(pl::gorsemont::kDispFaacGetVersion, InvokeKind::Method, {}, &got), kOk);
    EXPECT_FALSE(got.toString().empty());

    std::vector<Variant> init{Variant(int32_t(44100)), Variant(int16_t(2))};
    ASSERT_EQ(control_->invoke(pl::gorsemont::kDispFaacInit, InvokeKind::Method, init, &got), kOk);
    EXPECT_EQ(got.toInt(), 2048);

    // "Low complexity", "MPEG-4", average bitrate 96, as Booleans and numbers held in variables.
    bool midSide = true, lfe = false, tns = true;
    int16_t outputFormat = 0, mpeg = 0, object = 1;
    int32_t band = 16000, bitrate = 96, quality = 0;
    std::vector<Variant> cfg{Variant::byRef(midSide), Variant::byRef(lfe),  Variant::byRef(outputFormat),
                             Variant::byRef(mpeg),    Variant::byRef(object), Variant::byRef(band),
                             Variant::byRef(bitrate), Variant::byRef(tns),  Variant::byRef(quality)};
    ASSERT_EQ(control_->invoke(pl::gorsemont::kDispFaacConfig, InvokeKind::Method, cfg, &got), kOk);
    EXPECT_EQ(got.toInt(), 1);  // the encoder took them

    std::vector<std::pair<int32_t, int32_t>> events;
    auto sink = EventSink::create();
    sink->on(pl::gorsemont::kEventConversion,
             [&](std::span<Variant> a) { events.emplace_back(a[0].toInt(), a[1].toInt()); });
    Connection connection(control_, pl::gorsemont::kEventsIid, sink);
    ASSERT_TRUE(connection.connected());

    ASSERT_EQ(control_->invoke(pl::gorsemont::kDispConvert, InvokeKind::Method, {}, nullptr), kOk);
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back(), std::make_pair(int32_t(192000), int32_t(192000)));
    auto scan = pl::test::scanAdts(pl::test::readBytes(dst));
    ASSERT_TRUE(scan.ok);
    EXPECT_EQ(scan.profile, 1);  // LC
    EXPECT_EQ(scan.mpegId, 0);
    EXPECT_EQ(scan.rateIndex, 3);  // the source's 48 kHz
    EXPECT_EQ(scan.channelConfig, 1);
    const int fullFrames = scan.frames;

    // Again, cancelled from inside its third event: the frames written so far stay.
    events.clear();
    ASSERT_EQ(control_->invoke(pl::gorsemont::kDispFaacInit, InvokeKind::Method, init, &got), kOk);
    sink->on(pl::gorsemont::kEventConversion, [&](std::span<Variant> a) {
        events.emplace_back(a[0].toInt(), a[1].toInt());
        if (events.size() == 3) control_->CancelConvert();
    });
    control_->Convert();
    EXPECT_EQ(events.size(), 3u);
    scan = pl::test::scanAdts(pl::test::readBytes(dst));
    ASSERT_TRUE(scan.ok);
    EXPECT_EQ(scan.frames, 2);
    EXPECT_LT(scan.frames, fullFrames);

    // Convert closed the encoder: settings given now are stored but cannot be tried, and say so.
    ASSERT_EQ(control_->invoke(pl::gorsemont::kDispFaacConfig, InvokeKind::Method, cfg, &got), kOk);
    EXPECT_EQ(got.toInt(), 0);
    // So does a FaacInit for a rate AAC does not have.
    std::vector<Variant> badInit{Variant(int32_t(44000)), Variant(int16_t(2))};
    ASSERT_EQ(control_->invoke(pl::gorsemont::kDispFaacInit, InvokeKind::Method, badInit, &got), kOk);
    EXPECT_EQ(got.toInt(), 0);
    ASSERT_EQ(control_->invoke(pl::gorsemont::kDispFaacConfig, InvokeKind::Method, cfg, &got), kOk);
    EXPECT_EQ(got.toInt(), 0);
}

// Each instance keeps its own job: from inside the first control's events a second one encodes
// another file of another format to its end, then starts again and is cancelled from its own
// event. The first one's stream comes out as it does when it runs alone.
TEST_F(GorsemontControl, TwoInstancesEncodeAtOnceAndCancelOnlyTheirOwn) {
    const fs::path src = scratch_ / "first.wav", otherSrc = scratch_ / "second.wav";
    writeTonesWav(src, 44100, 2, 44100 * 2);
    writeTonesWav(otherSrc, 48000, 1, 48000);
    // The quick window's settings: LC, MPEG-4, 128 kbit/s.
    auto setUp = [](IGorsemont& c, const fs::path& from, const fs::path& to) {
        c.setSourceFile(from.string());
        c.setDestFile(to.string());
        EXPECT_GT(c.FaacInit(44100, 2), 0);
        EXPECT_EQ(c.FaacConfig(true, false, 0, 0, 1, 16000, 128, false, 0), 1);
    };

    // Alone first, for the stream to compare with.
    setUp(*control_, src, scratch_ / "alone.aac");
    control_->Convert();
    const auto alone = pl::test::readBytes(scratch_ / "alone.aac");
    ASSERT_TRUE(pl::test::scanAdts(alone).ok);

    std::string error;
    Ref<IGorsemont> other = create<IGorsemont>(pl::gorsemont::kProgId, nullptr, &error);
    ASSERT_TRUE(other) << error;
    int otherEvents = 0;
    bool cancelOther = false;
    auto otherSink = EventSink::create();
    otherSink->on(pl::gorsemont::kEventConversion, [&](std::span<Variant>) {
        ++otherEvents;
        if (cancelOther) other->CancelConvert();
    });
    Connection otherConnection(other, pl::gorsemont::kEventsIid, otherSink);
    ASSERT_TRUE(otherConnection.connected());

    std::vector<std::pair<int32_t, int32_t>> events;
    auto sink = EventSink::create();
    sink->on(pl::gorsemont::kEventConversion, [&](std::span<Variant> a) {
        events.emplace_back(a[0].toInt(), a[1].toInt());
        if (events.size() == 1) {
            setUp(*other, otherSrc, scratch_ / "second.aac");
            other->Convert();
        } else if (events.size() == 2) {
            cancelOther = true;
            setUp(*other, otherSrc, scratch_ / "third.aac");
            other->Convert();
            EXPECT_EQ(other->DestFile(), (scratch_ / "third.aac").string());
        }
    });
    Connection connection(control_, pl::gorsemont::kEventsIid, sink);
    ASSERT_TRUE(connection.connected());
    setUp(*control_, src, scratch_ / "together.aac");
    control_->Convert();
    EXPECT_EQ(control_->DestFile(), (scratch_ / "together.aac").string());

    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back(), std::make_pair(int32_t(352800), int32_t(352800)));
    EXPECT_EQ(pl::test::readBytes(scratch_ / "together.aac"), alone);
    // The second wrote its own file, at its own format; its cancelled run kept the frames it had.
    const auto second = pl::test::scanAdts(pl::test::readBytes(scratch_ / "second.aac"));
    ASSERT_TRUE(second.ok);
    EXPECT_EQ(second.rateIndex, 3);
    EXPECT_EQ(second.channelConfig, 1);
    EXPECT_GT(second.frames, 40);
    EXPECT_TRUE(fs::exists(scratch_ / "third.aac"));
    EXPECT_LT(fs::file_size(scratch_ / "third.aac"), fs::file_size(scratch_ / "second.aac"));
    EXPECT_GT(otherEvents, second.frames);
}
