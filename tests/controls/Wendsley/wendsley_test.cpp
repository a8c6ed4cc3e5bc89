#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "audio_fixtures.h"
#include "controls/Wendsley/wendsley.h"
#include "flac_maker.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;
using namespace pl::com;
using pl::wendsley::IWendsley;

std::vector<uint8_t> readBytes(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

uint32_t u32(const std::vector<uint8_t>& b, size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | uint32_t(b[at + 3]) << 24;
}
uint16_t u16(const std::vector<uint8_t>& b, size_t at) { return uint16_t(b[at] | b[at + 1] << 8); }

// The PCM a WAV file of `container` bits must hold for these samples of `bits` bits.
std::vector<uint8_t> expectedPcm(const std::vector<int32_t>& samples, unsigned bits, unsigned container) {
    std::vector<uint8_t> out;
    for (int32_t s : samples) {
        const uint32_t v = uint32_t(s) << (container - bits);
        if (container == 8) {
            out.push_back(uint8_t((v + 128) & 0xFF));
        } else {
            for (unsigned k = 0; k < container / 8; ++k) out.push_back(uint8_t(v >> (8 * k)));
        }
    }
    return out;
}

class Wendsley : public ::testing::Test {
protected:
    void SetUp() override {
        setRegistryPath(scratch_ / "registry");
        std::string error;
        ASSERT_EQ(registerLibrary(pl::test::buildDir() / "lib" / "libWendsley.so", &error), kOk) << error;
        HRESULT hr = kFail;
        ctrl_ = create<IWendsley>(pl::wendsley::kProgId, &hr, &error);
        ASSERT_EQ(hr, kOk) << error;
        sink_ = EventSink::create();
        sink_->on(pl::wendsley::kEventDecodingStatus, [this](std::span<Variant> a) {
            ASSERT_EQ(a.size(), 1u);
            EXPECT_EQ(a[0].type(), VarType::I2);
            events_.push_back(a[0].toInt());
            if (onEvent_) onEvent_();
        });
        events_conn_ = Connection(ctrl_, pl::wendsley::kEventsIid, sink_);
        ASSERT_TRUE(events_conn_.connected());
    }
    void TearDown() override {
        events_conn_.disconnect();
        ctrl_.reset();
        setRegistryPath({});
    }
    fs::path flac(const std::string& name, const pl::test::FlacSpec& spec) {
        const fs::path p = scratch_ / name;
        pl::test::writeFlac(p, spec);
        return p;
    }
    // initialisation + setOutputFilename + Decode; returns the output path.
    fs::path decode(const fs::path& in, const std::string& outName = "out.wav") {
        const fs::path out = scratch_ / outName;
        EXPECT_EQ(ctrl_->initialisation(in.string()), 1);
        ctrl_->setOutputFilename(out.string());
        ctrl_->Decode();
        return out;
    }

    pl::test::ScratchDir scratch_;
    Ref<IWendsley> ctrl_;
    Ref<EventSink> sink_;
    Connection events_conn_;
    std::vector<int> events_;
    std::function<void()> onEvent_;
};

TEST_F(Wendsley, DecodesEveryDepthToIdenticalPcm) {
    const struct {
        unsigned bits, channels, rate, container;
    } cases[] = {{8, 1, 22050, 8}, {16, 2, 44100, 16}, {24, 2, 96000, 24}, {32, 1, 48000, 32}, {20, 2, 44100, 24}, {12, 3, 8000, 16}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.bits) + " bits");
        pl::test::FlacSpec spec;
        spec.bits = c.bits;
        spec.channels = c.channels;
        spec.sampleRate = c.rate;
        spec.samples = pl::test::testSignal(c.bits, c.channels, 10000);
        const fs::path in = flac("in" + std::to_string(c.bits) + ".flac", spec);
        events_.clear();
        const fs::path out = decode(in, "out" + std::to_string(c.bits) + ".wav");
        const auto wav = readBytes(out);
        ASSERT_GE(wav.size(), 44u);
        const uint32_t dataBytes = uint32_t(spec.samples.size() * c.container / 8);
        EXPECT_EQ(std::string(wav.begin(), wav.begin() + 4), "RIFF");
        EXPECT_EQ(u32(wav, 4), dataBytes + 36);
        EXPECT_EQ(u16(wav, 20), 1);
        EXPECT_EQ(u16(wav, 22), c.channels);
        EXPECT_EQ(u32(wav, 24), c.rate);
        EXPECT_EQ(u32(wav, 28), c.rate * c.channels * c.container / 8);
        EXPECT_EQ(u16(wav, 32), c.channels * c.container / 8);
        EXPECT_EQ(u16(wav, 34), c.container);
        EXPECT_EQ(u32(wav, 40), dataBytes);
        ASSERT_EQ(wav.size(), 44u + dataBytes);
        EXPECT_TRUE(std::equal(wav.begin() + 44, wav.end(), expectedPcm(spec.samples, c.bits, c.container).begin()));
        // 10000 samples in blocks of 4096: three frames, percentages truncated.
        EXPECT_EQ(events_, (std::vector<int>{40, 81, 100}));
    }
}

TEST_F(Wendsley, TagsArePaddedAndMatchWholeNamesOnly) {
    pl::test::FlacSpec spec;
    spec.samples = pl::test::testSignal(16, 2, 441000);
    spec.comments = {"ARTIST=Somebody",
                     "Date=1999-05-01",
                     "title=" + std::string(40, 'T'),
                     "artists=Not this",
                     "artist =Nor this",
                     "DESCRIPTION=A comment",
                     "GENRE=Jazz",
                     "ALBUM=" + std::string(29, 'a') + "\xC3\xA9xyz"};  // the 30th character is two bytes
    const fs::path in = flac("tags.flac", spec);
    ASSERT_EQ(ctrl_->initialisation(in.string()), 1);
    EXPECT_EQ(ctrl_->GetTagArtist(), "Somebody" + std::string(22, ' '));
    EXPECT_EQ(ctrl_->GetTagYear(), "1999");
    EXPECT_EQ(ctrl_->GetTagTitle(), std::string(30, 'T'));
    EXPECT_EQ(ctrl_->GetTagComment(), "A comment" + std::string(21, ' '));
    EXPECT_EQ(ctrl_->GetTagGenre(), "Jazz" + std::string(26, ' '));
    EXPECT_EQ(ctrl_->GetTagAlbum(), std::string(29, 'a') + "\xC3\xA9");
    // The same through the dispatch interface.
    Variant v;
    ASSERT_EQ(ctrl_->invoke(pl::wendsley::kDispGetTagArtist, InvokeKind::Method, {}, &v), kOk);
    EXPECT_EQ(v.toString(), "Somebody" + std::string(22, ' '));
    EXPECT_EQ(ctrl_->GetDuration(in.string()), 10);

    // A file without comments resets every field to spaces.
    pl::test::FlacSpec plain;
    plain.samples = pl::test::testSignal(16, 2, 1000);
    ASSERT_EQ(ctrl_->initialisation(flac("plain.flac", plain).string()), 1);
    for (const auto& t : {ctrl_->GetTagArtist(), ctrl_->GetTagAlbum(), ctrl_->GetTagTitle(), ctrl_->GetTagGenre(),
                          ctrl_->GetTagComment()})
        EXPECT_EQ(t, std::string(30, ' '));
    EXPECT_EQ(ctrl_->GetTagYear(), "    ");
}

// Each instance keeps its own job: a second control decoding from inside the first one's event
// writes its own file with its own format and tags, and the first goes on undisturbed.
TEST_F(Wendsley, TwoInstancesDecodeTwoFilesAtOnce) {
    std::string error;
    HRESULT hr = kFail;
    Ref<IWendsley> other = create<IWendsley>(pl::wendsley::kProgId, &hr, &error);
    ASSERT_EQ(hr, kOk) << error;
    pl::test::FlacSpec first;
    first.samples = pl::test::testSignal(16, 2, 4096 * 4);
    first.comments = {"ARTIST=First"};
    pl::test::FlacSpec second;
    second.bits = 8;
    second.channels = 1;
    second.sampleRate = 22050;
    second.samples = pl::test::testSignal(8, 1, 5000, 7);
    second.comments = {"ARTIST=Second"};
    ASSERT_EQ(ctrl_->initialisation(flac("first.flac", first).string()), 1);
    ASSERT_EQ(other->initialisation(flac("second.flac", second).string()), 1);
    ctrl_->setOutputFilename((scratch_ / "first.wav").string());
    other->setOutputFilename((scratch_ / "second.wav").string());
    EXPECT_EQ(ctrl_->GetTagArtist(), "First" + std::string(25, ' '));
    EXPECT_EQ(other->GetTagArtist(), "Second" + std::string(24, ' '));
    onEvent_ = [&] {
        if (events_.size() == 1) other->Decode();
    };
    ctrl_->Decode();
    EXPECT_EQ(events_, (std::vector<int>{25, 50, 75, 100}));
    const auto a = readBytes(scratch_ / "first.wav");
    const auto b = readBytes(scratch_ / "second.wav");
    ASSERT_EQ(a.size(), 44u + first.samples.size() * 2);
    ASSERT_EQ(b.size(), 44u + second.samples.size());
    EXPECT_EQ(u16(a, 22), 2);
    EXPECT_EQ(u16(b, 22), 1);
    EXPECT_EQ(u32(b, 24), 22050u);
    EXPECT_TRUE(std::equal(a.begin() + 44, a.end(), expectedPcm(first.samples, 16, 16).begin()));
    EXPECT_TRUE(std::equal(b.begin() + 44, b.end(), expectedPcm(second.samples, 8, 8).begin()));
    EXPECT_EQ(ctrl_->GetTagArtist(), "First" + std::string(25, ' '));
}

TEST_F(Wendsley, StopFromTheFirstEventKeepsTwoFramesWithAMatchingHeader) {
    pl::test::FlacSpec spec;
    spec.samples = pl::test::testSignal(16, 2, 4096 * 10);
    const fs::path in = flac("long.flac", spec);
    onEvent_ = [this] {
        if (events_.size() == 1) {
            ctrl_->StopDecoder();  // re-entrant, from inside Decode
            EXPECT_EQ(ctrl_->initialisation("/nonexistent.flac"), -1);  // the running decode is untouched
            EXPECT_EQ(ctrl_->GetDuration(scratch_ / "long.flac"), 0);   // 40960 samples: under a second
        }
    };
    const fs::path out = decode(in);
    EXPECT_EQ(events_, std::vector<int>{10});
    const auto wav = readBytes(out);
    const uint32_t twoFrames = 2 * 4096 * 4;
    ASSERT_EQ(wav.size(), 44u + twoFrames);
    EXPECT_EQ(u32(wav, 40), twoFrames);
    EXPECT_EQ(u32(wav, 4), twoFrames + 36);
    EXPECT_TRUE(std::equal(wav.begin() + 44, wav.end(), expectedPcm(spec.samples, 16, 16).begin()));

    // The decoder is gone after Decode; the stop does not reach the next job.
    onEvent_ = nullptr;
    events_.clear();
    fs::remove(out);
    ctrl_->Decode();
    EXPECT_FALSE(fs::exists(out));
    EXPECT_TRUE(events_.empty());
    ctrl_->StopDecoder();
    decode(in);
    EXPECT_EQ(readBytes(out).size(), 44u + spec.samples.size() * 2);
}

// Damaged frames are left out or concealed and the decode goes on: the output keeps every frame
// that decodes, and the host is told how much audio is missing from where (a stream cut short
// loses its end). A wrong MD5 signature over frames that all pass their checksums keeps the
// audio and tells the host of the mismatch.
TEST_F(Wendsley, DamagedStreamsKeepWhatDecodesAndTellWhatIsLost) {
    pl::test::FlacSpec spec;
    spec.samples = pl::test::testSignal(16, 2, 4096 * 6);
    const fs::path good = flac("good.flac", spec);
    const auto bytes = readBytes(good);
    auto writeVariant = [&](const std::string& name, std::vector<uint8_t> b) {
        const fs::path p = scratch_ / name;
        std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
        return p;
    };
    std::vector<uint8_t> md5 = bytes;
    md5[8 + 18] ^= 0xFF;  // first byte of the STREAMINFO MD5 signature
    std::vector<uint8_t> corrupt = bytes;
    corrupt[corrupt.size() / 2] ^= 0x5A;
    std::vector<uint8_t> garbage = bytes;
    for (std::size_t i = 0; i < 4096; ++i) garbage[bytes.size() / 3 + i] = uint8_t(i * 7919 >> 3);
    std::vector<uint8_t> truncated(bytes.begin(), bytes.begin() + std::ptrdiff_t(bytes.size() * 2 / 3));
    const double frame = 4096.0 / 44100, whole = 6 * frame;
    const struct {
        const char* name;
        std::vector<uint8_t> data;
        bool kept;
        double minLost, maxLost;  // seconds
        bool cut;
    } cases[] = {
        {"md5.flac", md5, true, 0, 0, false},
        {"corrupt.flac", corrupt, true, frame, 2 * frame, false},
        {"garbage.flac", garbage, true, frame, 3 * frame, false},
        {"truncated.flac", truncated, true, frame, 3 * frame, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        (void)takeErrorInfo();
        const fs::path out = decode(writeVariant(c.name, c.data), std::string(c.name) + ".wav");
        const ErrorInfo info = takeErrorInfo();
        EXPECT_EQ(fs::exists(out), c.kept);
        if (!c.kept) {
            EXPECT_FALSE(info.description.empty());
            continue;
        }
        EXPECT_EQ(info.description, "");
        if (c.maxLost == 0) {
            EXPECT_EQ(info.damage, "the decoded audio does not match the file's MD5 signature");
            EXPECT_EQ(info.lostSeconds, 0.0);
            EXPECT_EQ(readBytes(out).size(), 44 + std::size_t(6 * 4096 * 4));
            continue;
        }
        EXPECT_EQ(info.damage, "");
        EXPECT_GE(info.lostSeconds, c.minLost - 1e-9);
        EXPECT_LE(info.lostSeconds, c.maxLost + 1e-9);
        EXPECT_EQ(info.lostEnd, c.cut);
        EXPECT_GT(info.lostFrom, 0.0);
        // What was written and what was lost make up the stream, frame by frame.
        const double written = double(readBytes(out).size() - 44) / 4 / 44100;
        const bool concealed = written + info.lostSeconds > whole + 1e-9;
        EXPECT_NEAR(written + (concealed ? 0 : info.lostSeconds), whole, 1e-6);
        if (c.cut) {
            EXPECT_NEAR(info.lostFrom, written, 1e-6);
        }
    }
    // Not FLAC at all: -1, and Decode then writes nothing.
    const fs::path notFlac = writeVariant("text.flac", {'h', 'e', 'l', 'l', 'o'});
    EXPECT_EQ(ctrl_->initialisation(notFlac.string()), -1);
    EXPECT_EQ(ctrl_->GetDuration(notFlac.string()), 0);
    const fs::path out = scratch_ / "none.wav";
    ctrl_->setOutputFilename(out.string());
    ctrl_->Decode();
    EXPECT_FALSE(fs::exists(out));
}

// Music made into FLAC by another encoder, then damaged as a tester does: every frame that does
// not decode is left out (never silence in its place) and counted, and what is said to be lost
// is what the output misses of the source.
TEST_F(Wendsley, DamagedMusicTellsWhatTheOutputMisses) {
    const fs::path wav = scratch_ / "music.wav";
    pl::test::writeWav(wav, 44100, 2, pl::test::makeMusic(44100, 2, 44100 * 30));
    const double seconds = 30;
    const fs::path whole = scratch_ / "whole.flac";
    ASSERT_TRUE(pl::test::ffmpegEncode(wav, "-c:a flac", whole));
    for (const pl::test::Damage& damage : {pl::test::kZeroed, pl::test::kGarbage}) {
        SCOPED_TRACE(damage.name);
        const fs::path in = scratch_ / "damaged.flac";
        pl::test::damagedCopy(whole, in, damage);
        (void)takeErrorInfo();
        const fs::path out = decode(in);
        const ErrorInfo info = takeErrorInfo();
        EXPECT_EQ(info.description, "");
        const pl::test::Pcm got = pl::test::readPcmWav(out);
        EXPECT_GE(got.seconds(), pl::test::ffmpegDecode(in, scratch_ / "ffmpeg.wav").seconds() - 0.2);
        EXPECT_GT(info.lostSeconds, 0.5);
        EXPECT_NEAR(info.lostSeconds, seconds - got.seconds(), 0.1);
        EXPECT_GT(info.lostFrom, 5.0);
        EXPECT_FALSE(info.lostEnd);
    }
}

// A writer to a pipe cannot go back to state the length: the length is found from the stream's
// last frames, and the whole file decodes with its progress, unmarked.
TEST_F(Wendsley, StreamWrittenToAPipeHasItsLength) {
    const fs::path wav = scratch_ / "music.wav", piped = scratch_ / "piped.flac";
    pl::test::writeWav(wav, 44100, 2, pl::test::makeMusic(44100, 2, 44100 * 30 + 1000));
    const std::string cmd = "ffmpeg -nostdin -hide_banner -loglevel error -y -i '" + wav.string() +
                            "' -f flac - > '" + piped.string() + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    const auto bytes = readBytes(piped);
    ASSERT_GT(bytes.size(), 42u);
    ASSERT_EQ(bytes[8 + 13] & 0x0F, 0);  // the stream information states no length
    ASSERT_EQ(u32(bytes, 8 + 14), 0u);
    EXPECT_EQ(ctrl_->GetDuration(piped.string()), 30);
    (void)takeErrorInfo();
    const fs::path out = decode(piped);
    const ErrorInfo info = takeErrorInfo();
    EXPECT_EQ(info.description, "");
    EXPECT_EQ(info.lostSeconds, 0.0);
    EXPECT_EQ(info.damage, "");
    EXPECT_EQ(pl::test::readPcmWav(out).values, pl::test::readPcmWav(wav).values);
    ASSERT_FALSE(events_.empty());
    EXPECT_EQ(events_.back(), 100);
}

// One damaged frame costs that frame alone: the silence libFLAC hands over in place of the frames
// it lost is left out and counted, silence the file holds is kept, and the frame found after the
// damage keeps its own samples. 5 s of tone, 10 s of digital silence and 5 s of tone, with 8 bytes
// changed in one frame next to the silence, inside it, or inside a tone.
TEST_F(Wendsley, DamagedFrameCostsOnlyItselfAndSilenceIsKept) {
    constexpr size_t kRate = 44100, kBlock = 4096, kTone = 5 * kRate, kQuiet = 10 * kRate;
    pl::test::FlacSpec spec;
    spec.samples = pl::test::testSignal(16, 2, 2 * kTone + kQuiet);
    std::fill(spec.samples.begin() + 2 * kTone, spec.samples.begin() + 2 * (kTone + kQuiet), 0);
    const fs::path whole = flac("silence.flac", spec);
    const std::vector<uint64_t> ends = pl::test::frameEnds(whole);
    const auto bytes = readBytes(whole);
    const size_t lastTone = kTone / kBlock;  // the frame in which the first tone stops
    const struct {
        const char* name;
        size_t frame;
    } cases[] = {{"last frame of the tone", lastTone},
                 {"first frame of silence", lastTone + 1},
                 {"inside the silence", lastTone + 50},
                 {"last frame of the silence", (kTone + kQuiet) / kBlock - 1},
                 {"inside a tone", 20}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> damaged = bytes;
        const uint64_t middle = (ends[c.frame - 1] + ends[c.frame]) / 2;
        for (uint64_t i = middle - 4; i < middle + 4; ++i) damaged[i] ^= 0xA5;
        const fs::path in = scratch_ / "damaged.flac";
        std::ofstream(in, std::ios::binary)
            .write(reinterpret_cast<const char*>(damaged.data()), std::streamsize(damaged.size()));
        (void)takeErrorInfo();
        const fs::path out = decode(in);
        const ErrorInfo info = takeErrorInfo();
        EXPECT_EQ(info.description, "");
        // The stream without the damaged frame, sample for sample.
        std::vector<int16_t> expected(spec.samples.begin(), spec.samples.end());
        expected.erase(expected.begin() + std::ptrdiff_t(2 * c.frame * kBlock),
                       expected.begin() + std::ptrdiff_t(2 * (c.frame + 1) * kBlock));
        const pl::test::Pcm got = pl::test::readPcmWav(out);
        EXPECT_EQ(got.values.size(), expected.size());
        EXPECT_TRUE(got.values == expected);
        EXPECT_NEAR(info.lostSeconds, double(kBlock) / kRate, 1e-9);
        EXPECT_NEAR(info.lostFrom, double(c.frame * kBlock) / kRate, 1e-9);
        EXPECT_FALSE(info.lostEnd);
        EXPECT_FALSE(info.endMissing);
        // The ffmpeg tool keeps as much, or less where it gives up more frames after the damage.
        const double ffmpeg = pl::test::ffmpegDecode(in, scratch_ / "ffmpeg.wav").seconds();
        EXPECT_GE(got.seconds(), ffmpeg - double(kBlock) / kRate - 1e-9);
        if (c.frame == lastTone) {
            EXPECT_NEAR(got.seconds(), ffmpeg, double(kBlock) / kRate + 1e-9);
        }
    }
}

// A stream that does not state its length (written to a pipe) ends where its frames end: a last
// frame cut short, or damage after the last whole frame, tells the host that the end is missing,
// and what decodes is kept. A whole stream, a short last frame, zeros or tags after the last frame
// are no such thing; nor is a cut between two frames, which leaves a whole stream.
TEST_F(Wendsley, StreamWithoutItsLengthTellsWhenItsEndIsMissing) {
    const struct {
        unsigned bits, channels, rate, blockSize;
        size_t frames;
    } streams[] = {{16, 2, 44100, 4096, 100000}, {8, 1, 22050, 1152, 60000}, {24, 2, 48000, 576, 30001}};
    for (const auto& st : streams) {
        SCOPED_TRACE(std::to_string(st.bits) + " bits, blocks of " + std::to_string(st.blockSize));
        pl::test::FlacSpec spec;
        spec.bits = st.bits;
        spec.channels = st.channels;
        spec.sampleRate = st.rate;
        spec.blockSize = st.blockSize;
        spec.announceTotal = false;
        spec.samples = pl::test::testSignal(st.bits, st.channels, st.frames);
        const fs::path whole = flac("piped.flac", spec);
        const std::vector<uint64_t> ends = pl::test::frameEnds(whole);
        const std::vector<uint8_t> bytes = readBytes(whole);
        ASSERT_EQ(u32(bytes, 8 + 14), 0u);  // no length stated
        auto head = [&](size_t n) { return std::vector<uint8_t>(bytes.begin(), bytes.begin() + std::ptrdiff_t(n)); };
        auto with = [&](std::vector<uint8_t> b, const std::vector<uint8_t>& more) {
            b.insert(b.end(), more.begin(), more.end());
            return b;
        };
        std::vector<uint8_t> id3v1(128, ' ');
        std::copy_n("TAG", 3, id3v1.begin());
        std::vector<uint8_t> ape(32, 0);  // an APEv2 footer without items
        std::copy_n("APETAGEX", 8, ape.begin());
        ape[8] = 0xD0, ape[9] = 0x07, ape[12] = 32;
        std::vector<uint8_t> zeroedEnd = bytes, noisyEnd = bytes;
        const size_t last3 = bytes.size() - bytes.size() * 3 / 100;
        std::fill(zeroedEnd.begin() + std::ptrdiff_t(last3), zeroedEnd.end(), 0);
        for (size_t i = last3; i < noisyEnd.size(); ++i) noisyEnd[i] = uint8_t(i * 2654435761u >> 13);
        const size_t frame = ends.size() / 2;  // a whole frame, half way
        const struct {
            const char* name;
            std::vector<uint8_t> data;
            bool endMissing;
        } cases[] = {
            {"whole", bytes, false},
            {"zeros after", with(bytes, std::vector<uint8_t>(4096, 0)), false},
            {"tags after", with(with(bytes, ape), id3v1), false},
            {"cut between two frames", head(ends[frame]), false},
            {"cut at 30 %", head(bytes.size() * 3 / 10), true},
            {"cut at 70 %", head(bytes.size() * 7 / 10), true},
            {"last frame cut short", head(bytes.size() - 3), true},
            {"cut frame and a tag", with(head(bytes.size() * 7 / 10), id3v1), true},
            {"last 3 % zeroed", zeroedEnd, true},
            {"last 3 % noise", noisyEnd, true},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            const fs::path in = scratch_ / "variant.flac";
            std::ofstream(in, std::ios::binary)
                .write(reinterpret_cast<const char*>(c.data.data()), std::streamsize(c.data.size()));
            (void)takeErrorInfo();
            const fs::path out = decode(in);
            const ErrorInfo info = takeErrorInfo();
            EXPECT_EQ(info.description, "");
            EXPECT_EQ(info.endMissing, c.endMissing);
            EXPECT_EQ(info.lostSeconds, 0.0);
            EXPECT_EQ(info.damage, "");
            // Whatever whole frames there are, sample for sample.
            const auto wav = readBytes(out);
            const unsigned container = (st.bits + 7) / 8 * 8;
            const auto all = expectedPcm(spec.samples, st.bits, container);
            ASSERT_GT(wav.size(), 44u);
            const size_t kept = wav.size() - 44;
            EXPECT_EQ(kept % (st.channels * container / 8 * st.blockSize) == 0 || kept == all.size(), true);
            EXPECT_EQ(kept == all.size(), !c.endMissing && c.data.size() >= bytes.size());
            EXPECT_TRUE(std::equal(wav.begin() + 44, wav.end(), all.begin()));
        }
    }
}

TEST_F(Wendsley, UnannouncedLengthGetsTheRealSizes) {
    pl::test::FlacSpec spec;
    spec.samples = pl::test::testSignal(16, 1, 5000);
    spec.channels = 1;
    spec.announceTotal = false;
    const fs::path out = decode(flac("stream.flac", spec));
    const auto wav = readBytes(out);
    ASSERT_EQ(wav.size(), 44u + 10000u);
    EXPECT_EQ(u32(wav, 40), 10000u);
    EXPECT_EQ(u32(wav, 4), 10036u);
    // The length is found from the last frame, so the progress is known all the same.
    EXPECT_EQ(events_, (std::vector<int>{81, 100}));
}

TEST_F(Wendsley, OutputThatCannotBeCreatedReleasesTheDecoder) {
    pl::test::FlacSpec spec;
    spec.samples = pl::test::testSignal(16, 2, 1000);
    const fs::path in = flac("in.flac", spec);
    ASSERT_EQ(ctrl_->initialisation(in.string()), 1);
    ctrl_->setOutputFilename((scratch_ / "missing" / "out.wav").string());
    ctrl_->Decode();
    EXPECT_TRUE(events_.empty());
    const fs::path out = scratch_ / "later.wav";
    ctrl_->setOutputFilename(out.string());
    ctrl_->Decode();  // needs a new initialisation
    EXPECT_FALSE(fs::exists(out));
}

TEST_F(Wendsley, DurationUsesItsOwnDecoderAndPathsAreUtf8) {
    pl::test::FlacSpec a;
    a.samples = pl::test::testSignal(16, 2, 4096 * 3);
    a.comments = {"ARTIST=First"};
    pl::test::FlacSpec b;
    b.sampleRate = 8000;
    b.samples = pl::test::testSignal(16, 2, 8000 * 3 + 100);
    b.comments = {"ARTIST=Second"};
    const fs::path first = flac("première ♪.flac", a);
    const fs::path second = flac("second.flac", b);
    ASSERT_EQ(ctrl_->initialisation(first.string()), 1);
    EXPECT_EQ(ctrl_->GetDuration(second.string()), 3);
    EXPECT_EQ(ctrl_->GetTagArtist(), "First" + std::string(25, ' '));
    // A long path is used whole, never cut to another file's name.
    const fs::path deep = scratch_ / std::string(120, 'd') / std::string(120, 'e');
    fs::create_directories(deep);
    const fs::path out = deep / ("sortie é" + std::string(60, 'x') + ".wav");
    ASSERT_GT(out.string().size(), 300u);
    ctrl_->setOutputFilename(out.string());
    ctrl_->Decode();
    EXPECT_EQ(readBytes(out).size(), 44u + a.samples.size() * 2);

    // By DISPID, with the path by reference.
    std::string path = second.string();
    std::vector<Variant> args{Variant::byRef(path)};
    Variant seconds;
    ASSERT_EQ(ctrl_->invoke(pl::wendsley::kDispGetDuration, InvokeKind::Method, args, &seconds), kOk);
    EXPECT_EQ(seconds.toInt(), 3);
}

TEST_F(Wendsley, RegistersItsIdentities) {
    const auto reg = loadRegistry();
    ASSERT_TRUE(reg);
    const std::string key = "CLSID\\{DA16078B-5007-4272-A508-C822EE9716AF}";
    EXPECT_EQ(reg->value(key), "Wendsley Control");
    EXPECT_EQ(reg->value(key + "\\TypeLib"), "{54D38FA8-EA9B-4D6D-B708-265D95719689}");
    EXPECT_EQ(reg->value("Wendsley.WendsleyCtrl.1\\CLSID"), "{DA16078B-5007-4272-A508-C822EE9716AF}");
    EXPECT_EQ(reg->value("CLSID\\{C438E339-055F-4501-A60D-177460BD9688}"), "Wendsley Property Page");
    EXPECT_TRUE(ctrl_.as<IDispatch>());
    Ref<IUnknown> asDispatchIid;
    EXPECT_EQ(ctrl_->queryInterface(IWendsley::iid(), asDispatchIid.putVoid()), kOk);
}

}  // namespace
