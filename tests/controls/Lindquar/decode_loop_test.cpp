/*
 * Runs the decode loop and the job around it on scripted streams, so no compressed file is needed.
 * A stream hands out frames, the loop reports progress and passes the values to an output, and its
 * result tells why it ended, how much was done and whether a stretch was dropped. Two units are in
 * use: steps, done and droppedAt count samples per channel, while writes, room and the length
 * limit count single values, that is samples times channels. The job test writes real WAV files
 * and reads their headers back.
 */
#include "controls/Lindquar/decode_loop.h"
#include "controls/Lindquar/lindquar_job.h"
#include "platform/wav/wav_header.h"
#include "test_support.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <vector>

using namespace pl::lindquar;

namespace {

// A stream that plays a script of frame results; sample values encode frame and position.
class ScriptedStream : public MpcStream {
public:
    struct Step {
        MpcFrameStatus status;
        uint32_t samples;
    };
    ScriptedStream(MpcStreamInfo info, std::vector<Step> steps) : info_(info), steps_(std::move(steps)) {}
    MpcStreamInfo info() const override { return info_; }
    MpcFrameStatus nextFrame(float* buffer, uint32_t& samples) override {
        // Counted even past the end of the script, so that a test can notice a loop that goes on
        // decoding after a failure.
        ++calls;
        // Past the script the stream keeps failing, as a broken one would.
        Step s = next_ < steps_.size() ? steps_[next_++] : Step{MpcFrameStatus::Error, 0};
        // The count is passed on whatever the status, so a step can pair Error with 1152 samples
        // and check that the loop goes by the status.
        samples = s.samples;
        const uint64_t values = uint64_t(s.samples) * info_.channels;
        // next_ has already moved on, so the first frame starts at 1.0, the second at 2.0, and
        // position i adds i / 10000. The second bound keeps an oversized frame from writing past
        // the buffer while its full count is still reported: 2305 stereo samples would be 4610
        // values.
        for (uint64_t i = 0; i < values && i < kBufferValues; ++i) buffer[i] = float(next_) + float(i) / 10000.0f;
        return s.status;
    }
    int calls = 0;

private:
    MpcStreamInfo info_;
    std::vector<Step> steps_;
    size_t next_ = 0;
};

class RecordingOutput : public PcmOutput {
public:
    // Takes at most what room allows, as a full disk would, and returns how much it took; a return
    // below count is how the loop learns of a write failure. writes records the size that was
    // asked for, all the values that were accepted.
    uint32_t writeFloat(const float* values, uint32_t count) override {
        const uint32_t n = std::min(count, room);
        room -= n;
        writes.push_back(count);
        all.insert(all.end(), values, values + n);
        return n;
    }
    uint32_t room = ~0u;
    std::vector<uint32_t> writes;
    std::vector<float> all;
};

struct Event {
    int32_t total, done;
    // The number of writes already made when the event arrived, which gives the order of events
    // and writes.
    size_t writesBefore;
};

constexpr uint64_t kNoLimit = ~0ull;

}  // namespace

TEST(LindquarLoop, FramesThenEndMark) {
    // A stereo stream that announces more samples than its frames deliver.
    ScriptedStream s({44100, 2, 5000}, {{MpcFrameStatus::Frame, 1152}, {MpcFrameStatus::Frame, 0}, {MpcFrameStatus::Frame, 1152},
                                        {MpcFrameStatus::End, 0}});
    RecordingOutput out;
    std::vector<Event> events;
    pl::CancelFlag cancel{0};
    auto r = runDecodeLoop(s, out, [&](int32_t t, int32_t d) { events.push_back({t, d, out.writes.size()}); }, cancel,
                           kNoLimit);
    EXPECT_EQ(r.end, LoopEnd::Finished);
    // Adds up what the frames delivered, 1152 + 0 + 1152, and not the 5000 announced. The writes
    // below also read 2304, but those are values of a single frame: 1152 samples times 2 channels.
    EXPECT_EQ(r.done, 2304u);
    EXPECT_EQ(out.writes, (std::vector<uint32_t>{2304, 0, 2304}));
    // The frame without samples still gives an event and a write of 0 values, while the end mark
    // gives neither.
    ASSERT_EQ(events.size(), 3u);
    for (size_t i = 0; i < events.size(); ++i) {
        EXPECT_EQ(events[i].total, 5000);
        EXPECT_EQ(events[i].writesBefore, i) << "the event comes before its frame is written";
    }
    // The count in an event already includes its own frame, although that frame is not written
    // yet.
    EXPECT_EQ(events.back().done, 2304);
    EXPECT_EQ(out.all[0], 1.0f);
}

TEST(LindquarLoop, StopsAtDecodeErrorsAndOversizedFrames) {
    struct Case {
        const char* what;
        uint32_t channels;
        std::vector<ScriptedStream::Step> steps;
        uint64_t maxValues;
        LoopEnd end;
        uint32_t done;
    };
    // In the case with the limit of 3000, the first frame brings 1152 * 2 = 2304 values and fits;
    // the second would make 4608, so it is refused and done stays at 1152. A dropped stretch does
    // not end the loop and adds no samples: 1152 + 671 = 1823, with the gap placed at 1152.
    const Case cases[] = {
        {"error after one frame", 2, {{MpcFrameStatus::Frame, 1152}, {MpcFrameStatus::Error, 0}}, kNoLimit,
         LoopEnd::DecodeError, 1152},
        {"error at once", 1, {{MpcFrameStatus::Error, 1152}}, kNoLimit, LoopEnd::DecodeError, 0},
        {"frame larger than the buffer", 2, {{MpcFrameStatus::Frame, 2305}}, kNoLimit, LoopEnd::DecodeError, 0},
        {"more than a WAV header can describe", 2, {{MpcFrameStatus::Frame, 1152}, {MpcFrameStatus::Frame, 1152}}, 3000,
         LoopEnd::TooLong, 1152},
        {"disk full", 2, {{MpcFrameStatus::Frame, 1152}, {MpcFrameStatus::Frame, 1152}}, kNoLimit, LoopEnd::WriteError, 1152},
        {"mono frames", 1, {{MpcFrameStatus::Frame, 1152}, {MpcFrameStatus::Frame, 100}, {MpcFrameStatus::End, 0}}, kNoLimit,
         LoopEnd::Finished, 1252},
        {"a dropped stretch", 2,
         {{MpcFrameStatus::Frame, 1152}, {MpcFrameStatus::Dropped, 0}, {MpcFrameStatus::Frame, 671}, {MpcFrameStatus::End, 0}},
         kNoLimit, LoopEnd::Finished, 1823},
    };
    for (const auto& c : cases) {
        ScriptedStream s({44100, c.channels, 100000}, c.steps);
        RecordingOutput out;
        // Less than the 2304 values of one frame, so the very first write falls short. That frame
        // is still counted in done, which is why 1152 is expected.
        if (c.end == LoopEnd::WriteError) out.room = 2000;
        pl::CancelFlag cancel{0};
        auto r = runDecodeLoop(s, out, nullptr, cancel, c.maxValues);
        EXPECT_EQ(r.end, c.end) << c.what;
        EXPECT_EQ(r.done, c.done) << c.what;
        // After a short write the output holds 2000 values while done stands for 2304, so the two
        // are not compared in that case.
        if (c.end != LoopEnd::WriteError) {
            EXPECT_EQ(out.all.size(), size_t(c.done) * c.channels) << c.what;
        }
        // Not an exact match, because a loop may end before its script does: the full disk stops
        // it after the first of two frames.
        EXPECT_LE(s.calls, int(c.steps.size())) << c.what << ": no decoding after the failure";
        const bool dropped = std::any_of(c.steps.begin(), c.steps.end(),
                                         [](const auto& st) { return st.status == MpcFrameStatus::Dropped; });
        EXPECT_EQ(r.dropped, dropped) << c.what;
        if (dropped) {
            EXPECT_EQ(r.droppedAt, 1152u) << c.what;
        }
    }
}

TEST(LindquarLoop, CancelFromTheFirstEventKeepsThatFrame) {
    // Ten frames are ready, so the loop can end after one of them only because of the cancel.
    ScriptedStream s({48000, 2, 1u << 20}, std::vector<ScriptedStream::Step>(10, {MpcFrameStatus::Frame, 1152}));
    RecordingOutput out;
    pl::CancelFlag cancel{0};
    int events = 0;
    auto r = runDecodeLoop(s, out, [&](int32_t, int32_t) {
        // The event comes before its frame is written, yet that frame is still written and
        // counted; the flag takes effect before the next frame is decoded.
        if (++events == 1) cancel = 1;
    }, cancel, kNoLimit);
    EXPECT_EQ(r.end, LoopEnd::Cancelled);
    EXPECT_EQ(events, 1);
    EXPECT_EQ(r.done, 1152u);
    EXPECT_EQ(out.writes, std::vector<uint32_t>{2304});

    // A cancel byte already set stops the loop before the first frame.
    RecordingOutput none;
    ScriptedStream s2({48000, 2, 0}, {{MpcFrameStatus::Frame, 1152}});
    // cancel still holds the 1 set by the first run, so this stream is never asked for a frame.
    r = runDecodeLoop(s2, none, nullptr, cancel, kNoLimit);
    EXPECT_EQ(r.end, LoopEnd::Cancelled);
    EXPECT_EQ(s2.calls, 0);
}

// The job around the loop: a decode that breaks off at a damaged frame keeps what decoded and
// tells what is missing from where (damaged when the file still holds its end mark, cut short
// when not); a finished one leaves a WAV file whose header matches its samples.
TEST(LindquarJob, DecodeErrorKeepsWhatDecodedAndTellsWhatIsLost) {
    pl::test::ScratchDir dir;
    const auto out = dir / "out.wav";
    for (const bool endMarked : {false, true}) {
        SCOPED_TRACE(endMarked ? "end marked" : "cut short");
        int events = 0;
        auto broken = std::make_unique<ScriptedStream>(
            MpcStreamInfo{44100, 2, 4000, endMarked},
            std::vector<ScriptedStream::Step>{{MpcFrameStatus::Frame, 1152}, {MpcFrameStatus::Error, 0}});
        DecodeJob job;
        // A decode that broke off still returns 1, because a usable file was kept; what is missing
        // has to be read from lastLoss.
        EXPECT_EQ(job.decodeStream(std::move(broken), out.string(), [&](int32_t, int32_t) { ++events; }), 1);
        EXPECT_EQ(events, 1);
        auto kept = pl::wav::readInfo(out.string());
        ASSERT_TRUE(kept);
        // 1152 samples of 2 channels at 2 bytes each make 4608 bytes, so the header describes what
        // was decoded and not the 4000 samples announced.
        EXPECT_EQ(kept->declaredBytes, 1152u * 2 * 2);
        // The loss starts where decoding stopped, 1152 / 44100 or about 0.026 s, and covers the
        // other 2848 announced samples, about 0.065 s.
        EXPECT_DOUBLE_EQ(job.lastLoss().from, 1152.0 / 44100);
        EXPECT_DOUBLE_EQ(job.lastLoss().seconds, (4000.0 - 1152) / 44100);
        EXPECT_EQ(job.lastLoss().cut, !endMarked);
        // Removed so that the second round cannot pass by reading the file left by the first.
        std::filesystem::remove(out);
    }

    // Announces 4000 samples but reaches its end mark after 2304, so the checks below show that
    // the header follows the samples written.
    auto good = std::make_unique<ScriptedStream>(MpcStreamInfo{32000, 1, 4000},
                                                 std::vector<ScriptedStream::Step>{{MpcFrameStatus::Frame, 1152},
                                                                                   {MpcFrameStatus::Frame, 1152},
                                                                                   {MpcFrameStatus::End, 0}});
    EXPECT_EQ(DecodeJob().decodeStream(std::move(good), out.string(), nullptr), 1);
    auto info = pl::wav::readInfo(out.string());
    ASSERT_TRUE(info);
    EXPECT_EQ(info->format, (pl::wav::PcmFormat{1, 32000, 16}));
    EXPECT_EQ(info->declaredBytes, 2304u * 2);
    // The 44-byte header is followed by 2304 mono samples of 2 bytes, 4652 bytes in all, with
    // nothing after them.
    EXPECT_EQ(std::filesystem::file_size(out), 44u + 2304u * 2);
}
