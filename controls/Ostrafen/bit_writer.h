#pragma once

// Bits into a byte buffer, most significant first. The buffer grows as needed, so a packet of
// unusually large frames is never cut short or written past its room.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace pl::ostrafen {

class BitWriter {
public:
    void reserve(size_t bytes) { bytes_.reserve(bytes); }

    // Appends the n low bits of value (0 <= n <= 32).
    void put(uint32_t value, int n) {
        if (n == 0) return;
        acc_ = (acc_ << n) | (uint64_t(value) & ((uint64_t(1) << n) - 1));
        pending_ += n;
        while (pending_ >= 8) {
            pending_ -= 8;
            bytes_.push_back(uint8_t(acc_ >> pending_));
        }
    }
    void putZeros(int n) {
        for (; n > 32; n -= 32) put(0, 32);
        put(0, n);
    }
    // Pads with zero bits to a whole byte.
    void alignToByte() {
        if (pending_ > 0) put(0, 8 - pending_);
    }
    void appendZeroBytes(size_t n) { bytes_.insert(bytes_.end(), n, 0); }

    const uint8_t* data() const { return bytes_.data(); }
    // Whole bytes held; bits not yet making a byte are not counted.
    size_t size() const { return bytes_.size(); }
    uint64_t bitCount() const { return uint64_t(bytes_.size()) * 8 + uint64_t(pending_); }
    void clear() {
        bytes_.clear();
        acc_ = 0;
        pending_ = 0;
    }

private:
    std::vector<uint8_t> bytes_;
    uint64_t acc_ = 0;
    int pending_ = 0;
};

// Number written as groups of 7 bits, most significant first, every byte but the last with its
// top bit set. With includeOwnLength the value coded is value + the code's own length (packet
// sizes). Returns the byte count (1..10).
int encodeSize(uint64_t value, bool includeOwnLength, uint8_t out[10]);

// Same code inside a payload: each byte through the bit writer as 8 bits.
void putSize(BitWriter& w, uint64_t value);

// Rice code with parameter 12: value / 4096 zero bits, a one, the 12 low bits.
void putRice12(BitWriter& w, uint32_t value);

// CRC-32 (reflected 0xEDB88320, initial all ones, final complement).
uint32_t crc32(const uint8_t* data, size_t size);

}  // namespace pl::ostrafen
