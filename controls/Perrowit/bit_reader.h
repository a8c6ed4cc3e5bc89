#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace pl::perrowit {

// Bytes that must be readable (any value) after the last byte of a packet: the reader loads
// 8 bytes at a time and never starts a load past the packet's end.
constexpr std::size_t kPacketSlack = 8;

// Most-significant-bit-first reader bounded to one packet. Reading past the packet does not
// touch memory beyond the slack: the position sticks at the end and overrun() turns true.
class BitReader {
public:
    BitReader(const uint8_t* data, std::size_t bytes) : data_(data), limit_(bytes * 8) {}

    // Next n bits, 0 <= n <= 32, without moving.
    uint32_t peek(unsigned n) const {
        return n == 0 ? 0u : static_cast<uint32_t>(load() >> (64 - n));
    }

    void skip(unsigned n) {
        pos_ += n;
        if (pos_ > limit_) {
            overrun_ = true;
            pos_ = limit_;
        }
    }

    uint32_t read(unsigned n) {
        const uint32_t v = peek(n);
        skip(n);
        return v;
    }

    bool overrun() const { return overrun_; }
    std::size_t position() const { return pos_; }

    // For tight loops that keep the position in a register: the packet, its size in bits, and
    // a way to hand the position back (clamped like skip()).
    const uint8_t* data() const { return data_; }
    std::size_t limit() const { return limit_; }
    void setPosition(std::size_t pos) {
        pos_ = pos;
        if (pos_ > limit_) {
            overrun_ = true;
            pos_ = limit_;
        }
    }
    // 64 bits from bit `pos` on, first bit in the top bit; 57 of them are valid. `pos` must not
    // be beyond limit().
    static uint64_t load64(const uint8_t* data, std::size_t pos) {
        uint64_t v;
        std::memcpy(&v, data + (pos >> 3), 8);
        return __builtin_bswap64(v) << (pos & 7);
    }

private:
    uint64_t load() const { return load64(data_, pos_); }

    const uint8_t* data_;
    std::size_t pos_ = 0;
    std::size_t limit_;
    bool overrun_ = false;
};

}  // namespace pl::perrowit
