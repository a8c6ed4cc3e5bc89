/*
 * Copies 16-bit samples from a PcmSource into a WAV file, block by block. The overload taking an
 * input path opens the source and passes it to the other one, which does the work: it writes a
 * header for zero data bytes, appends the samples, then returns to the start and rewrites the
 * header with the size reached. Ok is returned only once the PartialStream holding the output has
 * been committed.
 */
#include "platform/audio/wav_decode.h"
#include "platform/temp/partial_stream.h"

#include "platform/wav/wav_header.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <vector>

namespace pl::audio {

namespace {

bool writeAll(std::FILE* f, const void* data, std::size_t bytes) {
    return std::fwrite(data, 1, bytes, f) == bytes;
}

// What a failed write of the output was: a full disk or folder is told apart from the rest.
DecodeStatus writeFailure() {
    // Relies on errno, so call it directly after the failing call, before another library call can
    // overwrite the value.
    return errno == ENOSPC || errno == EDQUOT ? DecodeStatus::OutOfSpace : DecodeStatus::CannotWriteOutput;
}

}  // namespace

DecodeStatus decodeToWav(PcmSource& source, const std::string& output, const DecodeProgress& progress,
                         DecodeRange range) {
    // Beside the output under a unique hidden name; removed unless committed.
    temp::PartialStream out;
    if (!out.open(output)) return writeFailure();

    const int channels = source.channels();
    wav::PcmFormat fmt{static_cast<uint16_t>(channels), static_cast<uint32_t>(source.sampleRate()), 16};
    auto header = wav::makeHeader(fmt, 0);
    if (!writeAll(out.get(), header.data(), header.size())) return writeFailure();

    const int64_t start = std::max<int64_t>(range.start, 0);
    // A source already at the start is not asked to seek. One that lands elsewhere, such as a WAV
    // source clamping a start beyond its end, fails the decode instead of yielding the wrong
    // stretch.
    if (source.position() != start && source.seek(start) != start) return DecodeStatus::DecodeFailed;
    int64_t total = source.length() - start;
    if (range.count >= 0) total = std::min(total, range.count);
    total = std::max<int64_t>(total, 0);
    // total only serves the progress, while limit ends the loop: with length 100000, start 90000
    // and count 20000, total is 10000, but up to 20000 frames are read if the source has them.
    const int64_t limit = range.count >= 0 ? range.count : INT64_MAX;

    constexpr std::size_t kBlock = 32768;
    std::vector<int16_t> block(kBlock * channels);
    std::vector<uint8_t> bytes(std::endian::native == std::endian::little ? 0 : kBlock * channels * 2);
    int64_t done = 0;
    if (progress && !progress(0, total)) return DecodeStatus::Cancelled;
    while (done < limit) {
        const auto want = static_cast<std::size_t>(std::min<int64_t>(kBlock, limit - done));
        const std::size_t got = source.read(block.data(), want);
        if (got == 0) break;
        const std::size_t values = got * channels;
        const void* data = block.data();
        if constexpr (std::endian::native != std::endian::little) {
            for (std::size_t i = 0; i < values; ++i) {
                const auto v = static_cast<uint16_t>(block[i]);
                // Low byte first, as WAV wants: -2 is 0xFFFE and becomes FE FF.
                bytes[2 * i] = static_cast<uint8_t>(v & 0xFF);
                bytes[2 * i + 1] = static_cast<uint8_t>(v >> 8);
            }
            data = bytes.data();
        }
        if (!writeAll(out.get(), data, values * 2)) return writeFailure();
        done += static_cast<int64_t>(got);
        // The announced length may be an estimate; never report more than 100 %.
        if (done > total) total = done;
        if (progress && !progress(done, total)) return DecodeStatus::Cancelled;
    }
    // A read of 0 ends the loop at the end of the input and on an error alike; failed() tells them
    // apart.
    if (source.failed()) return DecodeStatus::DecodeFailed;

    header = wav::makeHeader(fmt, static_cast<uint64_t>(done) * channels * 2);
    if (std::fseek(out.get(), 0, SEEK_SET) != 0 || !writeAll(out.get(), header.data(), header.size()) ||
        std::fflush(out.get()) != 0)
        return writeFailure();
    return out.commit() ? DecodeStatus::Ok : writeFailure();
}

DecodeStatus decodeToWav(const std::string& input, const std::string& output, const DecodeProgress& progress,
                         const OpenOptions& options, DecodeRange range) {
    // With ec the check does not throw; an output that does not exist yet gives false and the
    // decode goes on.
    std::error_code ec;
    // Writing the decode over its own input would destroy it.
    if (std::filesystem::equivalent(input, output, ec)) return DecodeStatus::CannotWriteOutput;
    auto source = openPcmSource(input, options);
    if (!source) return DecodeStatus::CannotOpenInput;
    return decodeToWav(**source, output, progress, range);
}

}  // namespace pl::audio
