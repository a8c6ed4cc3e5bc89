#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace pl::perrowit {

// Where the parser and the file jobs say why they failed: one line, the reason. Nothing is said
// for input that is merely unusual, and nothing is ever written to a stream by this library.
using MessageSink = std::function<void(const std::string&)>;

// Big-endian reader over an open file (the caller owns the FILE).
class ByteStreamReader {
public:
    explicit ByteStreamReader(std::FILE* file) : file_(file) {}

    // Reads up to n bytes; sets the end-of-file flag when nothing at all could be read.
    std::size_t read(void* dst, std::size_t n);
    // Exactly n bytes or false.
    [[nodiscard]] bool readExact(void* dst, std::size_t n);
    // Appends exactly n bytes to out, growing it only as the data arrives, so a size field
    // cannot make us allocate more than the file holds.
    [[nodiscard]] bool readInto(std::vector<uint8_t>& out, uint64_t n);
    [[nodiscard]] bool u8(uint8_t& v);
    [[nodiscard]] bool u16(uint16_t& v);
    [[nodiscard]] bool u32(uint32_t& v);
    // Forward skip; falls back to reading when the stream cannot seek.
    [[nodiscard]] bool skip(uint64_t n);
    [[nodiscard]] bool tell(int64_t& pos);
    [[nodiscard]] bool seek(int64_t pos);
    std::FILE* file() const { return file_; }

private:
    std::FILE* file_;
};

struct TimeToSample {
    uint32_t sampleCount = 0;
    uint32_t sampleDuration = 0;
};

struct SampleToChunk {
    uint32_t firstChunk = 0;  // counted from 1
    uint32_t samplesPerChunk = 0;
    uint32_t descriptionIndex = 0;
};

// What the atom walk collects about the one audio track.
struct TrackInfo {
    bool haveSampleDescription = false;
    uint16_t channels = 0;
    uint16_t sampleSize = 0;   // bits
    uint32_t sampleRate = 0;   // Hz
    char format[4] = {0, 0, 0, 0};
    std::vector<TimeToSample> timeToSample;
    std::vector<uint32_t> sampleSizes;  // bytes per packet, unless all packets share one size
    uint32_t uniformSampleSize = 0;     // that one size (0: the table holds the sizes)
    uint32_t uniformSampleCount = 0;    // and the number of packets then
    std::vector<uint8_t> codecData;     // "frma"/"alac" prefix, then the sample entry's tail
    uint32_t mediaDataLength = 0;
    std::vector<uint32_t> chunkOffsets;  // where each chunk of packets starts in the file
    std::vector<SampleToChunk> sampleToChunk;
    // The media data's payload in the file, when its atom was read and the position known.
    int64_t mediaDataStart = -1;
    uint64_t mediaDataEnd = 0;
    // Damage the parse passed over (a table that contradicts its atom, a media data header that
    // is not one); empty for a sound file.
    std::string damage;

    bool isFormat(const char (&code)[5]) const {
        return format[0] == code[0] && format[1] == code[1] && format[2] == code[2] &&
               format[3] == code[3];
    }
    uint64_t packetCount() const {
        return uniformSampleSize != 0 ? uniformSampleCount : sampleSizes.size();
    }
};

// Reads the atom tree of a single-track M4A file. On success the reader stands at the first
// byte of the media data. On failure at most one message has been sent to `messages`.
[[nodiscard]] bool ParseMovie(ByteStreamReader& reader, TrackInfo& info, const MessageSink& messages = {});

// Walks the packets in order: the byte size of each and its duration in samples per channel
// from the time-to-sample table (lookupOk false when that table has no entry for it).
struct PacketEntry {
    uint32_t size = 0;
    uint32_t duration = 0;
    bool lookupOk = false;
};
class PacketWalker {
public:
    explicit PacketWalker(const TrackInfo& info) : info_(info) {}
    bool done() const { return index_ >= info_.packetCount(); }
    uint64_t index() const { return index_; }
    PacketEntry next();
    // Passes over up to n packets at once; answers their durations summed, a packet without one
    // counting `fallback`.
    uint64_t skip(uint64_t n, uint32_t fallback);

private:
    const TrackInfo& info_;
    uint64_t index_ = 0;
    std::size_t entry_ = 0;
    uint64_t entryEnd_ = 0;  // packets covered by the entries before and including entry_
    bool started_ = false;
};

// Samples per channel in a full frame, from the codec data; 0 when it holds no configuration.
uint32_t NominalFrameLength(const TrackInfo& info);

// Bytes of PCM the tables announce: sum of duration x channels x (sample size / 8). A packet
// that the time-to-sample table leaves without a duration, or gives none, counts a full frame.
uint64_t AnnouncedPcmBytes(const TrackInfo& info);

}  // namespace pl::perrowit
