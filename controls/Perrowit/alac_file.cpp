#include "controls/Perrowit/alac_file.h"
#include "platform/file/regular_file.h"
#include "platform/file/write_failure.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <sys/stat.h>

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

// Where each packet lies in the file. The chunk offsets place each chunk, the sizes each packet
// after it; where an entry cannot be right (an offset outside the media data, a size of 0 or past
// the chunk's end) the packets are read back to back, and a packet of unknown size is given the
// bytes up to the chunk's end and ends where its frame does. Damage found is noted, once.
class PacketPlacer {
public:
    enum class Where { Known, FindEnd, Lost };
    struct Place {
        Where where = Where::Lost;
        uint64_t offset = 0;
        uint64_t bytes = 0;  // the packet's size, or at most this much for FindEnd
        uint64_t limit = 0;  // where the packet's chunk or the media data ends
    };

    PacketPlacer(const TrackInfo& info, std::FILE* in) : info_(info) {
        int64_t at = 0;
        ByteStreamReader r(in);
        seekable_ = r.tell(at);
        pos_ = cur_ = uint64_t(at);
        struct stat st {};
        const uint64_t fileEnd = ::fstat(fileno(in), &st) == 0 && S_ISREG(st.st_mode) ? uint64_t(st.st_size) : 0;
        // A stated end past the file's is a file cut short, which reading tells.
        hi_ = info.mediaDataStart >= 0 ? info.mediaDataEnd : fileEnd;
        lo_ = info.mediaDataStart >= 0 ? uint64_t(info.mediaDataStart) : 0;
        if (!info.damage.empty()) note(info.damage);
        chunks_ = seekable_ && hi_ > 0 && !info.chunkOffsets.empty() && !info.sampleToChunk.empty();
        if (chunks_) {
            const auto& t = info.sampleToChunk;
            for (std::size_t e = 0; e < t.size(); ++e)
                if (t[e].samplesPerChunk == 0 || (e == 0 ? t[e].firstChunk != 1 : t[e].firstChunk <= t[e - 1].firstChunk))
                    chunks_ = false;
            if (!chunks_) note("the sample-to-chunk table is damaged");
        }
        // Without a place for the first packet, the media data starts where the reader stands.
        // A media data header that is not one leaves only the chunks to tell where packets are.
        known_ = !seekable_ || info.mediaDataStart >= 0 || (chunks_ && plausible(info.chunkOffsets[0]));
    }

    void note(const std::string& what) {
        if (damage_.empty()) damage_ = what;
    }
    const std::string& damage() const { return damage_; }

    Place next(uint32_t size) {
        if (chunks_ && leftInChunk_ == 0) startChunk();
        if (leftInChunk_ > 0) --leftInChunk_;
        Place p;
        if (!known_) return p;
        p.offset = pos_;
        // A packet runs to the next chunk at most, and never past the media data.
        uint64_t limit = hi_ ? hi_ : UINT64_MAX;
        if (chunks_ && chunk_ + 1 < info_.chunkOffsets.size()) {
            const uint64_t next = info_.chunkOffsets[chunk_ + 1];
            if (next > pos_ && plausible(next)) limit = std::min(limit, next);
        }
        if (size > 0 && size <= kInputBufferBytes && pos_ + size <= limit) {
            p.where = Where::Known;
            p.bytes = size;
            return p;
        }
        note("the size of packet " + std::to_string(index_) + " cannot be right");
        if (!seekable_ || limit <= pos_) {
            known_ = false;
            return p;
        }
        p.where = Where::FindEnd;
        p.bytes = std::min<uint64_t>(kInputBufferBytes, limit - pos_);
        p.limit = limit;
        return p;
    }

    // Packets after the one just placed that stay lost with it: up to the next chunk that can
    // tell where packets are, or all of them.
    uint64_t lostRun(uint64_t remaining) const {
        if (chunks_ && chunk_ + 1 < info_.chunkOffsets.size()) return std::min(leftInChunk_, remaining);
        return remaining;
    }
    void skipPackets(uint64_t n) {
        index_ += n;
        leftInChunk_ -= std::min(leftInChunk_, n);
    }

    // Reads the packet into `to`, or points `data` into the window for one of unknown size; false
    // at the end of the file (what FindEnd gets of it is enough).
    bool read(ByteStreamReader& r, uint8_t* to, const Place& p, const uint8_t*& data, std::size_t& got) {
        if (p.where == Where::FindEnd) {
            // Packets of unknown size follow one another in a window read once, so finding each
            // end costs what the packet holds, not a buffer's worth of reading.
            const bool covered = p.offset >= winStart_ && p.offset < winEnd_ &&
                                 (p.offset + p.bytes <= winEnd_ || winAtEof_);
            if (!covered) {
                if (!moveTo(r, p.offset)) return false;
                if (window_.empty()) window_.resize(kWindowBytes + kPacketSlack);
                const auto want = static_cast<std::size_t>(std::min<uint64_t>(kWindowBytes, p.limit - p.offset));
                const std::size_t n = r.read(window_.data(), want);
                std::fill_n(window_.data() + n, kPacketSlack, 0);
                winStart_ = p.offset;
                winEnd_ = p.offset + n;
                winAtEof_ = n < want;
                cur_ += n;
                if (n == 0) return false;
            }
            data = window_.data() + (p.offset - winStart_);
            got = static_cast<std::size_t>(std::min<uint64_t>(p.bytes, winEnd_ - p.offset));
            return true;
        }
        if (!moveTo(r, p.offset)) return false;
        got = r.read(to, static_cast<std::size_t>(p.bytes));
        cur_ += got;
        data = to;
        return got == p.bytes;
    }

    // After the decode: a packet of unknown size that did not decode leaves the place of the
    // next one unknown until a chunk tells it.
    void done(const Place& p, bool decoded, std::size_t frameBytes) {
        ++index_;
        if (p.where == Where::Known) {
            pos_ = p.offset + p.bytes;
        } else if (decoded) {
            pos_ = p.offset + frameBytes;
        } else {
            known_ = false;
        }
    }
    void skipped() { ++index_; }

private:
    static constexpr std::size_t kWindowBytes = 4 * kInputBufferBytes;

    bool moveTo(ByteStreamReader& r, uint64_t offset) {
        if (offset == cur_) return true;
        if (!seekable_ || !r.seek(int64_t(offset))) return false;
        cur_ = offset;
        return true;
    }

    bool plausible(uint64_t offset) const { return offset >= lo_ && (hi_ == 0 || offset < hi_); }

    void startChunk() {
        chunk_ = started_ ? chunk_ + 1 : 0;
        started_ = true;
        if (chunk_ >= info_.chunkOffsets.size()) {
            // More packets than the chunks hold: the rest follow back to back.
            note("the chunk tables hold fewer packets than the track");
            chunks_ = false;
            return;
        }
        const auto& t = info_.sampleToChunk;
        while (entry_ + 1 < t.size() && t[entry_ + 1].firstChunk <= chunk_ + 1) ++entry_;
        leftInChunk_ = t[entry_].samplesPerChunk;
        const uint64_t offset = info_.chunkOffsets[chunk_];
        if (plausible(offset)) {
            pos_ = offset;
            known_ = true;
        } else {
            note("chunk " + std::to_string(chunk_) + " lies outside the media data");
        }
    }

    const TrackInfo& info_;
    bool seekable_ = false;
    bool chunks_ = false;
    bool started_ = false;
    bool known_ = true;  // pos_ is where the next packet starts
    uint64_t pos_ = 0, cur_ = 0, lo_ = 0, hi_ = 0;
    std::size_t chunk_ = 0, entry_ = 0;
    uint64_t leftInChunk_ = 0;
    uint64_t index_ = 0;
    std::string damage_;
    std::vector<uint8_t> window_;
    uint64_t winStart_ = 0, winEnd_ = 0;
    bool winAtEof_ = false;
};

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
    PacketPlacer placer(info, in);
    std::string unsupported;  // why frames of a kind we do not decode were left out
    uint64_t done = 0;
    uint64_t atSample = 0;  // where the next packet starts in the track
    bool cutOff = false;
    // A time-to-sample table that does not cover the packets exactly, or gives one no duration,
    // is damaged: each frame then says how long it is.
    bool timesDamaged = false;
    {
        uint64_t covered = 0;
        for (const TimeToSample& t : info.timeToSample) {
            covered += t.sampleCount;
            timesDamaged = timesDamaged || (t.sampleDuration == 0 && t.sampleCount != 0);
        }
        timesDamaged = timesDamaged || covered != info.packetCount();
        if (timesDamaged) placer.note("the time-to-sample table is damaged");
    }
    for (PacketWalker walker(info); !walker.done();) {
        if (hooks.cancelRequested && hooks.cancelRequested()) return say(hooks, "cancelled");
        const uint64_t i = walker.index();
        const PacketEntry p = walker.next();
        // A packet without a duration takes the one its frame states (or a full frame's).
        const bool haveDuration = p.lookupOk && p.duration != 0;
        if (!haveDuration) placer.note("packet " + std::to_string(i) + " has no duration");
        const PacketPlacer::Place at = placer.next(p.size);
        uint32_t count = 0;
        if (at.where == PacketPlacer::Where::Lost) {
            // Nothing tells where it lies: lost with the packets up to the next chunk, at once.
            placer.skipped();
            const uint64_t more = placer.lostRun(info.packetCount() - walker.index());
            placer.skipPackets(more);
            const uint64_t duration =
                (haveDuration ? p.duration : NominalFrameLength(info)) + walker.skip(more, NominalFrameLength(info));
            lost.add(double(atSample) / rate, double(duration) / rate);
            atSample += duration;
            continue;
        }
        std::size_t got = 0;
        const uint8_t* data = nullptr;
        if (!placer.read(reader, input.data(), at, data, got)) {
            // Media data that ends early: the rest of the track is lost, what came before is kept.
            cutOff = true;
            break;
        }
        // Stale bytes of a longer earlier packet must not pass for this packet's data.
        if (data == input.data()) std::fill_n(input.data() + got, kPacketSlack, 0);
        std::size_t frameLength = 0;
        const AlacFrameStatus st = DecodeAlacFrame(*decoder, data, got, output.data(), output.size(), count,
                                                   at.where == PacketPlacer::Where::FindEnd ? &frameLength : nullptr);
        placer.done(at, st == AlacFrameStatus::Decoded, frameLength);
        // A kind of frame we do not decode is damage, unless the track holds no other.
        if (st == AlacFrameStatus::Unsupported && unsupported.empty()) unsupported = decoder->reason();
        const bool frameTells = st == AlacFrameStatus::Decoded && (timesDamaged || !haveDuration);
        const uint64_t duration = frameTells    ? count / decoder->bytesPerFrame()
                                  : haveDuration ? p.duration
                                                 : NominalFrameLength(info);
        // A damaged packet is never written as if it had decoded: it is left out and counted. Its
        // sample count must be the one the sample table gives it.
        if (st != AlacFrameStatus::Decoded || count != duration * decoder->bytesPerFrame()) {
            lost.add(double(atSample) / rate, double(duration) / rate);
            atSample += duration;
            continue;
        }
        atSample += duration;
        if (std::fwrite(output.data(), 1, count, out) != count) return say(hooks, writeFailure(hooks));
        done += count;
        fire(done);
    }
    if (cutOff) {
        const uint64_t announced = frameBytes ? total / frameBytes : 0;
        if (announced > atSample) lost.cutAt(double(atSample) / rate, double(announced - atSample) / rate);
    }
    // Only frames of a kind we do not decode: the track is one we do not decode.
    if (done == 0 && !unsupported.empty()) return say(hooks, unsupported);
    if (done == 0 && lost.any()) return say(hooks, "no packet of the track decodes");
    // An index that cannot be right marks the file even when every packet was found.
    if (!placer.damage().empty()) lost.unmeasured = "the index of the file is damaged: " + placer.damage();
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
