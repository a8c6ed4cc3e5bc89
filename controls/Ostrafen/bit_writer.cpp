/*
 * Codes sizes and Rice values and computes checksums; the put functions append at the writer's
 * current bit, aligned or not.
 */
#include "controls/Ostrafen/bit_writer.h"

#include <array>

namespace pl::ostrafen {

int encodeSize(uint64_t value, bool includeOwnLength, uint8_t out[10]) {
    int n = 1;
    // Counting its own length can lengthen the code: 127 becomes 128 at one byte, so it takes two,
    // coding 129 as 0x81 0x01. Testing n >= 10 first avoids a 70-bit shift.
    for (;;) {
        const uint64_t v = includeOwnLength ? value + uint64_t(n) : value;
        if (n >= 10 || v < (uint64_t(1) << (7 * n))) break;
        ++n;
    }
    uint64_t v = includeOwnLength ? value + uint64_t(n) : value;
    for (int i = n - 1; i >= 0; --i) {
        out[i] = uint8_t((v & 0x7F) | (i == n - 1 ? 0 : 0x80));
        v >>= 7;
    }
    return n;
}

void putSize(BitWriter& w, uint64_t value) {
    uint8_t bytes[10];
    const int n = encodeSize(value, false, bytes);
    for (int i = 0; i < n; ++i) w.put(bytes[i], 8);
}

// For example, 5000 gives one zero, the one, then 904 in 12 bits.
void putRice12(BitWriter& w, uint32_t value) {
    w.putZeros(int(value >> 12));
    w.put(1, 1);
    w.put(value & 0xFFF, 12);
}

uint32_t crc32(const uint8_t* data, size_t size) {
    static const std::array<uint32_t, 256> table = [] {
        std::array<uint32_t, 256> t{};
        for (uint32_t n = 0; n < 256; ++n) {
            uint32_t c = n;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    // Empty input yields 0.
    uint32_t c = 0xFFFFFFFFu;
    for (size_t i = 0; i < size; ++i) c = table[(c ^ data[i]) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

}  // namespace pl::ostrafen
