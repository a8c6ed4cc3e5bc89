#include "controls/Perrowit/alac_file.h"
#include "platform/file/regular_file.h"

#include <algorithm>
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
bool openAndParse(const std::string& path, File& file, TrackInfo& info, bool& parsed,
                  const MessageSink& messages) {
    parsed = false;
    file.reset(pl::file::openRegularFile(path));
    if (!file) return false;
    ByteStreamReader reader(file.get());
    parsed = ParseMovie(reader, info, messages);
    return true;
}

}  // namespace

long IsAlacFile(const std::string& inFile, const MessageSink& messages) {
    File in;
    TrackInfo info;
    bool parsed = false;
    if (!openAndParse(inFile, in, info, parsed, messages)) return kNotAlac;
    if (parsed && info.haveSampleDescription) return kIsAlac;
    if (info.haveSampleDescription && info.isFormat("mp4a")) return kIsAac;
    return kNotAlac;
}

bool GetAlacInfo(const std::string& inFile, StreamInfo& out, const MessageSink& messages) {
    File in;
    TrackInfo info;
    bool parsed = false;
    if (!openAndParse(inFile, in, info, parsed, messages) || !parsed || !info.haveSampleDescription)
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

long DecodeAlacFile(const std::string& inFile, const std::string& outFile, const DecodeHooks& hooks) {
    File in(pl::file::openRegularFile(inFile));
    if (!in) return 0;
    // Opening the output truncates it: never when it is the input itself.
    std::error_code ec;
    if (std::filesystem::equivalent(inFile, outFile, ec)) {
        hooks.messages("alac: the output file is the input file");
        return 0;
    }
    File out(std::fopen(outFile.c_str(), "wb"));
    if (!out) return 0;
    // Packets and frames are a few KB each: larger buffers save a system call per packet.
    std::setvbuf(in.get(), nullptr, _IOFBF, 1 << 18);
    std::setvbuf(out.get(), nullptr, _IOFBF, 1 << 18);
    const long result = DecodeAlacStream(in.get(), out.get(), hooks);
    if (std::fclose(out.release()) != 0) {
        hooks.messages("alac: cannot write the output file");
        return 0;
    }
    return result;
}

long DecodeAlacStream(std::FILE* in, std::FILE* out, const DecodeHooks& hooks) {
    const MessageSink& say = hooks.messages;
    ByteStreamReader reader(in);
    TrackInfo info;
    if (!ParseMovie(reader, info, say) || !info.haveSampleDescription) return 0;

    std::unique_ptr<LosslessDecoder> decoder =
        CreateLosslessDecoder(info.sampleSize, info.channels, info.codecData, kOutputBufferBytes, say);
    if (!decoder) return 0;

    const uint64_t total = AnnouncedPcmBytes(info);

    wav::PcmFormat fmt;
    fmt.channels = info.channels;
    fmt.sampleRate = info.sampleRate;
    fmt.bitsPerSample = info.sampleSize;
    const wav::HeaderBytes header = wav::makeHeader(fmt, total);
    if (std::fwrite(header.data(), 1, header.size(), out) != header.size()) {
        say("alac: cannot write the output file");
        return 0;
    }

    auto fire = [&](uint64_t written) {
        if (hooks.progression) hooks.progression(clampLong(written), clampLong(total));
    };
    // The first report carries no total: hosts ignore a pair holding a 0.
    if (hooks.progression) hooks.progression(0, 0);
    std::vector<uint8_t> input(kInputBufferBytes + kPacketSlack, 0);
    std::vector<uint8_t> output(kOutputBufferBytes, 0);
    uint64_t done = 0;
    for (PacketWalker walker(info); !walker.done();) {
        if (hooks.cancelRequested && hooks.cancelRequested()) return 0;
        const uint64_t i = walker.index();
        const PacketEntry p = walker.next();
        if (!p.lookupOk) {
            say("alac: no duration for packet " + std::to_string(i));
            return 0;
        }
        if (p.size > kInputBufferBytes) {
            say("alac: packet " + std::to_string(i) + " too large");
            return 0;
        }
        if (!reader.readExact(input.data(), p.size)) {
            say("alac: media data ends early");
            return 0;
        }
        // Stale bytes of a longer earlier packet must not pass for this packet's data.
        std::fill_n(input.data() + p.size, kPacketSlack, 0);
        uint32_t count = 0;
        const AlacFrameStatus st =
            DecodeAlacFrame(*decoder, input.data(), p.size, output.data(), output.size(), count);
        if (st == AlacFrameStatus::Malformed) {
            say("alac: packet " + std::to_string(i) + ": " + frameStatusText(st));
            return 0;
        }
        if (std::fwrite(output.data(), 1, count, out) != count) {
            say("alac: cannot write the output file");
            return 0;
        }
        done += count;
        fire(done);
    }
    // A RIFF chunk of odd length is followed by a pad byte, which the header counted.
    if (total % 2 == 1 && std::fputc(0, out) == EOF) return 0;
    return std::fflush(out) == 0 ? 1 : 0;
}

}  // namespace pl::perrowit
