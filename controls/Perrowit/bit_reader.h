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

    // Next 32 bits (zeros past the end are possible) without moving.
    uint32_t peek32() const { return static_cast<uint32_t>(load() >> 32); }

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

    void unreadBit() {
        if (pos_ > 0) --pos_;
    }

    bool overrun() const { return overrun_; }
    std::size_t position() const { return pos_; }

private:
    uint64_t load() const {
        uint64_t v;
        std::memcpy(&v, data_ + (pos_ >> 3), 8);
        return __builtin_bswap64(v) << (pos_ & 7);
    }

    const uint8_t* data_;
    std::size_t pos_ = 0;
    std::size_t limit_;
    bool overrun_ = false;
};

}  // namespace pl::perrowit
