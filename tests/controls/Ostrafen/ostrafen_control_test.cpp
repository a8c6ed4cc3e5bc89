// The control as hosts reach it: by ProgID, members by name or number, the Progression event,
// cancel from inside the event, quality shared by every instance, each instance's own encode job.
#include <gtest/gtest.h>

#include "controls/Ostrafen/ostrafen.h"
#include "ostrafen_test_util.h"
#include "test_support.h"

namespace fs = std::filesystem;
using namespace pl::com;
using namespace pl::ostrafen::test;
using pl::ostrafen::IOstrafen;

namespace {

// Drives the encoder control through its dispatch interface and checks what a host sees: answers,
// Progression events and the files written. SetUp registers the library in a scratch registry,
// creates the control by ProgID and connects a sink that records each event as a pair before
// running the test's own hook. Tests go through call(), which turns a member name into its number
// and invokes it, and then decode the output with libmpcdec. Quality is shared between instances,
// so TearDown sets it back to 0 while the control is still held.
class OstrafenControl : public ::testing::Test {
protected:
    void SetUp() override {
        // The path must be set before registerLibrary, so that the registration lands in the
        // scratch directory and create() looks it up there.
        setRegistryPath(scratch_ / "registry");
        ASSERT_EQ(registerLibrary(pl::test::buildDir() / "lib" / "libOstrafen.so"), kOk);
        std::string error;
        // The converter holds the control through the generic interface and calls by name.
        control_ = create<IControl>(pl::ostrafen::kProgId, nullptr, &error);
        ASSERT_TRUE(control_) << error;
        sink_ = EventSink::create();
        sink_->on(pl::ostrafen::kEventProgression, [this](std::span<Variant> a) {
            // The pair is stored before the hook runs, so events_.size() inside onEvent_ already
            // counts the event being delivered: it is 1 during the first one.
            events_.emplace_back(a[0].toInt(), a[1].toInt());
            if (onEvent_) onEvent_();
        });
        connection_ = Connection(control_, pl::ostrafen::kEventsIid, sink_);
        ASSERT_TRUE(connection_.connected());
        writeWav(scratch_ / "in.wav", {},
                 interleave(tones(kSamples, 44100, {{440.0, 6000.0}, {7000.0, 1000.0}}, 1, 200.0f),
                            tones(kSamples, 44100, {{550.0, 6000.0}}, 2, 200.0f)));
    }
    void TearDown() override {
        // A quality left behind would carry over into the next test in the same process.
        call("setQuality", {Variant(int32_t(0))});
        connection_.disconnect();
        control_.reset();
        setRegistryPath({});
    }
    Variant call(const char* name, std::vector<Variant> args) {
        DispId id = 0;
        // EXPECT and not ASSERT, because ASSERT returns without a value and this method has to
        // return a Variant; after a failed lookup the code therefore still goes on to the invoke.
        EXPECT_EQ(control_->memberId(name, &id), kOk) << name;
        Variant result;
        EXPECT_EQ(control_->invoke(id, InvokeKind::Method, args, &result), kOk) << name;
        return result;
    }
    int32_t encode(const fs::path& in, const fs::path& out) {
        return call("encodeFile", {Variant(in.string()), Variant(out.string())}).toInt();
    }

    // With the 481 extra samples this fills 26 frames of 1152 and part of a 27th, so the last
    // frame is a partial one.
    static constexpr uint32_t kSamples = 30000;
    pl::test::ScratchDir scratch_;
    Ref<IControl> control_;
    Ref<EventSink> sink_;
    Connection connection_;
    std::vector<std::pair<int32_t, int32_t>> events_;
    std::function<void()> onEvent_;
};

}  // namespace

TEST_F(OstrafenControl, MembersHaveTheirNumbers) {
    const std::pair<const char*, DispId> members[] = {{"encodeFile", 1}, {"setQuality", 3}, {"cancel", 4}};
    for (auto [name, want] : members) {
        DispId id = 0;
        ASSERT_EQ(control_->memberId(name, &id), kOk) << name;
        EXPECT_EQ(id, want) << name;
    }
    // The same ProgID must also yield the typed interface, which later tests use to reach a second
    // instance.
    auto typed = create<IOstrafen>(pl::ostrafen::kProgId);
    ASSERT_TRUE(typed);
}

TEST_F(OstrafenControl, EncodesWithEventsAndQualityFromAnyInstance) {
    EXPECT_EQ(encode(scratch_ / "in.wav", scratch_ / "q0.mpc"), 1);
    // Adding 1151 rounds the division up: 31632 / 1152 gives 27 frames, so 28 events are expected,
    // the last being the closing one.
    const int32_t frames = (kSamples + 481 + 1151) / 1152;
    ASSERT_EQ(events_.size(), size_t(frames) + 1);
    EXPECT_EQ(events_.front(), std::make_pair(int32_t(kSamples), 1152));
    EXPECT_EQ(events_.back(), std::make_pair(int32_t(kSamples), int32_t(kSamples)));
    const Decoded d = decodeMpc(scratch_ / "q0.mpc");
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.left.size(), kSamples);
    EXPECT_FLOAT_EQ(d.profile, 5.0f);

    // Quality set through another instance holds for this one; out of range is clamped.
    auto other = create<IOstrafen>(pl::ostrafen::kProgId);
    ASSERT_TRUE(other);
    other->setQuality(10);
    EXPECT_EQ(encode(scratch_ / "in.wav", scratch_ / "q10.mpc"), 1);
    // The profile read back is the quality plus 5: 0 gave 5 above, and 10 gives 15.
    EXPECT_FLOAT_EQ(decodeMpc(scratch_ / "q10.mpc").profile, 15.0f);
    EXPECT_GT(fs::file_size(scratch_ / "q10.mpc"), fs::file_size(scratch_ / "q0.mpc"));
    other->setQuality(-7);
    EXPECT_EQ(encode(scratch_ / "in.wav", scratch_ / "qneg.mpc"), 1);
    // -7 is clamped to 0, so the two files must match byte for byte, which also requires the
    // encoder to be repeatable. readBytes answers an empty vector for an unreadable file, so this
    // comparison relies on the checks before it.
    EXPECT_EQ(readBytes(scratch_ / "qneg.mpc"), readBytes(scratch_ / "q0.mpc"));
}

TEST_F(OstrafenControl, CancelFromAnEventAnswersOneWithAShortValidStream) {
    call("cancel", {});  // before the job: no effect on it
    onEvent_ = [this] {
        // Cancelling in the third event lets three frames stand; one closing event follows, which
        // makes four.
        if (events_.size() == 3) call("cancel", {});
    };
    EXPECT_EQ(encode(scratch_ / "in.wav", scratch_ / "out.mpc"), 1);
    ASSERT_EQ(events_.size(), 4u);
    // Three frames span 3456 samples, less 481 gives 2975. The closing event reports this number
    // as the total too, in place of 30000.
    const int32_t coded = 3 * 1152 - 481;
    EXPECT_EQ(events_.back(), std::make_pair(coded, coded));
    const Decoded d = decodeMpc(scratch_ / "out.mpc");
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.samples, uint64_t(coded));
    EXPECT_EQ(d.left.size(), size_t(coded));
}

// Each instance keeps its own job: a second control encoding another file from inside the
// first one's event, and cancelled there, stops only its own encode; the first one encodes its
// file to the end.
TEST_F(OstrafenControl, TwoInstancesEncodeAtOnceAndCancelOnlyTheirOwn) {
    // Mono and half as long, so a mix-up between the two jobs would show in the channel count and
    // in the length.
    writeWav(scratch_ / "other.wav", {.channels = 1}, tones(kSamples / 2, 44100, {{1000.0, 8000.0}}, 3, 200.0f));
    std::string error;
    Ref<IOstrafen> other = create<IOstrafen>(pl::ostrafen::kProgId, nullptr, &error);
    ASSERT_TRUE(other) << error;
    std::vector<std::pair<int32_t, int32_t>> otherEvents;
    Ref<EventSink> otherSink = EventSink::create();
    otherSink->on(pl::ostrafen::kEventProgression, [&](std::span<Variant> a) {
        otherEvents.emplace_back(a[0].toInt(), a[1].toInt());
        // Runs in each event of the second control, the closing one included; the first call is
        // what ends its job after one frame.
        other->cancel();
    });
    Connection otherConnection(other, pl::ostrafen::kEventsIid, otherSink);
    ASSERT_TRUE(otherConnection.connected());
    onEvent_ = [&] {
        // Without this test the nested encode would start again in every later event of the first
        // control and overwrite other.mpc.
        if (events_.size() == 1) {
            EXPECT_EQ(other->encodeFile((scratch_ / "other.wav").string(), (scratch_ / "other.mpc").string()), 1);
        }
    };
    EXPECT_EQ(encode(scratch_ / "in.wav", scratch_ / "first.mpc"), 1);
    ASSERT_EQ(events_.size(), size_t((kSamples + 481 + 1151) / 1152) + 1);
    EXPECT_EQ(events_.back(), std::make_pair(int32_t(kSamples), int32_t(kSamples)));
    const Decoded first = decodeMpc(scratch_ / "first.mpc");
    ASSERT_TRUE(first.ok);
    EXPECT_EQ(first.channels, 2u);
    EXPECT_EQ(first.left.size(), kSamples);

    // The second wrote its own file: mono, one frame of its input, then its last event.
    const int32_t coded = 1152 - 481;
    ASSERT_EQ(otherEvents.size(), 2u);
    EXPECT_EQ(otherEvents.back(), std::make_pair(coded, coded));
    const Decoded second = decodeMpc(scratch_ / "other.mpc");
    ASSERT_TRUE(second.ok);
    EXPECT_EQ(second.channels, 1u);
    EXPECT_EQ(second.left.size(), size_t(coded));
    otherConnection.disconnect();
}

// Covers a rate of 22050 Hz, a missing input and an output path equal to the input. The refusal is
// the returned 0; the invoke itself still has to succeed, because call() expects kOk.
TEST_F(OstrafenControl, RefusedInputAnswersZeroWithoutEventsOrOutput) {
    writeWav(scratch_ / "22k.wav", {.rate = 22050}, std::vector<float>(2000, 100.0f));
    EXPECT_EQ(encode(scratch_ / "22k.wav", scratch_ / "out.mpc"), 0);
    EXPECT_EQ(encode(scratch_ / "missing.wav", scratch_ / "out.mpc"), 0);
    EXPECT_EQ(encode(scratch_ / "in.wav", scratch_ / "in.wav"), 0);
    EXPECT_TRUE(events_.empty());
    EXPECT_FALSE(fs::exists(scratch_ / "out.mpc"));
}
