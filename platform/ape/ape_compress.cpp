/*
 * Turns an integer PCM WAV file into an APE file in one forward pass over the samples, then goes
 * back to fill in the front. Job checks the input, reserves the front with zeros, copies the bytes
 * before the samples, streams the coded frames and appends the bytes after the samples. PCM passes
 * from the input into the slots of a FramePipeline; the coded frames come back in frame order,
 * gather in stream_ and leave through flushWords. What follows the front goes through Job::write,
 * which feeds the checksum and the output together, so the order of those calls decides the
 * digest.
 */
#include "platform/ape/ape_compress.h"
#include "platform/temp/partial_stream.h"

#include "platform/ape/frame_pipeline.h"
#include "platform/file/file_closer.h"
#include "platform/wav/wav_header.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <new>
#include <random>
#include <vector>

extern "C" {
#include <libavutil/md5.h>
#include <libavutil/mem.h>
}

namespace pl::ape {

const char* statusText(Status status) {
    switch (status) {
    case Status::Ok: return "success";
    case Status::BadArgument: return "invalid arguments";
    case Status::CannotOpenInput: return "the input WAV file cannot be read";
    case Status::UnsupportedInput: return "the input is not 8-, 16- or 24-bit PCM in mono or stereo";
    case Status::NoAudio: return "the input WAV file holds no audio";
    case Status::CannotWriteOutput: return "the output file cannot be written";
    case Status::TooLarge: return "the output would exceed the 4 GiB limit of the APE format";
    case Status::Stopped: return "stopped by the user";
    }
    // Reached by a value that matches no enumerator, such as one cast from an integer.
    return "unknown status";
}

namespace {

namespace fs = std::filesystem;

// Matches the layout run() fills in: 36 bytes of fields and the 16-byte MD5 digest.
constexpr uint32_t kDescriptorBytes = 52;
constexpr uint32_t kHeaderBytes = 24;
// A block is one sample of each channel; at 44100 Hz a frame of 73728 blocks lasts about 1.67 s.
constexpr uint32_t kBlocksPerFrame = 73728;
constexpr uint32_t kBlocksPerFrameExtraHigh = 73728 * 4;
// Also the highest offset that a 32-bit seek table entry can hold.
constexpr uint64_t kMaxFileBytes = 0xFFFFFFFFull;

using File = pl::file::UniqueFile;

struct Md5Deleter {
    void operator()(AVMD5* m) const { av_free(m); }
};

// Stores the low 16 bits, low byte first on hosts of either byte order: 3990 (0x0F96) becomes 96
// 0F.
void put16(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
void put32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}

// Serves a single run: the checksum, stream_ and streamWritten_ carry state from step to step. The
// callback is held by reference and must outlive the job.
class Job {
public:
    Job(int32_t* percentage, const ProgressCallback& callback, const pl::CancelFlag* killFlag, std::string* error)
        : percentage_(percentage), callback_(callback), killFlag_(killFlag), error_(error) {}

    Status run(const std::string& input, const std::string& output, int32_t level);

private:
    Status fail(Status status, const std::string& message) {
        if (error_) *error_ = message;
        return status;
    }
    // Reports progress; true when the caller asked to stop.
    bool report(uint64_t done, uint64_t total) {
        // Multiplies before dividing to keep the fraction: 73728 of 200000 blocks gives 36864,
        // that is 36.864 %.
        const int32_t value = total ? static_cast<int32_t>(done * 100000 / total) : 100000;
        if (percentage_) *percentage_ = value;
        if (callback_) callback_(value);
        // Read after the callback, so a callback that sets the flag stops the job at this same
        // step.
        return killFlag_ && *killFlag_ != 0;
    }
    bool write(const uint8_t* data, std::size_t size) {
        av_md5_update(md5_.get(), data, size);
        return std::fwrite(data, 1, size, out_.get()) == size;
    }
    // Copies `size` bytes of the input from `offset` into the output.
    bool copyInput(std::FILE* in, uint64_t offset, uint64_t size);
    // Writes the complete 32-bit words of the frame stream (each stored little-endian).
    bool flushWords(bool final);

    int32_t* percentage_;
    const ProgressCallback& callback_;
    const pl::CancelFlag* killFlag_;
    std::string* error_;
    temp::PartialStream out_;  // renamed over the output when complete, removed otherwise
    std::unique_ptr<AVMD5, Md5Deleter> md5_;
    std::vector<uint8_t> stream_;  // frame bytes in decoding order, not yet written
    // Counts frame bytes handed to write(), final padding included; the front and the copied WAV
    // bytes are not in it.
    uint64_t streamWritten_ = 0;
};

// Works in chunks of at most 1 MiB, and an input that ends early counts as failure. It moves the
// input's read position, so a caller that goes on reading must seek first.
bool Job::copyInput(std::FILE* in, uint64_t offset, uint64_t size) {
    if (size == 0) return true;
    if (fseeko(in, static_cast<off_t>(offset), SEEK_SET) != 0) return false;
    std::vector<uint8_t> buffer(std::min<uint64_t>(size, 1 << 20));
    while (size > 0) {
        const std::size_t n = static_cast<std::size_t>(std::min<uint64_t>(size, buffer.size()));
        if (std::fread(buffer.data(), 1, n, in) != n || !write(buffer.data(), n)) return false;
        size -= n;
    }
    return true;
}

// Frames end on any byte, but the file stores whole words with their bytes reversed. A word may
// therefore span two frames: after a 10-byte first frame, 8 bytes are written and 2 wait in
// stream_ for the next frame.
bool Job::flushWords(bool final) {
    // The stream ends with a partly used word; one that ends on a word boundary gets a spare
    // zero word, as decoders reading whole words may look one word ahead.
    if (final) stream_.resize((stream_.size() / 4 + 1) * 4, 0);
    const std::size_t words = stream_.size() / 4;
    for (std::size_t i = 0; i < words; ++i) {
        std::swap(stream_[4 * i], stream_[4 * i + 3]);
        std::swap(stream_[4 * i + 1], stream_[4 * i + 2]);
    }
    const std::size_t bytes = words * 4;
    if (!write(stream_.data(), bytes)) return false;
    streamWritten_ += bytes;
    // The leftover moves to the front, so index 0 is again the start of a word for the next swap.
    stream_.erase(stream_.begin(), stream_.begin() + static_cast<std::ptrdiff_t>(bytes));
    return true;
}

Status Job::run(const std::string& input, const std::string& output, int32_t level) {
    // Cleared before the checks, so an early failure does not leave an old value with the caller.
    if (percentage_) *percentage_ = 0;
    if (input.empty() || output.empty())
        return fail(Status::BadArgument, "No input or output file was given.");
    if (level != kLevelFast && level != kLevelNormal && level != kLevelHigh && level != kLevelExtraHigh)
        return fail(Status::BadArgument, "Unknown compression level " + std::to_string(level) + ".");

    File in(std::fopen(input.c_str(), "rb"));
    if (!in) return fail(Status::CannotOpenInput, "Cannot open \"" + input + "\": " + std::strerror(errno) + ".");
    const auto info = wav::readInfo(in.get());
    if (!info) return fail(Status::CannotOpenInput, "\"" + input + "\" is not a readable WAV file: " + info.text());
    const wav::PcmFormat& fmt = info->format;
    if (!info->isIntegerPcm || (fmt.bitsPerSample != 8 && fmt.bitsPerSample != 16 && fmt.bitsPerSample != 24) ||
        (fmt.channels != 1 && fmt.channels != 2))
        return fail(Status::UnsupportedInput, "\"" + input + "\" is not 8-, 16- or 24-bit PCM in mono or stereo.");

    std::error_code ec;
    // Compares the files themselves rather than the path text, so a link or another spelling of
    // the input's path is caught too.
    if (fs::exists(output, ec) && fs::equivalent(input, output, ec))
        return fail(Status::BadArgument, "The output file would replace the input file.");

    const uint32_t blockAlign = fmt.blockAlign();
    const uint64_t totalBlocks = info->dataBytes / blockAlign;
    if (totalBlocks == 0) return fail(Status::NoAudio, "\"" + input + "\" holds no audio.");

    if (fseeko(in.get(), 0, SEEK_END) != 0) return fail(Status::CannotOpenInput, "Cannot read \"" + input + "\".");
    const uint64_t inputSize = static_cast<uint64_t>(ftello(in.get()));
    // The WAV file around the samples is kept as it is, so that decompression gives it back.
    const uint64_t headerSize = info->dataOffset;
    // Starts after the last whole block, so bytes of an incomplete block stay with the tail: 1002
    // data bytes at a blockAlign of 4 make 250 blocks and leave 2 bytes here.
    const uint64_t tailOffset = info->dataOffset + totalBlocks * blockAlign;
    // A WAV header may claim more data than the file has; the test keeps the unsigned subtraction
    // from wrapping, and the short read is reported in the frame loop.
    const uint64_t tailSize = inputSize > tailOffset ? inputSize - tailOffset : 0;

    const uint32_t blocksPerFrame = level == kLevelExtraHigh ? kBlocksPerFrameExtraHigh : kBlocksPerFrame;
    // Rounds up: 200000 blocks at 73728 per frame make 3 frames, the last with 52544. An exact
    // multiple such as 147456 gives 2 full frames, so the final frame is never empty.
    const uint64_t totalFrames = (totalBlocks + blocksPerFrame - 1) / blocksPerFrame;
    const uint32_t finalFrameBlocks = static_cast<uint32_t>(totalBlocks - (totalFrames - 1) * blocksPerFrame);
    // File offset of the first frame: 3 frames and a 44-byte WAV header give 52 + 24 + 12 + 44 =
    // 132.
    const uint64_t firstFrame = kDescriptorBytes + kHeaderBytes + totalFrames * 4 + headerSize;
    // The frames can only be smaller than the PCM they hold by so much; the seek table's 32-bit
    // offsets are checked again as the frames are written.
    if (firstFrame + tailSize > kMaxFileBytes || headerSize > kMaxFileBytes || tailSize > kMaxFileBytes)
        return fail(Status::TooLarge, "\"" + input + "\" is too large for an APE file.");

    if (!out_.open(output, 1 << 20, temp::commitFor(output)))
        return fail(Status::CannotWriteOutput, "Cannot create a file beside \"" + output + "\": " + std::strerror(errno) + ".");
    md5_.reset(av_md5_alloc());
    if (!md5_) return fail(Status::CannotWriteOutput, "Out of memory.");
    av_md5_init(md5_.get());

    auto writeFailed = [&] {
        return fail(Status::CannotWriteOutput, "Cannot write \"" + output + "\": " + std::strerror(errno) + ".");
    };

    // Room for the descriptor, header and seek table, written last; the checksum covers them
    // after the data, so the data goes through it first.
    std::vector<uint8_t> front(kDescriptorBytes + kHeaderBytes + totalFrames * 4, 0);
    // Bypasses write() because these placeholder zeros must not enter the checksum.
    if (std::fwrite(front.data(), 1, front.size(), out_.get()) != front.size()) return writeFailed();
    if (!copyInput(in.get(), 0, headerSize)) return writeFailed();

    std::vector<uint32_t> seekTable(totalFrames);
    // A quarter more than one frame of raw PCM; a larger frame still fits, as the vector grows.
    stream_.reserve(static_cast<std::size_t>(blocksPerFrame) * blockAlign * 5 / 4 + 64);

    if (report(0, totalBlocks)) return fail(Status::Stopped, "Stopped.");
    if (fseeko(in.get(), static_cast<off_t>(info->dataOffset), SEEK_SET) != 0)
        return fail(Status::CannotOpenInput, "Cannot read \"" + input + "\".");

    const detail::FrameFormat format{level, fmt.channels, fmt.bitsPerSample, blocksPerFrame};
    detail::FramePipeline pipeline(format, detail::FramePipeline::defaultWorkers(totalFrames));
    const std::size_t slots = pipeline.slotCount();
    uint64_t submitted = 0, done = 0;
    // Frame n uses slot n % slots. With 4 slots, frames 0 to 3 are submitted first; slot 0 takes
    // frame 4 in the next round, after frame 0 has been copied out.
    for (uint64_t frame = 0; frame < totalFrames; ++frame) {
        // Keep every slot busy: read ahead as far as the slots allow.
        for (; submitted < totalFrames && submitted < frame + slots; ++submitted) {
            auto& slot = pipeline.slot(submitted % slots);
            slot.blocks = submitted + 1 == totalFrames ? finalFrameBlocks : blocksPerFrame;
            const std::size_t bytes = static_cast<std::size_t>(slot.blocks) * blockAlign;
            if (std::fread(slot.pcm.data(), 1, bytes, in.get()) != bytes)
                return fail(Status::CannotOpenInput, "\"" + input + "\" could not be read to its end.");
            pipeline.submit(submitted % slots);
        }
        // Waiting in frame order keeps the file in order, whichever frame is coded first.
        const auto& slot = pipeline.wait(frame % slots);
        // Caught in compressFile, which reports it as a lack of memory.
        if (slot.failed) throw std::bad_alloc();

        // Must be taken before the insert and must count the bytes still waiting in stream_. With
        // the first frame at 132 and 10 bytes long, the second starts at 132 + 8 + 2 = 142.
        const uint64_t position = firstFrame + streamWritten_ + stream_.size();
        if (position > kMaxFileBytes) return fail(Status::TooLarge, "The APE file would exceed 4 GiB.");
        seekTable[frame] = static_cast<uint32_t>(position);
        stream_.insert(stream_.end(), slot.coded.begin(), slot.coded.end());
        if (!flushWords(false)) return writeFailed();

        done += slot.blocks;
        if (report(done, totalBlocks)) return fail(Status::Stopped, "Stopped.");
    }
    if (!flushWords(true)) return writeFailed();
    const uint64_t frameBytes = streamWritten_;
    // The check in the loop covers where frames start; this one adds the last frame's length, the
    // padding and the tail.
    if (firstFrame + frameBytes + tailSize > kMaxFileBytes) return fail(Status::TooLarge, "The APE file would exceed 4 GiB.");
    if (!copyInput(in.get(), tailOffset, tailSize)) return writeFailed();

    uint8_t* header = front.data() + kDescriptorBytes;
    put16(header + 0, static_cast<uint32_t>(level));
    put16(header + 2, 0);  // flags: the WAV header is stored
    put32(header + 4, blocksPerFrame);
    put32(header + 8, finalFrameBlocks);
    put32(header + 12, static_cast<uint32_t>(totalFrames));
    put16(header + 16, fmt.bitsPerSample);
    put16(header + 18, fmt.channels);
    put32(header + 20, fmt.sampleRate);
    for (uint64_t i = 0; i < totalFrames; ++i) put32(header + kHeaderBytes + 4 * i, seekTable[i]);
    // The header and seek table lie side by side, so one update takes both. The descriptor stays
    // out, as it receives the digest.
    av_md5_update(md5_.get(), header, kHeaderBytes + totalFrames * 4);

    uint8_t* d = front.data();
    std::memcpy(d, "MAC ", 4);
    put16(d + 4, kFileVersion);
    put16(d + 6, 0);
    put32(d + 8, kDescriptorBytes);
    put32(d + 12, kHeaderBytes);
    put32(d + 16, static_cast<uint32_t>(totalFrames * 4));
    put32(d + 20, static_cast<uint32_t>(headerSize));
    put32(d + 24, static_cast<uint32_t>(frameBytes));
    put32(d + 28, static_cast<uint32_t>(frameBytes >> 32));
    put32(d + 32, static_cast<uint32_t>(tailSize));
    // Fills bytes 36 to 51, the end of the descriptor. No data may go through write() after this.
    av_md5_final(md5_.get(), d + 36);

    if (fseeko(out_.get(), 0, SEEK_SET) != 0 || std::fwrite(front.data(), 1, front.size(), out_.get()) != front.size())
        return writeFailed();
    // Comes last, once the real front has replaced the zeros; a return before this point leaves
    // the output uncommitted.
    if (!out_.commit()) return writeFailed();
    return Status::Ok;
}

}  // namespace

Status compressFile(const std::string& input, const std::string& output, int32_t level, int32_t* percentage,
                    const ProgressCallback& callback, const pl::CancelFlag* killFlag, std::string* error) {
    // Declared outside the try block, so the job is still alive in the handler and is destroyed
    // when the function returns.
    Job job(percentage, callback, killFlag, error);
    try {
        return job.run(input, output, level);
    } catch (const std::bad_alloc&) {
        // The job's destructor removes what was written.
        if (error) *error = "Not enough memory to compress \"" + input + "\".";
        // Status has no value for lack of memory; the error text tells the two cases apart.
        return Status::CannotWriteOutput;
    }
}

}  // namespace pl::ape
