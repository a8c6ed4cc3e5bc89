// The control as hosts use it: registered, created by ProgID, called by DISPID, with its
// Progression events and re-entrant cancel.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "audio_fixtures.h"
#include "controls/Perrowit/perrowit.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;
using namespace pl::com;
using namespace pl::perrowit;

fs::path fixture(const char* name) { return pl::test::dataDir() / "alac" / name; }
std::size_t fileSize(const fs::path& p) { return fs::exists(p) ? fs::file_size(p) : std::size_t(-1); }
// A WAV file's samples, past its 44-byte header.
std::vector<char> samplesOf(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::vector<char> all(std::istreambuf_iterator<char>(in), {});
    return all.size() > 44 ? std::vector<char>(all.begin() + 44, all.end()) : std::vector<char>{};
}

class PerrowitControl : public testing::Test {
protected:
    void SetUp() override {
        setRegistryPath(scratch_ / "registry");
        ASSERT_EQ(registerLibrary(pl::test::buildDir() / "lib" / "libPerrowit.so"), kOk);
        HRESULT hr = kFail;
        std::string error;
        ctrl_ = create<IPerrowit>(kProgId, &hr, &error);
        ASSERT_TRUE(ctrl_) << error;
        sink_ = EventSink::create();
        sink_->on(kEventProgression, [this](std::span<Variant> a) {
            int32_t first = -1, second = -1;
            ASSERT_EQ(a.size(), 2u);
            ASSERT_EQ(a[0].get(first), kOk);
            ASSERT_EQ(a[1].get(second), kOk);
            events_.emplace_back(first, second);
            if (onEvent_) onEvent_();
        });
        events_conn_ = std::make_unique<Connection>(ctrl_, kEventsIid, sink_);
        ASSERT_TRUE(events_conn_->connected());
    }
    void TearDown() override {
        events_conn_.reset();
        ctrl_.reset();
        setRegistryPath({});
    }

    pl::test::ScratchDir scratch_;
    Ref<IPerrowit> ctrl_;
    Ref<EventSink> sink_;
    std::unique_ptr<Connection> events_conn_;
    std::vector<std::pair<int32_t, int32_t>> events_;
    std::function<void()> onEvent_;
};

TEST_F(PerrowitControl, DecodesByDispatchAndReportsBytesWrittenThenTotal) {
    const fs::path out = scratch_ / "out.wav";
    std::vector<Variant> args{Variant(fixture("s16_stereo_sine.m4a").string()), Variant(out.string())};
    Variant result;
    ASSERT_EQ(ctrl_->invoke(kDispDecodeFile, InvokeKind::Method, args, &result), kOk);
    int32_t r = 0;
    ASSERT_EQ(result.get(r), kOk);
    EXPECT_EQ(r, 1);

    const int32_t total = 10000 * 4;
    EXPECT_EQ(fileSize(out), 44u + total);
    ASSERT_EQ(events_.size(), 1u + 3u);  // (0, 0) and one per packet: 4096 + 4096 + 1808
    EXPECT_EQ(events_[0], std::make_pair(0, 0));
    EXPECT_EQ(events_[1], std::make_pair(4096 * 4, total));
    EXPECT_EQ(events_[3], std::make_pair(total, total));

    std::ifstream a(out, std::ios::binary), b(fixture("s16_stereo_sine.wav"), std::ios::binary);
    std::vector<char> got(std::istreambuf_iterator<char>(a), {}), want(std::istreambuf_iterator<char>(b), {});
    EXPECT_TRUE(std::equal(got.begin() + 44, got.end(), want.begin() + 44, want.end()));
}

TEST_F(PerrowitControl, CancelFromTheFirstEventStopsBeforeAnyPacket) {
    ctrl_->cancel();  // an idle cancel does not reach the next job
    onEvent_ = [this] { ctrl_->cancel(); };
    const fs::path out = scratch_ / "out.wav";
    clearErrorInfo();
    EXPECT_EQ(ctrl_->decodeFile(fixture("s16_stereo_sine.m4a").string(), out.string()), 0);
    EXPECT_EQ(events_.size(), 1u);
    EXPECT_FALSE(fs::exists(out));  // no header left that would announce a whole file
    EXPECT_EQ(takeErrorInfo().description, "cancelled");

    onEvent_ = nullptr;
    events_.clear();
    EXPECT_EQ(ctrl_->decodeFile(fixture("s16_stereo_sine.m4a").string(), out.string()), 1);
    EXPECT_EQ(events_.size(), 4u);
}

// Each instance keeps its own job: from inside the first control's events a second one decodes
// another file to its end, then starts again and is cancelled from its own event; the first
// decodes its file to the end all the same.
TEST_F(PerrowitControl, TwoInstancesDecodeAtOnceAndCancelOnlyTheirOwn) {
    std::string error;
    Ref<IPerrowit> other = create<IPerrowit>(kProgId, nullptr, &error);
    ASSERT_TRUE(other) << error;
    int otherEvents = 0;
    bool cancelOther = false;
    Ref<EventSink> otherSink = EventSink::create();
    otherSink->on(kEventProgression, [&](std::span<Variant>) {
        ++otherEvents;
        if (cancelOther) other->cancel();
    });
    Connection otherConnection(other, kEventsIid, otherSink);
    ASSERT_TRUE(otherConnection.connected());
    const fs::path first = scratch_ / "first.wav", second = scratch_ / "second.wav", third = scratch_ / "third.wav";
    onEvent_ = [&] {
        if (events_.size() == 1) {
            EXPECT_EQ(other->decodeFile(fixture("s16_mono_noise.m4a").string(), second.string()), 1);
        } else if (events_.size() == 2) {
            cancelOther = true;
            EXPECT_EQ(other->decodeFile(fixture("s24_stereo_sine.m4a").string(), third.string()), 0);
            EXPECT_EQ(takeErrorInfo().description, "cancelled");
        }
    };
    EXPECT_EQ(ctrl_->decodeFile(fixture("s16_stereo_sine.m4a").string(), first.string()), 1);
    EXPECT_EQ(events_.size(), 4u);
    EXPECT_EQ(samplesOf(first), samplesOf(fixture("s16_stereo_sine.wav")));
    const std::vector<char> noise = samplesOf(fixture("s16_mono_noise.wav"));
    EXPECT_FALSE(noise.empty());
    EXPECT_EQ(samplesOf(second), noise);
    EXPECT_FALSE(fs::exists(third));
    EXPECT_GT(otherEvents, 2);
    otherConnection.disconnect();
}

TEST_F(PerrowitControl, InfosByReferenceAndWhatIsNotAlac) {
    {
        int32_t v[4] = {-1, -1, -1, -1};
        std::vector<Variant> args{Variant(fixture("s24_mono_gaps.m4a").string()), Variant::byRef(v[0]),
                                  Variant::byRef(v[1]), Variant::byRef(v[2]), Variant::byRef(v[3])};
        ASSERT_EQ(ctrl_->invoke(kDispGetInfos, InvokeKind::Method, args, nullptr), kOk);
        EXPECT_EQ(v[0], 0);  // 7001 samples: under a second
        EXPECT_EQ(v[1], 44100);
        EXPECT_EQ(v[2], 24);
        EXPECT_EQ(v[3], 1);
    }
    EXPECT_EQ(ctrl_->isAlac(fixture("s24_mono_gaps.m4a").string()), 1);

    // AAC in the same container, a WAV file, a missing file.
    struct Row {
        fs::path in;
        int32_t isAlac;
    };
    const Row rows[] = {{fixture("aac.m4a"), 100}, {fixture("s16_mono_noise.wav"), 0}, {scratch_ / "missing.m4a", 0}};
    for (const Row& row : rows) {
        EXPECT_EQ(ctrl_->isAlac(row.in.string()), row.isAlac) << row.in;
        int32_t d = 7, s = 7, z = 7, c = 7;
        ctrl_->getInfos(row.in.string(), d, s, z, c);
        EXPECT_EQ(std::vector<int32_t>({d, s, z, c}), std::vector<int32_t>({7, 7, 7, 7})) << row.in;
        const fs::path out = scratch_ / "never.wav";
        events_.clear();
        clearErrorInfo();
        EXPECT_EQ(ctrl_->decodeFile(row.in.string(), out.string()), 0) << row.in;
        EXPECT_TRUE(events_.empty());
        EXPECT_FALSE(fs::exists(out)) << row.in;  // never created for a file it refuses
        EXPECT_FALSE(takeErrorInfo().description.empty()) << row.in;
    }
}

// ALAC made by another encoder that we do not decode: the answer is a failure with the reason,
// and no file is left that could pass for the decoded audio.
TEST_F(PerrowitControl, AlacItCannotDecodeFailsWithItsReason) {
    auto make = [&](const std::string& args, const fs::path& out) {
        const std::string cmd = "ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i "
                                "\"sine=frequency=440:duration=3\" -ar 44100 -map_metadata -1 " +
                                args + " \"" + out.string() + "\"";
        return std::system(cmd.c_str()) == 0 && fs::exists(out);
    };
    const fs::path s24 = scratch_ / "s24.m4a", s32 = scratch_ / "s32.m4a", six = scratch_ / "six.m4a";
    ASSERT_TRUE(make("-ac 2 -c:a alac -sample_fmt s32p", s24));  // 24-bit samples in 32-bit words
    ASSERT_TRUE(make("-ac 6 -c:a alac", six));
    // The same file with its sample size fields saying 32 bits: the sample entry's and the
    // codec configuration's.
    {
        std::ifstream f(s24, std::ios::binary);
        std::string bytes(std::istreambuf_iterator<char>(f), {});
        const std::size_t entry = bytes.find("alac");
        ASSERT_NE(entry, std::string::npos);
        const std::size_t config = bytes.find("alac", entry + 4);
        ASSERT_NE(config, std::string::npos);
        ASSERT_EQ(bytes[entry + 23], 24);   // sample size, 16 bits, after the channel count
        ASSERT_EQ(bytes[config + 13], 24);  // bit depth after version, flags, frame length, version
        bytes[entry + 23] = 32;
        bytes[config + 13] = 32;
        std::ofstream(s32, std::ios::binary) << bytes;
    }
    struct Row {
        fs::path in;
        int32_t result;
        std::string reason;
    };
    const Row rows[] = {
        {s24, 1, ""},
        {s32, 0, "32-bit ALAC is not supported"},
        {six, 0, "6-channel ALAC is not supported"},
    };
    for (const Row& row : rows) {
        const fs::path out = scratch_ / "out.wav";
        clearErrorInfo();
        std::vector<Variant> args{Variant(row.in.string()), Variant(out.string())};
        Variant result;
        ASSERT_EQ(ctrl_->invoke(kDispDecodeFile, InvokeKind::Method, args, &result), kOk);
        int32_t r = -1;
        ASSERT_EQ(result.get(r), kOk);
        EXPECT_EQ(r, row.result) << row.in;
        EXPECT_EQ(takeErrorInfo().description, row.reason) << row.in;
        EXPECT_EQ(fs::exists(out), row.result == 1) << row.in;
        fs::remove(out);
    }
}

// Damaged ALAC, index first or last: a packet that fails its checks is left out and counted. No
// stretch of the output is louder than the music, at least what ffmpeg recovers is kept, and the
// loss said is what the output misses of the source.
TEST_F(PerrowitControl, DamagedPacketsAreLeftOutAndCounted) {
    const fs::path wav = scratch_ / "music.wav";
    pl::test::writeWav(wav, 44100, 2, pl::test::makeMusic(44100, 2, 44100 * 30));
    const pl::test::Pcm source = pl::test::readPcmWav(wav);
    const double loudest = pl::test::loudestWindow(source, 2205);
    for (const char* layout : {"-movflags +faststart", ""}) {
        const fs::path whole = scratch_ / "whole.m4a";
        ASSERT_TRUE(pl::test::ffmpegEncode(wav, std::string("-c:a alac ") + layout, whole));
        for (const pl::test::Damage& damage : {pl::test::kZeroed, pl::test::kGarbage}) {
            SCOPED_TRACE(std::string(layout) + " " + damage.name);
            const fs::path in = scratch_ / "damaged.m4a", out = scratch_ / "out.wav";
            pl::test::damagedCopy(whole, in, damage);
            clearErrorInfo();
            ASSERT_EQ(ctrl_->decodeFile(in.string(), out.string()), 1);
            const ErrorInfo info = takeErrorInfo();
            const pl::test::Pcm got = pl::test::readPcmWav(out);
            const double kept = got.seconds();
            EXPECT_LE(pl::test::loudestWindow(got, 2205), loudest * 1.1);
            EXPECT_GE(kept, pl::test::ffmpegDecode(in, scratch_ / "ffmpeg.wav").seconds() - 0.2);
            EXPECT_GT(info.lostSeconds, 0.5);
            EXPECT_NEAR(info.lostSeconds, source.seconds() - kept, 0.1);
            EXPECT_FALSE(info.lostEnd);
            EXPECT_GT(info.lostFrom, 5.0);
        }
    }
}

}  // namespace
