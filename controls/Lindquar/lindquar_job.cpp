#include "controls/Lindquar/lindquar_job.h"

#include "controls/common/wav_writer.h"

#include <cstdio>
#include <filesystem>

namespace pl::lindquar {

namespace {

// The largest number of 16-bit values whose data chunk a WAV header can still describe.
constexpr uint64_t kMaxWavValues = (0xFFFFFFFFull - 36) / 2;


class WriterOutput final : public PcmOutput {
public:
    explicit WriterOutput(pl::wavout::WavWriter& w) : w_(w) {}
    uint32_t writeFloat(const float* values, uint32_t count) override {
        return pl::wavout::wavWriterWriteFloat(w_, values, count);
    }

private:
    pl::wavout::WavWriter& w_;
};

// Removes the incomplete output of a failed decode; only ever a regular file this job wrote.
void removeOutput(const std::string& path) {
    std::error_code ec;
    if (std::filesystem::is_regular_file(std::filesystem::path(path), ec)) std::filesystem::remove(path, ec);
}

}  // namespace

int32_t DecodeJob::decodeFile(const std::string& inFile, const std::string& outFile, const ProgressFn& progression) {
    cancelRequested_ = 0;
    failure_ = {};
    bool notOpened = false;
    auto stream = openMpcFile(inFile, &notOpened);
    if (!stream) {
        failure_.fail(notOpened ? "cannot open " + inFile : inFile + " is not a Musepack stream");
        return 0;
    }
    std::error_code ec;
    if (std::filesystem::equivalent(inFile, outFile, ec)) {
        // Creating the output would truncate the input under the decoder.
        failure_.fail("the output " + outFile + " is the input file");
        return 0;
    }
    return decodeStream(std::move(stream), outFile, progression);
}

int32_t DecodeJob::decodeStream(std::unique_ptr<MpcStream> stream, const std::string& outFile,
                                const ProgressFn& progression) {
    cancelRequested_ = 0;
    failure_ = {};
    lost_ = {};
    const MpcStreamInfo info = stream->info();

    std::FILE* out = std::fopen(outFile.c_str(), "wb");
    if (!out) {
        failure_.fail("cannot create " + outFile);
        return 0;
    }
    pl::wavout::WavWriter writer{};
    const uint64_t expected = uint64_t(uint32_t(uint64_t(info.totalSamples))) * info.channels;
    if (!pl::wavout::wavWriterOpen(writer, pl::wavout::stdioWrite, pl::wavout::stdioSeek, out, info.channels,
                                   info.sampleRate, expected)) {
        failure_.failedWrite("the WAV header of " + outFile);
        std::fclose(out);
        removeOutput(outFile);
        return 0;
    }

    WriterOutput sink(writer);
    const LoopResult r = runDecodeLoop(*stream, sink, progression, cancelRequested_, kMaxWavValues);
    stream.reset();  // closes the input

    bool ok = true;
    switch (r.end) {
    case LoopEnd::Finished:
    case LoopEnd::Cancelled:
        break;
    case LoopEnd::DecodeError:
        // What decoded before a damaged frame is kept (perhaps nothing); the rest is lost.
        break;
    case LoopEnd::TooLong:
        failure_.fail("the stream decodes to more than a WAV file can hold");
        ok = false;
        break;
    case LoopEnd::WriteError:
        failure_.failedWrite(outFile);
        ok = false;
        break;
    }
    const int64_t total = int64_t(uint32_t(uint64_t(info.totalSamples)));
    if (ok && info.sampleRate != 0 && r.dropped && r.end != LoopEnd::Cancelled && total > int64_t(r.done)) {
        // Damage was skipped: all the output misses of the stream counts, from the first gap on.
        lost_.add(double(r.droppedAt) / info.sampleRate, double(total - int64_t(r.done)) / info.sampleRate);
    } else if (ok && info.sampleRate != 0 && (r.end == LoopEnd::DecodeError || r.end == LoopEnd::Finished) &&
        total > int64_t(r.done) + (r.end == LoopEnd::Finished ? 1152 : 0)) {
        const double at = double(r.done) / info.sampleRate, missing = double(total - int64_t(r.done)) / info.sampleRate;
        // A file that still holds its end mark was damaged, not cut.
        if (r.end == LoopEnd::DecodeError && info.endMarked)
            lost_.add(at, missing);
        else
            lost_.cutAt(at, missing);
    }
    if (ok && !pl::wavout::wavWriterClose(writer)) {
        failure_.failedWrite("the WAV header of " + outFile);
        ok = false;
    }
    if (std::fclose(out) != 0 && ok) {
        failure_.failedWrite(outFile);
        ok = false;
    }
    if (!ok) {
        removeOutput(outFile);
        return 0;
    }
    return 1;
}

int32_t getDuration(const std::string& inFile) {
    auto stream = openMpcFile(inFile);
    if (!stream) return 0;
    const MpcStreamInfo info = stream->info();
    if (info.sampleRate == 0) return 0;
    return int32_t(uint32_t(uint64_t(info.totalSamples) / info.sampleRate));
}

}  // namespace pl::lindquar
