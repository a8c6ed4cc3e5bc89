/*
 * Runs the same set of tests against three decoder controls, each described by one table row
 * holding its identifiers, a matching input format and the expected output. The fixture registers
 * the row's library, creates the control and has ffmpeg encode a generated signal as input. Tests
 * then set both paths, invoke decode and watch the progress events, which arrive while that call
 * is still running and can call back into the controls. A separate test covers the one control
 * that can tell whether a file is an MP4 container.
 */
#include "audio_fixtures.h"
#include "test_support.h"

#include "controls/Colmary/colmary.h"
#include "controls/Marlquin/marlquin.h"
#include "controls/Pendrith/marlquin2.h"
#include "platform/com/com.h"
#include "platform/wav/wav_header.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

namespace fs = std::filesystem;
using namespace pl::com;

namespace {

// How the converter reaches each decoder control: by member numbers only.
struct Control {
    const char* name;
    // The part of the file name between "lib" and ".so".
    const char* library;
    const char* progId;
    Guid eventsIid;
    DispId input, output, decode, duration, cancel;
    const char* ext;          // an input of its kind, made by the ffmpeg tool
    const char* ffmpegArgs;
    int rate;
    int channels;             // of the written WAV
    // Allowed difference in frames either way. With 88277 source frames and 4096 here, a WAV of
    // 84181 to 92373 frames passes.
    int64_t tolerance;        // codec priming and padding, in samples
    const char* otherKindExt; // a readable file it must refuse
    const char* otherKindArgs;
};

// GoogleTest finds this by argument-dependent lookup and prints the name in failure messages
// instead of the raw bytes of the struct.
void PrintTo(const Control& c, std::ostream* os) { *os << c.name; }

// A new row is picked up by every DecoderControl test. The Colmary input is spread to 5.1 before
// encoding while the expected WAV has 2 channels, so that row also checks the mixdown to stereo.
// The refused kinds sit close to the accepted ones: Pendrith takes AAC in an m4a but must turn
// down a bare aac stream.
const Control kControls[] = {
    {"Marlquin", "Marlquin", pl::marlquin::kProgId, pl::marlquin::kEventsIid, pl::marlquin::kInputFile,
     pl::marlquin::kOutputFile, pl::marlquin::kDecode, pl::marlquin::kDuration, pl::marlquin::kCancel, "aac",
     "-c:a aac -b:a 128k", 44100, 2, 4096, "mp3", "-c:a libmp3lame"},
    {"Pendrith", "Pendrith", pl::marlquin2::kProgId, pl::marlquin2::kEventsIid, pl::marlquin2::kInputFile,
     pl::marlquin2::kOutputFile, pl::marlquin2::kDecode, pl::marlquin2::kDuration, pl::marlquin2::kCancel, "m4a",
     "-c:a aac -b:a 128k", 44100, 2, 2048, "aac", "-c:a aac"},
    {"Colmary", "Colmary", pl::colmary::kProgId, pl::colmary::kEventsIid, pl::colmary::kInputFile,
     pl::colmary::kOutputFile, pl::colmary::kDecode, pl::colmary::kDuration, pl::colmary::kCancel, "ac3",
     "-af aformat=channel_layouts=5.1 -c:a ac3 -b:a 384k", 48000, 2, 1536, "m4a", "-c:a aac"},
};

std::vector<fs::path> listing(const fs::path& dir) {
    std::vector<fs::path> v;
    for (auto& e : fs::directory_iterator(dir)) v.push_back(e.path().filename());
    // Directory iteration has no defined order, so the names are sorted before tests compare them
    // with a literal list.
    std::sort(v.begin(), v.end());
    return v;
}

class DecoderControl : public ::testing::TestWithParam<Control> {
protected:
    void SetUp() override {
        const Control& c = GetParam();
        // Has to precede registerLibrary and create, so that both work on this test's own
        // registry.
        setRegistryPath(scratch_ / "registry");
        std::string error;
        ASSERT_EQ(registerLibrary(pl::test::buildDir() / "lib" / ("lib" + std::string(c.library) + ".so"), &error),
                  kOk)
            << error;
        HRESULT hr = kFail;
        ctrl_ = create<IControl>(c.progId, &hr, &error);
        ASSERT_TRUE(ctrl_) << resultText(hr) << " " << error;

        // Inputs and outputs get separate folders, so listing "out" shows just what the decoders
        // left there.
        fs::create_directory(scratch_ / "in");
        // Two seconds plus 77 frames: 88277 at 44100 Hz, 96077 at 48000 Hz. Neither is a multiple
        // of the 1024 samples of an AAC frame or the 1536 of an AC-3 frame, so the last codec
        // frame is partly filled.
        frames_ = 2 * c.rate + 77;
        pl::test::writeWav(scratch_ / "src.wav", c.rate, 2, pl::test::makeSignal(c.rate, 2, frames_));
        input_ = scratch_ / "in" / (std::string("song.") + c.ext);
        ASSERT_TRUE(pl::test::ffmpegEncode(scratch_ / "src.wav", c.ffmpegArgs, input_));
        fs::create_directory(scratch_ / "out");
    }
    void TearDown() override { setRegistryPath({}); }

    // Writes both properties through their member numbers and reads the output path back. A failed
    // ASSERT here leaves this helper but not the calling test, which goes on with whatever paths
    // are set.
    void setPaths(const std::string& in, const std::string& out) {
        const Control& c = GetParam();
        std::vector<Variant> a{Variant(in)};
        ASSERT_EQ(ctrl_->invoke(c.input, InvokeKind::PropertyPut, a, nullptr), kOk);
        std::vector<Variant> b{Variant(out)};
        ASSERT_EQ(ctrl_->invoke(c.output, InvokeKind::PropertyPut, b, nullptr), kOk);
        Variant back;
        ASSERT_EQ(ctrl_->invoke(c.output, InvokeKind::PropertyGet, {}, &back), kOk);
        EXPECT_EQ(back.toString(), out);
    }
    // Invokes a member without arguments. A failing invoke is recorded but does not stop the test,
    // and the result is returned as it stands.
    Variant call(DispId id) {
        Variant r;
        EXPECT_EQ(ctrl_->invoke(id, InvokeKind::Method, {}, &r), kOk);
        return r;
    }

    pl::test::ScratchDir scratch_;
    Ref<IControl> ctrl_;
    fs::path input_;
    int64_t frames_ = 0;
};

TEST_P(DecoderControl, WritesACanonicalPcmWavWithPercentProgress) {
    const Control& c = GetParam();
    const fs::path out = scratch_ / "out" / "song.wav";
    setPaths(input_.string(), out.string());

    std::vector<int> percents;
    auto sink = EventSink::create();
    sink->on(1, [&](std::span<Variant> a) {
        // Returns from the handler alone when it fails, which keeps a[0] from being read on an
        // empty argument list while the decode continues.
        ASSERT_EQ(a.size(), 1u);
        EXPECT_EQ(a[0].type(), VarType::I2);
        percents.push_back(a[0].toInt());
    });
    Connection events(ctrl_, c.eventsIid, sink);
    ASSERT_TRUE(events.connected());

    EXPECT_EQ(call(c.decode).toInt(), 1);
    auto info = pl::wav::readInfo(out.string());
    ASSERT_TRUE(info);
    // The samples start right after the standard header, with no extra chunks in between.
    EXPECT_EQ(info->dataOffset, pl::wav::kHeaderSize);
    EXPECT_EQ(info->formatTag, 1);
    EXPECT_EQ(info->format, (pl::wav::PcmFormat{uint16_t(c.channels), uint32_t(c.rate), 16}));
    // The size stated in the header must agree with the data present, so a provisional size left
    // in the header would fail here.
    EXPECT_EQ(info->declaredBytes, info->dataBytes);
    // Bytes divided by the frame size give frames; 16-bit stereo takes 4 bytes each, so 353108
    // bytes are 88277 frames.
    EXPECT_NEAR(double(info->dataBytes / info->format.blockAlign()), double(frames_), double(c.tolerance));

    ASSERT_FALSE(percents.empty());
    EXPECT_EQ(percents.front(), 0);
    EXPECT_EQ(percents.back(), 100);
    EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end()));
    EXPECT_EQ(std::adjacent_find(percents.begin(), percents.end()), percents.end()) << "one event per change";

    Variant seconds = call(c.duration);
    EXPECT_EQ(seconds.type(), VarType::R4);
    // About 2.0 seconds in each row. The margin is wider than the codec padding, since 4096
    // samples at 44100 Hz last 0.09 seconds.
    EXPECT_NEAR(seconds.toDouble(), double(frames_) / c.rate, 0.15);
}

// Cancel arrives from the progress handler's message pumping; the decode stops, returns -1 and
// leaves no WAV; the next decode is not affected by that cancel.
TEST_P(DecoderControl, CancelInsideProgressStopsAndLeavesNoOutput) {
    const Control& c = GetParam();
    const fs::path out = scratch_ / "out" / "song.wav";
    setPaths(input_.string(), out.string());
    bool cancelled = false;
    auto sink = EventSink::create();
    sink->on(1, [&](std::span<Variant> a) {
        // Waits for 1% or more, so the decode is under way and past its opening event. The flag
        // keeps later events from cancelling again.
        if (!cancelled && a[0].toInt() >= 1) {
            cancelled = true;
            Variant ignored;
            // This call enters the control while its own decode is still on the stack, so the
            // control has to accept a nested invoke.
            EXPECT_EQ(ctrl_->invoke(c.cancel, InvokeKind::Method, {}, &ignored), kOk);
        }
    });
    Connection events(ctrl_, c.eventsIid, sink);
    EXPECT_EQ(call(c.decode).toInt(), -1);
    EXPECT_TRUE(cancelled);
    EXPECT_TRUE(listing(scratch_ / "out").empty());

    // The second decode runs without a handler, so a -1 from it could come only from a cancel that
    // was wrongly remembered.
    events.disconnect();
    call(c.cancel);   // while idle: no lasting effect
    EXPECT_EQ(call(c.decode).toInt(), 1);
    EXPECT_TRUE(fs::exists(out));
}

// Each instance keeps its own job: from inside the first control's events a second one of the
// same kind decodes another file to its end, then starts again and is cancelled from its own
// event; the first decodes its file to the end all the same.
TEST_P(DecoderControl, TwoInstancesDecodeAtOnceAndCancelOnlyTheirOwn) {
    const Control& c = GetParam();
    // About half a second, 22083 frames at 44100 Hz. That is far enough from the first file's
    // 88277 that mixed-up outputs fall outside the tolerance.
    const int64_t otherFrames = c.rate / 2 + 33;
    pl::test::writeWav(scratch_ / "short.wav", c.rate, 2, pl::test::makeSignal(c.rate, 2, otherFrames));
    const fs::path otherInput = scratch_ / "in" / (std::string("short.") + c.ext);
    ASSERT_TRUE(pl::test::ffmpegEncode(scratch_ / "short.wav", c.ffmpegArgs, otherInput));
    std::string error;
    Ref<IControl> other = create<IControl>(c.progId, nullptr, &error);
    ASSERT_TRUE(other) << error;
    // Sets both paths on the second control and decodes to the end or to a cancel. It is called
    // from the first control's handler, so the first decode stays suspended until this one
    // returns.
    auto decodeOther = [&](const fs::path& out) {
        std::vector<Variant> a{Variant(otherInput.string())};
        EXPECT_EQ(other->invoke(c.input, InvokeKind::PropertyPut, a, nullptr), kOk);
        std::vector<Variant> b{Variant(out.string())};
        EXPECT_EQ(other->invoke(c.output, InvokeKind::PropertyPut, b, nullptr), kOk);
        Variant r;
        EXPECT_EQ(other->invoke(c.decode, InvokeKind::Method, {}, &r), kOk);
        return r.toInt();
    };
    // False during the second control's first run and set to true before its next one, so the same
    // handler lets one decode finish and cancels the other.
    bool cancelOther = false;
    auto otherSink = EventSink::create();
    otherSink->on(1, [&](std::span<Variant> a) {
        if (cancelOther && a[0].toInt() >= 1) {
            Variant ignored;
            EXPECT_EQ(other->invoke(c.cancel, InvokeKind::Method, {}, &ignored), kOk);
        }
    });
    Connection otherEvents(other, c.eventsIid, otherSink);
    ASSERT_TRUE(otherEvents.connected());

    const fs::path out = scratch_ / "out" / "song.wav";
    setPaths(input_.string(), out.string());
    int events = 0;
    auto sink = EventSink::create();
    sink->on(1, [&](std::span<Variant>) {
        // Counts events of the first control only, as the second reports to its own sink. Its
        // first event runs a complete decode of the short file, its second event one that is
        // cancelled.
        if (++events == 1) {
            EXPECT_EQ(decodeOther(scratch_ / "out" / "short.wav"), 1);
        } else if (events == 2) {
            cancelOther = true;
            EXPECT_EQ(decodeOther(scratch_ / "out" / "cancelled.wav"), -1);
        }
    });
    Connection firstEvents(ctrl_, c.eventsIid, sink);
    ASSERT_TRUE(firstEvents.connected());
    EXPECT_EQ(call(c.decode).toInt(), 1);
    // More than two events show that the first decode carried on after both nested runs had
    // returned.
    EXPECT_GT(events, 2);

    Variant back;
    ASSERT_EQ(ctrl_->invoke(c.output, InvokeKind::PropertyGet, {}, &back), kOk);
    // The paths set on the second instance must not have reached the first one.
    EXPECT_EQ(back.toString(), out.string());
    // cancelled.wav must be missing: the cancelled run removes its output, while both finished
    // files stay.
    EXPECT_EQ(listing(scratch_ / "out"), (std::vector<fs::path>{"short.wav", "song.wav"}));
    for (auto [file, frames] : {std::pair{out, frames_}, {scratch_ / "out" / "short.wav", otherFrames}}) {
        auto info = pl::wav::readInfo(file.string());
        ASSERT_TRUE(info) << file;
        EXPECT_NEAR(double(info->dataBytes / info->format.blockAlign()), double(frames), double(c.tolerance)) << file;
    }
}

TEST_P(DecoderControl, RefusesWhatItCannotDecode) {
    const Control& c = GetParam();
    const fs::path other = scratch_ / "in" / (std::string("other.") + c.otherKindExt);
    ASSERT_TRUE(pl::test::ffmpegEncode(scratch_ / "src.wav", c.otherKindArgs, other));
    // The temporary stream is closed at the end of this statement, so the content is on disk
    // before a decoder opens it.
    std::ofstream(scratch_ / "in" / "garbage.bin") << std::string(3000, 'g');
    const fs::path out = scratch_ / "out" / "x.wav";
    // One valid file of the wrong kind, one without any audio structure and one that does not
    // exist. Each must yield -1 and a duration of zero.
    for (const fs::path& bad : {other, scratch_ / "in" / "garbage.bin", scratch_ / "in" / "missing.aac"}) {
        setPaths(bad.string(), out.string());
        EXPECT_EQ(call(c.decode).toInt(), -1) << bad;
        EXPECT_EQ(call(c.duration).toDouble(), 0.0) << bad;
    }
    // An output path that cannot be created, and the input itself as output.
    setPaths(input_.string(), (scratch_ / "nowhere" / "x.wav").string());
    EXPECT_EQ(call(c.decode).toInt(), -1);
    // Taken before the input is named as its own output. An equal size afterwards shows that the
    // refusal came before the file was opened for writing and truncated.
    const auto size = fs::file_size(input_);
    setPaths(input_.string(), input_.string());
    EXPECT_EQ(call(c.decode).toInt(), -1);
    EXPECT_EQ(fs::file_size(input_), size);
    EXPECT_TRUE(listing(scratch_ / "out").empty());
}

// Uses the control's name as the test suffix, so a failure reads as .../Marlquin rather than
// .../0. GoogleTest requires these names to be unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Controls, DecoderControl, ::testing::ValuesIn(kControls),
                         [](const ::testing::TestParamInfo<Control>& i) { return std::string(i.param.name); });

// The converter asks the AAC decoder whether a file is in an MP4 container before choosing the
// MP4 decoder.
TEST(MarlquinIsMp4, TellsMp4ContainersApart) {
    pl::test::ScratchDir dir;
    setRegistryPath(dir / "registry");
    ASSERT_EQ(registerLibrary(pl::test::buildDir() / "lib" / "libMarlquin.so"), kOk);
    auto ctrl = create<pl::marlquin::IMarlquin>(pl::marlquin::kProgId);
    ASSERT_TRUE(ctrl);
    pl::test::writeWav(dir / "s.wav", 44100, 2, pl::test::makeSignal(44100, 2, 30000));
    ASSERT_TRUE(pl::test::ffmpegEncode(dir / "s.wav", "-c:a aac", dir / "a.m4a"));
    ASSERT_TRUE(pl::test::ffmpegEncode(dir / "s.wav", "-c:a aac", dir / "a.aac"));
    std::ofstream(dir / "g.m4a") << "not an mp4 file at all";
    struct Case { const char* file; bool mp4; };
    // The extension is no help here: g.m4a has the right one but holds plain text. Even a missing
    // file is an ordinary "false", with the invoke itself succeeding.
    for (Case k : {Case{"a.m4a", true}, Case{"a.aac", false}, Case{"g.m4a", false}, Case{"missing.m4a", false}}) {
        std::vector<Variant> a{Variant((dir / k.file).string())};
        ASSERT_EQ(ctrl->invoke(pl::marlquin::kInputFile, InvokeKind::PropertyPut, a, nullptr), kOk);
        Variant r;
        ASSERT_EQ(ctrl->invoke(pl::marlquin::kIsMp4, InvokeKind::Method, {}, &r), kOk);
        EXPECT_EQ(r.type(), VarType::Bool);
        EXPECT_EQ(r.toBool(), k.mp4) << k.file;
    }
    // Marlquin itself also decodes AAC from an MP4 file.
    ctrl->SetInputFile((dir / "a.m4a").string());
    // 30000 frames at 44100 Hz last 0.68 seconds, so half a second leaves room for differences in
    // the reported length.
    EXPECT_GT(ctrl->Duration(), 0.5f);
    ctrl->SetOutputFile((dir / "a.wav").string());
    EXPECT_EQ(ctrl->Decode(), 1);
    ctrl.reset();
    // Clears the registry path so that later tests do not look in this test's scratch folder.
    setRegistryPath({});
}

}  // namespace
