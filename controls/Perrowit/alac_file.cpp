#include "controls/Perrowit/alac_file.h"
#include "platform/file/regular_file.h"
#include "platform/file/write_failure.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <memory>
#include <vector>

#include "controls/Perrowit/alac_decoder.h"
#include "platform/file/file_closer.h"
#include "platform/wav/wav_header.h"

namespace pl::perrowit {

namespace {

using File = pl::file::UniqueFile;

int32_t clampLong(uint64_t v) {
    return static_cast<int32_t>(std::min<uint64_t>(v, std::numeric_limits<int32_t>::max()));
}

// Opens and parses; false when either fails.
bool openAndParse(const std::string& path, File& file, TrackInfo& info, bool& parsed) {
    parsed = false;
    file.reset(pl::file::openRegularFile(path));
    if (!file) return false;
    ByteStreamReader reader(file.get());
    parsed = ParseMovie(reader, info);
    return true;
}

}  // namespace

long IsAlacFile(const std::string& inFile) {
    File in;
    TrackInfo info;
    bool parsed = false;
    if (!openAndParse(inFile, in, info, parsed)) return kNotAlac;
    if (parsed && info.haveSampleDescription) return kIsAlac;
    if (info.haveSampleDescription && info.isFormat("mp4a")) return kIsAac;
    return kNotAlac;
}

bool GetAlacInfo(const std::string& inFile, StreamInfo& out) {
    File in;
    TrackInfo info;
    bool parsed = false;
    if (!openAndParse(inFile, in, info, parsed) || !parsed || !info.haveSampleDescription)
        return false;
    const uint64_t total = AnnouncedPcmBytes(info);
    const uint64_t bytesPerSecond =
        uint64_t(info.sampleSize / 8u) * info.channels * uint64_t(info.sampleRate);
    // A description without channels, rate or whole bytes has no duration to speak of.
    out.durationSeconds = bytesPerSecond == 0 ? 0 : clampLong(total / bytesPerSecond);
    out.sampleRate = clampLong(info.sampleRate);
    out.sampleSize = info.sampleSize;
    out.channels = info.channels;
    return true;
}

namespace {

// Tells the caller why a decode answers 0, and answers it.
long say(const DecodeHooks& hooks, const std::string& why) {
    if (hooks.messages) hooks.messages(why);
    return 0L;
}

// Why a write of the output failed just now; a full disk or folder is flagged for the caller too.
std::string writeFailure(const DecodeHooks& hooks) {
    const bool full = pl::file::isOutOfSpace(errno);
    if (full && hooks.outOfSpace) *hooks.outOfSpace = true;
    return full ? "no space left for the output file" : "cannot write the output file";
}

// The decode behind both entry points. The output is asked for only once the track is known to
// be one we decode, so a file we refuse never creates or truncates it. Every 0 is explained
// once through `say`.
long decodeTrack(std::FILE* in, const std::function<std::FILE*()>& openOutput, const DecodeHooks& hooks) {
    ByteStreamReader reader(in);
    TrackInfo info;
    std::string parseWhy;
    const bool parsed = ParseMovie(reader, info, [&](const std::string& m) { parseWhy = m; });
    if (!parsed || !info.haveSampleDescription) {
        if (!parseWhy.empty()) return say(hooks, "not a readable M4A file: " + parseWhy);
        if (info.haveSampleDescription)
            return say(hooks, "the track holds " + std::string(info.format, 4) + ", not ALAC");
        return say(hooks, "not an M4A file, or it ends early");
    }

    std::string why;
    std::unique_ptr<LosslessDecoder> decoder = CreateLosslessDecoder(
        info.sampleSize, info.channels, info.codecData, kOutputBufferBytes, [&](const std::string& m) { why = m; });
    if (!decoder) return say(hooks, why);

    std::FILE* out = openOutput();
    if (!out) return say(hooks, "cannot create the output file");
    const uint64_t total = AnnouncedPcmBytes(info);

    wav::PcmFormat fmt;
    fmt.channels = info.channels;
    fmt.sampleRate = info.sampleRate;
    fmt.bitsPerSample = info.sampleSize;
    const wav::HeaderBytes header = wav::makeHeader(fmt, total);
    if (std::fwrite(header.data(), 1, header.size(), out) != header.size()) return say(hooks, writeFailure(hooks));

    auto fire = [&](uint64_t written) {
        if (hooks.progression) hooks.progression(clampLong(written), clampLong(total));
    };
    // The first report carries no total: hosts ignore a pair holding a 0.
    if (hooks.progression) hooks.progression(0, 0);
    std::vector<uint8_t> input(kInputBufferBytes + kPacketSlack, 0);
    std::vector<uint8_t> output(kOutputBufferBytes, 0);
    const uint64_t frameBytes = uint64_t(info.channels) * (info.sampleSize / 8u);
    const double rate = info.sampleRate ? double(info.sampleRate) : 1.0;
    audio::AudioLoss lost;
    uint64_t done = 0;
    uint64_t atSample = 0;  // where the next packet starts in the track
    for (PacketWalker walker(info); !walker.done();) {
        if (hooks.cancelRequested && hooks.cancelRequested()) return say(hooks, "cancelled");
        const uint64_t i = walker.index();
        const PacketEntry p = walker.next();
        if (!p.lookupOk) return say(hooks, "no duration for packet " + std::to_string(i));
        if (p.size > kInputBufferBytes) return say(hooks, "packet " + std::to_string(i) + " is too large");
        if (!reader.readExact(input.data(), p.size)) {
            // Media data that ends early: the rest of the track is lost, what came before is kept.
            const uint64_t announced = frameBytes ? total / frameBytes : 0;
            if (announced > atSample) lost.cutAt(double(atSample) / rate, double(announced - atSample) / rate);
            break;
        }
        // Stale bytes of a longer earlier packet must not pass for this packet's data.
        std::fill_n(input.data() + p.size, kPacketSlack, 0);
        uint32_t count = 0;
        const AlacFrameStatus st =
            DecodeAlacFrame(*decoder, input.data(), p.size, output.data(), output.size(), count);
        // A kind of frame we do not decode, once frames of the track have decoded, is damage.
        if (st == AlacFrameStatus::Unsupported && done == 0) return say(hooks, decoder->reason());
        // A damaged packet is never written as if it had decoded: it is left out and counted. Its
        // sample count must be the one the sample table gives it.
        if (st != AlacFrameStatus::Decoded || count != uint64_t(p.duration) * decoder->bytesPerFrame()) {
            lost.add(double(atSample) / rate, double(p.duration) / rate);
            atSample += p.duration;
            continue;
        }
        atSample += p.duration;
        if (std::fwrite(output.data(), 1, count, out) != count) return say(hooks, writeFailure(hooks));
        done += count;
        fire(done);
    }
    if (done == 0 && lost.any()) return say(hooks, "no packet of the track decodes");
    if (done != total) {
        // The header announced the whole track: it now describes what was written.
        const wav::HeaderBytes actual = wav::makeHeader(fmt, done);
        const long end = std::ftell(out);
        if (end < 0 || std::fseek(out, end - long(header.size() + done), SEEK_SET) != 0 ||
            std::fwrite(actual.data(), 1, actual.size(), out) != actual.size() || std::fseek(out, end, SEEK_SET) != 0)
            return say(hooks, writeFailure(hooks));
    }
    if (hooks.lost) *hooks.lost = lost;
    // A RIFF chunk of odd length is followed by a pad byte, which the header counted.
    if ((done % 2 == 1 && std::fputc(0, out) == EOF) || std::fflush(out) != 0) return say(hooks, writeFailure(hooks));
    return 1;
}

}  // namespace

long DecodeAlacFile(const std::string& inFile, const std::string& outFile, const DecodeHooks& hooks) {
    pl::file::FileCheck check = pl::file::FileCheck::Regular;
    File in(pl::file::openRegularFile(inFile, &check));
    if (!in) {
        const std::string reason =
            check == pl::file::FileCheck::Regular ? "no access" : pl::file::fileCheckText(check);
        return say(hooks, "cannot open the input file: " + reason);
    }
    // Opening the output truncates it: never when it is the input itself.
    std::error_code ec;
    if (std::filesystem::equivalent(inFile, outFile, ec)) return say(hooks, "the output file is the input file");
    // Packets are a few KB each: a larger buffer saves a system call per packet.
    std::setvbuf(in.get(), nullptr, _IOFBF, 1 << 18);
    File out;
    bool created = false;
    DecodeHooks inner = hooks;
    std::string why;
    inner.messages = [&](const std::string& m) { why = m; };
    long result = decodeTrack(
        in.get(),
        [&]() -> std::FILE* {
            out.reset(std::fopen(outFile.c_str(), "wb"));
            if (!out) return nullptr;
            created = true;
            std::setvbuf(out.get(), nullptr, _IOFBF, 1 << 18);
            return out.get();
        },
        inner);
    if (out && std::fclose(out.release()) != 0 && result == 1) {
        result = 0;
        why = writeFailure(hooks);
    }
    if (result == 1) return 1;
    // What a failed decode wrote would pass for a whole file: none is left.
    if (created) pl::file::removeRegularFile(outFile);
    return say(hooks, why.empty() ? std::string("the decode failed") : why);
}

long DecodeAlacStream(std::FILE* in, std::FILE* out, const DecodeHooks& hooks) {
    return decodeTrack(in, [out] { return out; }, hooks);
}

}  // namespace pl::perrowit
