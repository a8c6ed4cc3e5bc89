/*
 * Runs one encode from the input to a finished stream. The input is opened and checked, its tags
 * are collected and the analyser is started before any output is made. Blocks of kFrameSamples
 * then pass through the PCM window, the filter bank, the analyser and the frame coder into the
 * writer's bits, until the frames cover the samples plus the filter delay. The working set carries
 * state between frames, so they are coded strictly in order. The closing steps also have a fixed
 * order: input, stream, header, tag, close, move.
 */
#include "controls/Ostrafen/encoder.h"

#include <algorithm>
#include <cfenv>
#include <cstdio>
#include <cstring>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "controls/Ostrafen/filter_bank.h"
#include "controls/Ostrafen/frame_coder.h"
#include "controls/Ostrafen/output.h"
#include "controls/Ostrafen/pcm_input.h"
#include "controls/Ostrafen/stream_writer.h"
#include "controls/Ostrafen/tags/ape_tag.h"
#include "platform/file/regular_file.h"
#include "platform/temp/leftovers.h"

namespace pl::ostrafen {

const char* statusText(EncodeStatus s) {
    switch (s) {
    case EncodeStatus::Finished: return "encoded";
    case EncodeStatus::Cancelled: return "cancelled";
    case EncodeStatus::CannotOpenInput: return "the input cannot be opened";
    case EncodeStatus::NotPcmWav: return "the input is not a PCM WAV file";
    case EncodeStatus::UnsupportedRate: return "sampling rate not 44100, 48000, 37800 or 32000 Hz";
    case EncodeStatus::UnsupportedBits: return "bits per sample not 8 to 32";
    case EncodeStatus::UnsupportedChannels: return "channels not 1 to 8";
    case EncodeStatus::OutputIsInput: return "the output is the input file";
    case EncodeStatus::CannotOpenOutput: return "the output cannot be created";
    case EncodeStatus::OutputNotSeekable: return "the output is not a file that can be rewritten in place";
    case EncodeStatus::WriteFailed: return "the output could not be written (disk full?)";
    case EncodeStatus::ReadFailed: return "the input could not be read";
    case EncodeStatus::DecoderNotFound: return "the input's decoder program was not found";
    case EncodeStatus::DecoderFailed: return "the input's decoder program failed";
    case EncodeStatus::DecoderStalled: return "the input's decoder program stopped sending audio";
    }
    return "unknown";
}

std::string describe(const EncodeResult& r) {
    std::string t = statusText(r.status);
    if (!r.reason.empty()) t += " (" + r.reason + ")";
    return t;
}

namespace {

// Rounding to nearest is what the quantiser relies on; the caller's environment comes back on
// every path.
class FloatEnvironment {
public:
    FloatEnvironment() {
        // Saved before the mode is changed, so the destructor brings back the caller's rounding
        // mode and exception flags together.
        std::fegetenv(&saved_);
        std::fesetround(FE_TONEAREST);
    }
    ~FloatEnvironment() { std::fesetenv(&saved_); }
    FloatEnvironment(const FloatEnvironment&) = delete;
    FloatEnvironment& operator=(const FloatEnvironment&) = delete;

private:
    std::fenv_t saved_;
};

// The frame's working set: large, so on the heap, allocated once per encode.
struct WorkingSet {
    PcmWindow pcm{};
    SubbandSamples subbands{};
    FrameCoding frame{};
    // Holds the previous frame's band count and scalefactors, from which encodeFrame takes its
    // differences.
    CoderMemory coder{};
    AnalysisFilter filter;
};

// Opens the output; refuses what cannot be rewritten in place. A file is written under a hidden
// name beside it (`partial`), moved onto its name only once it is whole, as `how` says; standard
// output and /dev/null are written as they are.
EncodeStatus openOutput(const std::string& name, std::FILE** f, pl::temp::PartialFile* partial, pl::temp::Commit* how) {
    if (name == "-" || name == "/dev/stdout") {
        // A duplicate, so closing the stream at the end leaves the process's own standard output
        // open.
        const int fd = ::dup(STDOUT_FILENO);
        if (fd < 0) return EncodeStatus::CannotOpenOutput;
        *f = ::fdopen(fd, "wb");
        // fdopen takes over the descriptor only when it succeeds; after a failure it is still ours
        // to close.
        if (!*f) {
            ::close(fd);
            return EncodeStatus::CannotOpenOutput;
        }
    } else {
        struct stat st{};
        const bool exists = ::stat(name.c_str(), &st) == 0;
        *how = pl::temp::commitFor(name);
        // Opening a pipe or a device for writing could block or go nowhere.
        if (exists && S_ISDIR(st.st_mode)) return EncodeStatus::CannotOpenOutput;
        if (exists && !S_ISREG(st.st_mode) && name != "/dev/null") return EncodeStatus::OutputNotSeekable;
        // Past the two tests above only /dev/null gets here. It is opened directly, because a
        // finished file moved onto its name would take the device's place.
        if (exists && !S_ISREG(st.st_mode)) {
            *f = std::fopen(name.c_str(), "wb");
        } else {
            auto made = pl::temp::createPartialBeside(name);
            if (!made) return EncodeStatus::CannotOpenOutput;
            *partial = std::move(*made);
            // The stream owns the descriptor from here on, while `partial` still answers for the
            // file's name.
            const int fd = partial->takeFd();
            *f = ::fdopen(fd, "wb");
            if (!*f) ::close(fd);
        }
        if (!*f) return EncodeStatus::CannotOpenOutput;
    }
    // A seek that moves nothing still fails on a pipe, which shows before the first byte whether
    // the header can be rewritten later.
    if (fseeko(*f, 0, SEEK_CUR) != 0) {
        std::fclose(*f);
        *f = nullptr;
        return EncodeStatus::OutputNotSeekable;
    }
    return EncodeStatus::Finished;
}

// Compares device and inode, so links and differently spelled paths count as the same file. False
// when either name cannot be examined, as with an output that does not exist yet.
bool sameFile(const std::string& a, const std::string& b) {
    struct stat sa{}, sb{};
    if (::stat(a.c_str(), &sa) != 0 || ::stat(b.c_str(), &sb) != 0) return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// Capped before narrowing: 3000000000 samples are reported as 2147483647, not as a negative
// number.
int32_t toLong(uint64_t v) { return int32_t(std::min<uint64_t>(v, 0x7FFFFFFF)); }

// Filter-bank delay: the decoder drops this many samples at the start.
constexpr uint64_t kDelay = 481;

}  // namespace

EncodeResult encode(const EncodeRequest& rq) {
    FloatEnvironment fenv;
    EncodeResult result;
    // Returns a copy of `result`, so a reason has to be stored before this is called.
    auto fail = [&](EncodeStatus s) {
        result.status = s;
        return result;
    };

    PcmInput input;
    if (const EncodeStatus s = input.open(rq.inFile, rq.cancel); s != EncodeStatus::Finished) {
        result.reason = input.LastError();
        return fail(s);
    }
    const InputInfo& info = input.info();
    const uint32_t rate = uint32_t(info.sampleRate);
    // The second test refuses fractional rates: 44100.5 is cut to 44100 and would pass the first.
    if (sampleRateIndex(rate) < 0 || double(rate) != info.sampleRate) return fail(EncodeStatus::UnsupportedRate);
    if (info.bitsPerSample < 8 || info.bitsPerSample > 32) return fail(EncodeStatus::UnsupportedBits);
    if (info.channels < 1 || info.channels > 8) return fail(EncodeStatus::UnsupportedChannels);
    if (sameFile(rq.inFile, rq.outFile)) return fail(EncodeStatus::OutputIsInput);

    // The input's own tags travel into the stream's APE tag. A missing or damaged tag only
    // means nothing is carried; devices are not read twice.
    tags::TagItemList tagItems;
    // With position 0, rfind can match only at the start, which makes this a prefix test.
    if (rq.inFile.rfind("/dev/", 0) != 0) {
        if (std::FILE* f = pl::file::openRegularFile(rq.inFile)) {
            (void)tagItems.readApeTag(f);
            (void)tagItems.readId3v1Tag(f);
            std::fclose(f);
        }
    }

    FrameAnalyser* analyser = rq.analyser;
    if (!analyser) return fail(EncodeStatus::CannotOpenInput);
    const float quality = float(std::clamp(rq.quality, 0, 10));
    EncoderSettings settings;
    const StreamFormat format{info.sampleRate, info.channels, info.bitsPerSample, info.totalSamples};
    analyser->start(format, quality, settings);
    // The analyser may have changed the value; the clamp keeps it a valid index into the arrays of
    // kBands entries.
    settings.maxBand = std::clamp(settings.maxBand, 1, kBands - 1);
    const int maxBand = settings.maxBand;

    std::FILE* file = nullptr;
    pl::temp::PartialFile partial;  // removed when it goes away unmoved, after `out` is closed
    pl::temp::Commit how = pl::temp::Commit::KeepOthers;
    if (const EncodeStatus s = openOutput(rq.outFile, &file, &partial, &how); s != EncodeStatus::Finished) return fail(s);
    FileOutput out(file);
    StreamWriter writer(out);
    // Ends the input as after a cancel and closes the output before the partial file is discarded.
    // Failures from the first packet until the output's own close come through here.
    auto writeFailed = [&](EncodeStatus s) {
        (void)input.finish(true);
        (void)out.close();
        partial.discard();
        return fail(s);
    };

    uint64_t total = info.totalSamples;
    // Kept until the end, where it is written again if the sample count turned out different. An
    // input with more than two channels is announced as two.
    StreamHeader header{total, rate, maxBand, std::min<uint32_t>(info.channels, 2), settings.msEnabled};
    if (!writer.begin() || !writer.writeStreamHeader(header) || !writer.writeReplayGain() ||
        !writer.writeEncoderInfo(settings.profileValue, settings.pnsStrength > 0.0f) ||
        !writer.writeSeekOffsetPlaceholder())
        return writeFailed(EncodeStatus::WriteFailed);

    auto ws = std::make_unique<WorkingSet>();
    PcmWindow& pcm = ws->pcm;
    bool silent = false, wasSilent = false;
    auto readFailed = [&] {
        // The reason and the failure status are both taken before writeFailed finishes the input.
        result.reason = input.LastError();
        return writeFailed(input.failure());
    };
    uint32_t lastRead = input.readBlock(uint32_t(std::min<uint64_t>(total, kFrameSamples)), pcm, silent);
    if (input.failed()) return readFailed();
    if (input.atEnd()) total = lastRead;
    if (lastRead > 0) {
        // No frame came before, so the lead-in repeats the first sample as if the signal had been
        // constant. The filter keeps a history of its own and is primed below with the same
        // values.
        for (float* b : {pcm.L, pcm.R, pcm.M, pcm.S}) std::fill(b, b + kLeadIn, b[kLeadIn]);
    }
    ws->filter.prime(pcm.L[kLeadIn], pcm.R[kLeadIn]);
    uint64_t samplesRead = lastRead;
    uint64_t frames = 0;
    bool cancelled = false;

    // Tested at the bottom, so even an empty input gives one frame. 671 samples fit in one frame,
    // as 671 + 481 = 1152; 1152 samples need two.
    do {
        // A short block is extended with its last sample. When nothing was read, the index kLeadIn
        // - 1 falls on the end of the previous frame, which is then held.
        if (lastRead < kFrameSamples && frames > 0) {
            for (float* b : {pcm.L, pcm.R, pcm.M, pcm.S})
                std::fill(b + kLeadIn + lastRead, b + kWindowSamples, b[kLeadIn - 1 + lastRead]);
        }
        // Resolutions left at 0 make encodeFrame write an empty frame, which is what a skipped
        // analysis relies on.
        std::memset(ws->frame.resolution, 0, sizeof ws->frame.resolution);
        std::memset(ws->frame.msFlags, 0, sizeof ws->frame.msFlags);
        // The first silent block after sound is still analysed, because the filter's 480 kept
        // samples hold the end of that sound. From the second on, the history itself comes from a
        // silent block.
        if (!(silent && wasSilent)) {
            ws->filter.analyse(pcm, ws->subbands, maxBand);
            analyser->analyse(pcm, ws->subbands, ws->frame);
        }
        wasSilent = silent;
        encodeFrame(ws->frame, ws->coder, writer.bits(), maxBand, settings.msEnabled, writer.framesInPacket() == 0);
        if (!writer.frameCoded()) return writeFailed(EncodeStatus::WriteFailed);
        ++frames;
        if (rq.progress) rq.progress(toLong(total), toLong(std::min(frames * kFrameSamples, total)));
        // Tested right after the callback, so a flag raised there takes effect before another
        // block is awaited.
        if (rq.cancel && rq.cancel->load() != 0) {
            cancelled = true;
            break;
        }
        // Positions 1152..1599 become the next lead-in. This has to come before the read, which
        // overwrites the window from position 448.
        for (float* b : {pcm.L, pcm.R, pcm.M, pcm.S}) std::memmove(b, b + kFrameSamples, sizeof(float) * kLeadIn);
        // The inner min keeps the unsigned subtraction from wrapping. With a total of 2000 the
        // requests are 1152, 848 and then 0, and the third frame only flushes the delay.
        lastRead = input.readBlock(uint32_t(std::min<uint64_t>(total - std::min(samplesRead, total), kFrameSamples)),
                                   pcm, silent);
        samplesRead += lastRead;
        if (input.failed()) return readFailed();
        // An input that ends early lowers the total to what arrived, which also moves the end of
        // the loop.
        if (input.atEnd() || samplesRead >= total) total = std::min(total, samplesRead);
    } while (frames * kFrameSamples < total + kDelay);

    // A decoder program is heard out (or, after a cancel, ended) before the stream is closed:
    // a failure at its end still makes the whole encode a failure.
    if (!input.finish(cancelled)) return readFailed();

    // A cancelled stream announces exactly what a decoder can give back from it.
    uint64_t announced = total;
    if (cancelled) {
        // After 3 frames of a longer input, 3456 samples were read but only 3456 - 481 = 2975 can
        // be decoded.
        const uint64_t decodable = frames * kFrameSamples > kDelay ? frames * kFrameSamples - kDelay : 0;
        announced = std::min(samplesRead, decodable);
    }
    if (!writer.finish()) return writeFailed(EncodeStatus::WriteFailed);
    if (announced != header.samples) {
        header.samples = announced;
        if (!writer.rewriteStreamHeader(header)) return writeFailed(EncodeStatus::WriteFailed);
    }
    if (rq.progress) rq.progress(toLong(announced), toLong(announced));
    if (const std::vector<uint8_t> tag = tagItems.render(); !tag.empty()) {
        // The 32 bytes taken off are the APE header, which the tag's own size field does not
        // count. An oversized tag is reported and still written.
        const auto tagSize = uint32_t(tag.size() - 32);
        if (tagSize > tags::TagItemList::kRecommendedMaximum)
            std::fprintf(stderr, "\n%s\n\a", tags::tooLongMessage(tagSize).c_str());
        if (!out.write(tag.data(), tag.size())) return writeFailed(EncodeStatus::WriteFailed);
    }
    // Closing flushes buffered data and can still fail, so it must succeed before the file may
    // take its final name.
    if (!out.close()) {
        partial.discard();
        return fail(EncodeStatus::WriteFailed);
    }
    // Standard output and /dev/null never had a partial file and have nothing to move.
    if (partial.pending()) {
        if (auto moved = partial.commit(rq.outFile, how); !moved) {
            result.reason = moved.text();
            return fail(EncodeStatus::WriteFailed);
        }
    }
    result.status = cancelled ? EncodeStatus::Cancelled : EncodeStatus::Finished;
    // Set after the move, since a stalled decoder program still leaves a complete stream of what
    // it sent.
    if (!cancelled && input.stalled()) {
        result.status = EncodeStatus::DecoderStalled;
        result.reason = input.LastError();
    }
    result.samples = announced;
    result.frames = frames;
    return result;
}

}  // namespace pl::ostrafen
