/*
 * Builds an SV8 stream in which every packet goes through one shared bit buffer: a caller or a
 * method here fills bits_, and writePacket() aligns it, puts key, size and CRC in front, sends it
 * and empties it. The order is begin(), the header packets, coded frames each followed by
 * frameCoded(), then finish(). rewriteStreamHeader() belongs after that, since a packet written
 * while frames are pending would swallow them.
 */
#include "controls/Ostrafen/stream_writer.h"

#include <cstdlib>

namespace pl::ostrafen {

namespace {
// Room for a packet of 64 ordinary frames; the buffer grows beyond it when needed.
constexpr size_t kPacketRoom = 64 * 4352;
}  // namespace

int sampleRateIndex(uint32_t rate) {
    switch (rate) {
    case 44100: return 0;
    case 48000: return 1;
    case 37800: return 2;
    case 32000: return 3;
    default: return -1;
    }
}

StreamWriter::StreamWriter(Output& out) : out_(out) { bits_.reserve(kPacketRoom); }

bool StreamWriter::put(const void* data, size_t size) {
    if (failed_) return false;
    if (!out_.write(data, size)) failed_ = true;
    return !failed_;
}

bool StreamWriter::begin() {
    streamStart_ = out_.position();
    return put("MPCK", 4);
}

bool StreamWriter::writePacket(const char key[2], bool withCrc, size_t minBody, size_t* bodyOut) {
    bits_.alignToByte();
    size_t body = bits_.size() + (withCrc ? 4 : 0);
    // Zeros can only lengthen a packet, so a rewrite must not code longer than its first version:
    // a first body of 14 and a new one of 12 get 2 zero bytes.
    if (minBody > body) {
        bits_.appendZeroBytes(minBody - body);
        body = minBody;
    }
    // Two key bytes, up to 10 for the size code and 4 for the CRC.
    uint8_t head[16];
    head[0] = uint8_t(key[0]);
    head[1] = uint8_t(key[1]);
    const int n = encodeSize(body + 2, true, head + 2);
    size_t headSize = 2 + size_t(n);
    if (withCrc) {
        // Over every payload byte, padding included, as a decoder checks it.
        const uint32_t crc = crc32(bits_.data(), bits_.size());
        head[headSize++] = uint8_t(crc >> 24);
        head[headSize++] = uint8_t(crc >> 16);
        head[headSize++] = uint8_t(crc >> 8);
        head[headSize++] = uint8_t(crc);
    }
    const bool ok = put(head, headSize) && put(bits_.data(), bits_.size());
    bits_.clear();
    framesInPacket_ = 0;
    if (bodyOut) *bodyOut = body;
    return ok;
}

void StreamWriter::codeStreamHeader(const StreamHeader& h) {
    bits_.put(8, 8);
    putSize(bits_, h.samples);
    putSize(bits_, 0);  // no beginning silence
    bits_.put(uint32_t(sampleRateIndex(h.sampleRate)), 3);
    bits_.put(uint32_t(h.maxBand - 1), 5);
    bits_.put(h.channels - 1, 4);
    bits_.put(h.midSide ? 1 : 0, 1);
    bits_.put(3, 3);  // 4^3 = 64 frames per audio packet
}

bool StreamWriter::writeStreamHeader(const StreamHeader& h) {
    codeStreamHeader(h);
    return writePacket("SH", true, 0, &headerBody_);
}

bool StreamWriter::rewriteStreamHeader(const StreamHeader& h) {
    if (failed_) return false;
    const uint64_t end = out_.position();
    if (!out_.seek(streamStart_ + 4)) return failed_ = true, false;
    codeStreamHeader(h);
    if (!writePacket("SH", true, headerBody_)) return false;
    if (!out_.seek(end)) return failed_ = true, false;
    return true;
}

bool StreamWriter::writeReplayGain() {
    bits_.put(1, 8);
    bits_.put(0, 16);
    bits_.put(0, 16);
    bits_.put(0, 16);
    bits_.put(0, 16);
    return writePacket("RG", false, 0);
}

bool StreamWriter::writeEncoderInfo(float profileValue, bool pns) {
    // In eighths, rounded: 5.0 gives 40. Seven bits hold 0 to 127, so the value is clamped.
    int profile = int(8.0f * profileValue + 0.5f);
    if (profile < 0) profile = 0;
    if (profile > 127) profile = 127;
    bits_.put(uint32_t(profile), 7);
    bits_.put(pns ? 1 : 0, 1);
    bits_.put(1, 8);
    bits_.put(30, 8);
    bits_.put(0, 8);
    return writePacket("EI", false, 0);
}

bool StreamWriter::writeSeekOffsetPlaceholder() {
    seekOffsetPos_ = out_.position();
    // Five zero bytes keep room for the size code that finish() patches in; a longer code would
    // run into the next packet.
    bits_.putZeros(40);
    return writePacket("SO", false, 0);
}

bool StreamWriter::writeAudioPacket() {
    // The offset is taken before the packet goes out, so it points at its key; with kSeekPower 1,
    // packets 0, 2, 4 and so on get an entry.
    if ((audioPackets_ & ((uint64_t(1) << kSeekPower) - 1)) == 0) seekTable_.push_back(out_.position() - streamStart_);
    ++audioPackets_;
    return writePacket("AP", false, 0);
}

bool StreamWriter::frameCoded() {
    if (++framesInPacket_ < kFramesPerPacket) return !failed_;
    return writeAudioPacket();
}

bool StreamWriter::finish() {
    if (framesInPacket_ > 0 && !writeAudioPacket()) return false;
    if (failed_) return false;
    // SO gets the distance from its own first byte to ST's.
    const uint64_t stPos = out_.position();
    uint8_t code[10];
    const int n = encodeSize(stPos - seekOffsetPos_, false, code);
    // Skips the two key bytes and the single size byte of SO to reach its reserved payload.
    if (!out_.seek(seekOffsetPos_ + 3) || !put(code, size_t(n)) || !out_.seek(stPos)) return failed_ = true, false;

    putSize(bits_, seekTable_.size());
    bits_.put(kSeekPower, 4);
    for (size_t k = 0; k < seekTable_.size(); ++k) {
        if (k < 2) {
            putSize(bits_, seekTable_[k]);
            continue;
        }
        // Entries after the first two hold the change of spacing, with the sign in the lowest bit:
        // offsets 100, 1100, 2150 give 50, coded as 100, and -50 would be 101.
        const int64_t d = int64_t(seekTable_[k]) - 2 * int64_t(seekTable_[k - 1]) + int64_t(seekTable_[k - 2]);
        const uint64_t v = 2 * uint64_t(std::llabs(d)) + (d < 0 ? 1 : 0);
        putRice12(bits_, uint32_t(v));
    }
    if (!writePacket("ST", false, 0)) return false;
    return writePacket("SE", false, 0);
}

}  // namespace pl::ostrafen
