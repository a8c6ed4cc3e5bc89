/*
 * Checks that encoding a WAV to FLAC keeps the samples exactly, first through the job function and
 * then through the control's encode member. The round-trip tests write a synthetic sweep, keep its
 * sample values, encode the file and let libFLAC decode the result for comparison. Progress
 * values, refused inputs, leftover files and the wording of errors are checked as well. The
 * control tests need their library registered and an event sink connected before a conversion
 * starts, which their fixture does.
 */
#include <FLAC/stream_decoder.h>
#include <FLAC/stream_encoder.h>
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

#include "controls/Wendsley_Encoder/flac_encode_job.h"
#include "controls/Wendsley_Encoder/wendsley_encoder.h"
#include "platform/com/com.h"
#include "platform/wav/wav_header.h"
#include "test_support.h"

namespace fs = std::filesystem;
using namespace pl::com;

namespace {

// Writes a WAV of a sweep; returns the samples as signed values (8-bit ones centred on 0).
std::vector<int32_t> makeWav(const fs::path& path, uint16_t channels, uint32_t rate, uint16_t bits, uint32_t frames) {
    const pl::wav::PcmFormat fmt{channels, rate, bits};
    std::vector<int32_t> values;
    std::vector<uint8_t> data;
    // Largest positive sample at this width: 127 for 8 bits, 32767 for 16, 8388607 for 24.
    const int32_t peak = (1 << (bits - 1)) - 1;
    for (uint32_t i = 0; i < frames; ++i) {
        for (uint16_t c = 0; c < channels; ++c) {
            // Each channel gets its own phase and sweep speed, so swapped or duplicated channels
            // would not compare equal. The product starts with a double, so i * i cannot overflow
            // as an integer. At 80% of peak, 8-bit values stay within -101 to 101.
            const int32_t v = static_cast<int32_t>(peak * 0.8 * std::sin(0.001 * i * i / (c + 1.0) + c));
            values.push_back(v);
            if (bits == 8) {
                // WAV stores 8-bit samples unsigned with silence at 128, so -101 becomes 27 and
                // 101 becomes 229.
                data.push_back(static_cast<uint8_t>(v + 128));
            } else {
                // Wider samples are signed and little-endian, low byte first: -2 at 16 bits is
                // written as FE FF.
                for (int b = 0; b < bits / 8; ++b) data.push_back(static_cast<uint8_t>(v >> (8 * b)));
            }
        }
    }
    const auto header = pl::wav::makeHeader(fmt, data.size());
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(header.data()), header.size());
    out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
    // RIFF chunks are padded to an even length, and the pad byte is not counted in the chunk size.
    // The 8-bit mono case needs it, with 30011 data bytes.
    if (data.size() % 2) out.put(0);
    return values;
}

struct Decoded {
    bool ok = false;
    // Kept apart from ok because libFLAC skips the comparison when the stored MD5 is all zeros,
    // which means none was recorded. Such a file could decode with ok true.
    bool md5Set = false;
    unsigned channels = 0, rate = 0, bits = 0;
    std::vector<int32_t> values;
};

// Decodes with libFLAC, checking the audio against the MD5 in STREAMINFO.
Decoded decodeFlac(const fs::path& path) {
    Decoded d;
    FLAC__StreamDecoder* dec = FLAC__stream_decoder_new();
    // Must come before the decoder is initialised; libFLAC refuses the setting afterwards.
    FLAC__stream_decoder_set_md5_checking(dec, true);
    // The callbacks capture nothing because libFLAC takes plain function pointers. They reach the
    // result through the user pointer, which is the &d handed to the init call.
    auto write = [](const FLAC__StreamDecoder*, const FLAC__Frame* frame, const FLAC__int32* const buffer[],
                    void* user) {
        auto* d = static_cast<Decoded*>(user);
        // libFLAC delivers one buffer per channel; walking samples outside and channels inside
        // restores the interleaved order that makeWav returns.
        for (unsigned i = 0; i < frame->header.blocksize; ++i)
            for (unsigned c = 0; c < frame->header.channels; ++c) d->values.push_back(buffer[c][i]);
        return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
    };
    auto meta = [](const FLAC__StreamDecoder*, const FLAC__StreamMetadata* m, void* user) {
        auto* d = static_cast<Decoded*>(user);
        if (m->type != FLAC__METADATA_TYPE_STREAMINFO) return;
        d->channels = m->data.stream_info.channels;
        d->rate = m->data.stream_info.sample_rate;
        d->bits = m->data.stream_info.bits_per_sample;
        for (auto b : m->data.stream_info.md5sum) d->md5Set = d->md5Set || b != 0;
    };
    auto error = [](const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void* user) {
        static_cast<Decoded*>(user)->ok = false;
    };
    if (FLAC__stream_decoder_init_file(dec, path.c_str(), write, meta, error, &d) ==
        FLAC__STREAM_DECODER_INIT_STATUS_OK) {
        d.ok = FLAC__stream_decoder_process_until_end_of_stream(dec);
        // finish stands first in the condition so that it runs even when decoding has already
        // failed.
        d.ok = FLAC__stream_decoder_finish(dec) && d.ok;  // false when the MD5 does not match
    }
    FLAC__stream_decoder_delete(dec);
    return d;
}

// Counts direct entries of the folder, so a temporary file left behind shows up as one too many.
std::size_t filesIn(const fs::path& dir) {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir), fs::directory_iterator{}));
}

}  // namespace

TEST(FlacEncodeJob, EncodesLosslesslyWithMd5AtEveryWidthAndLevel) {
    pl::test::ScratchDir dir;
    struct Case {
        uint16_t channels;
        uint32_t rate;
        uint16_t bits;
        int level;
    };
    // Covers both ends of the level range, mono, stereo and six channels, and the 8, 16 and 24 bit
    // widths. The two file names are reused, so from the second case on the encoder has to replace
    // an existing output.
    const Case cases[] = {{2, 44100, 16, 0}, {2, 44100, 16, 5}, {2, 44100, 16, 8},
                          {1, 22050, 8, 5},  {2, 48000, 24, 8}, {6, 48000, 16, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.bits) + " bits, level " + std::to_string(c.level));
        const fs::path wav = dir / "in.wav", flac = dir / "out.flac";
        const auto values = makeWav(wav, c.channels, c.rate, c.bits, 30011);
        std::vector<int16_t> progress;
        const auto r = pl::flacenc::encodeWavToFlac(wav.string(), flac.string(), c.level,
                                                    [&](int16_t p) { progress.push_back(p); });
        ASSERT_TRUE(r.ok) << r.error;
        const Decoded d = decodeFlac(flac);
        EXPECT_TRUE(d.ok);
        EXPECT_TRUE(d.md5Set);
        EXPECT_EQ(d.channels, c.channels);
        EXPECT_EQ(d.rate, c.rate);
        EXPECT_EQ(d.bits, c.bits);
        EXPECT_EQ(d.values, values);
        ASSERT_FALSE(progress.empty());
        EXPECT_EQ(progress.front(), 0);
        EXPECT_EQ(progress.back(), 100);
        // Sorted order together with the next check, which finds no equal neighbours, means the
        // percentages rise strictly from 0 to 100.
        EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
        EXPECT_EQ(std::adjacent_find(progress.begin(), progress.end()), progress.end());  // only changes
        // in.wav and out.flac, with nothing else beside them.
        EXPECT_EQ(filesIn(dir.path()), 2u);
    }
}

TEST(FlacEncodeJob, TheLevelReachesTheEncoder) {
    pl::test::ScratchDir dir;
    makeWav(dir / "in.wav", 2, 44100, 16, 44100);
    // A set merges equal sizes, so two entries remain only if levels 0 and 8 produced files of
    // different length from the same input.
    std::set<uintmax_t> sizes;
    for (int level : {0, 8}) {
        const fs::path out = dir / ("l" + std::to_string(level) + ".flac");
        ASSERT_TRUE(pl::flacenc::encodeWavToFlac((dir / "in.wav").string(), out.string(), level).ok);
        sizes.insert(fs::file_size(out));
    }
    EXPECT_EQ(sizes.size(), 2u);
}

TEST(FlacEncodeJob, RefusedInputsLeaveNoOutput) {
    pl::test::ScratchDir dir;
    makeWav(dir / "good.wav", 2, 44100, 16, 1000);
    { std::ofstream(dir / "text.wav") << "RIFF but not really a wave file"; }
    {
        // A float WAV: readable, but not integer PCM.
        std::ofstream out(dir / "float.wav", std::ios::binary);
        auto header = pl::wav::makeHeader(pl::wav::PcmFormat{1, 44100, 32}, 8);
        // Byte 20 is the low byte of the format tag in the 44-byte header. Changing it from 1 to 3
        // declares IEEE float while the rest of the header stays well formed.
        header[20] = 3;
        out.write(reinterpret_cast<const char*>(header.data()), header.size());
        out << std::string(8, '\0');
    }
    { std::ofstream(dir / "keep.flac") << "an existing file"; }
    struct Case {
        const char* in;
        const char* out;
        int level;
    };
    // The cases cover a missing input, two unsuitable ones, levels just outside 0 to 8, and an
    // output folder that does not exist. The last one aims a failing job at an existing file,
    // which must survive.
    const Case cases[] = {
        {"missing.wav", "a.flac", 5}, {"text.wav", "a.flac", 5},     {"float.wav", "a.flac", 5},
        {"good.wav", "a.flac", 9},    {"good.wav", "a.flac", -1},    {"good.wav", "no/such/folder/a.flac", 5},
        {"text.wav", "keep.flac", 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.in) + " -> " + c.out + " level " + std::to_string(c.level));
        const auto r = pl::flacenc::encodeWavToFlac((dir / c.in).string(), (dir / c.out).string(), c.level);
        EXPECT_FALSE(r.ok);
        EXPECT_FALSE(r.error.empty());
    }
    EXPECT_FALSE(fs::exists(dir / "a.flac"));
    // "an existing file" is 16 bytes long, so the old content was neither truncated nor replaced
    // by something of another length.
    EXPECT_EQ(fs::file_size(dir / "keep.flac"), 16u);
    EXPECT_EQ(filesIn(dir.path()), 4u);  // the three inputs and keep.flac: no temporary left
}

// Every state and start result libFLAC can report is said in words, never as its constant.
TEST(FlacEncodeJob, EncoderStatesAreSaidInWords) {
    // The loop relies on libFLAC numbering its states consecutively between these two. A state
    // without its own wording would get the fallback text and fail below, with libFLAC's name for
    // it in the message.
    for (int state = FLAC__STREAM_ENCODER_OK; state <= FLAC__STREAM_ENCODER_MEMORY_ALLOCATION_ERROR; ++state) {
        const std::string text = pl::flacenc::encoderStateText(state);
        EXPECT_EQ(text.find("FLAC__"), std::string::npos) << text;
        EXPECT_NE(text, "an unknown encoder failure") << FLAC__StreamEncoderStateString[state];
    }
    for (int s = FLAC__STREAM_ENCODER_INIT_STATUS_OK; s <= FLAC__STREAM_ENCODER_INIT_STATUS_ALREADY_INITIALIZED; ++s) {
        const std::string text = pl::flacenc::encoderInitText(s);
        EXPECT_EQ(text.find("FLAC__"), std::string::npos) << text;
        EXPECT_NE(text, "an unknown reason") << FLAC__StreamEncoderInitStatusString[s];
    }
}

TEST(FlacEncodeJob, TruncatedInputEncodesWhatIsThere) {
    pl::test::ScratchDir dir;
    const auto values = makeWav(dir / "in.wav", 2, 44100, 16, 10000);
    // A stereo 16-bit frame takes 4 bytes, so 24000 bytes of whole frames and 3 stray bytes follow
    // the 44-byte header.
    fs::resize_file(dir / "in.wav", 44 + 4 * 6000 + 3);  // header claims 10000 frames; 6000 and a bit remain
    ASSERT_TRUE(pl::flacenc::encodeWavToFlac((dir / "in.wav").string(), (dir / "out.flac").string(), 5).ok);
    const Decoded d = decodeFlac(dir / "out.flac");
    EXPECT_TRUE(d.ok);
    // Two values per frame: the first 12000 of the 20000 must come back, and the incomplete frame
    // is dropped.
    EXPECT_EQ(d.values, std::vector<int32_t>(values.begin(), values.begin() + 2 * 6000));
}

// Through the control as the converter windows call it: member 1, percentage events.
class WendsleyEncoderControl : public ::testing::Test {
protected:
    void SetUp() override {
        // Set before registering, so the registration goes to the scratch folder and create looks
        // it up there.
        setRegistryPath(scratch_ / "registry");
        ASSERT_EQ(registerLibrary(pl::test::buildDir() / "lib" / "libWendsley_Encoder.so"), kOk);
        std::string error;
        control_ = create<pl::wendsley_encoder::IWendsleyEncoder>(pl::wendsley_encoder::kProgId, nullptr, &error);
        ASSERT_TRUE(control_) << error;
        sink_ = EventSink::create();
        sink_->on(pl::wendsley_encoder::kEventConversion,
                  [this](std::span<Variant> a) { percents_.push_back(a[0].toInt()); });
        connection_ = Connection(control_, pl::wendsley_encoder::kEventsIid, sink_);
        ASSERT_TRUE(connection_.connected());
    }
    void TearDown() override {
        // The sink's handler holds a pointer to this fixture, so events are cut off before the
        // control is released.
        connection_.disconnect();
        control_.reset();
        setRegistryPath({});
    }
    // Passes input, output and level in the order the member expects and returns its result: 1 for
    // success, 0 for failure.
    int32_t encode(const fs::path& in, const fs::path& out, int16_t level) {
        std::vector<Variant> args{Variant(in.string()), Variant(out.string()), Variant(level)};
        Variant result;
        EXPECT_EQ(control_->invoke(pl::wendsley_encoder::kDispEncode, InvokeKind::Method, args, &result), kOk);
        return result.toInt();
    }

    // Declared first and therefore destroyed last, after the control and the connection.
    pl::test::ScratchDir scratch_;
    Ref<pl::wendsley_encoder::IWendsleyEncoder> control_;
    Ref<EventSink> sink_;
    Connection connection_;
    std::vector<int32_t> percents_;
};

TEST_F(WendsleyEncoderControl, MemberOneEncodesAndReportsPercentages) {
    const auto values = makeWav(scratch_ / "in.wav", 2, 44100, 16, 100000);
    EXPECT_EQ(encode(scratch_ / "in.wav", scratch_ / "out.flac", 5), 1);
    EXPECT_EQ(decodeFlac(scratch_ / "out.flac").values, values);
    // At least one event must arrive between the opening 0 and the closing 100.
    ASSERT_GE(percents_.size(), 3u);
    EXPECT_EQ(percents_.front(), 0);
    EXPECT_EQ(percents_.back(), 100);

    // Cleared so that the last check sees just the failing call, which must not even report 0.
    percents_.clear();
    EXPECT_EQ(encode(scratch_ / "missing.wav", scratch_ / "bad.flac", 5), 0);
    EXPECT_FALSE(fs::exists(scratch_ / "bad.flac"));
    EXPECT_TRUE(percents_.empty());
}
