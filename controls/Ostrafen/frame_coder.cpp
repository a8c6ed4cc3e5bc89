/*
 * Writes one frame as bits in a fixed order: band count, resolutions from the top band down,
 * mid/side flags, scalefactor patterns, scalefactors and samples. Many values go out as
 * differences from a neighbouring band or from the previous frame, remembered in CoderMemory, so
 * frames must be coded in stream order; a key frame avoids references to earlier frames. Symbols
 * index the code tables directly, so levels must stay within the range of their resolution.
 */
#include "controls/Ostrafen/frame_coder.h"

#include <bit>
#include <cstdlib>

#include "controls/Ostrafen/tables/sv8_tables.h"

namespace pl::ostrafen {

namespace {

using tables::PrefixCode;

inline void putCode(BitWriter& w, const PrefixCode& c) { w.put(c.code, c.bits); }

// C(j, k) for j = 0..32, k = 0..32.
struct Binomials {
    // Entries with k > j stay 0, as the ranking needs for marks at the lowest positions. The
    // largest, C(32, 16) = 601080390, fits in 32 bits.
    uint32_t c[33][33] = {};
    Binomials() {
        for (int j = 0; j <= 32; ++j) {
            c[j][0] = 1;
            for (int k = 1; k <= j; ++k) c[j][k] = c[j - 1][k - 1] + (k <= j - 1 ? c[j - 1][k] : 0);
        }
    }
};
const Binomials kBinomial;

// Context thresholds (resolutions 2, 5..8) and pair level counts (3, 4).
constexpr int kContext[9] = {0, 0, 3, 7, 9, 1, 3, 4, 8};

const PrefixCode* const kSingleFirst[4] = {tables::kQ5First, tables::kQ6First, tables::kQ7First, tables::kQ8First};
const PrefixCode* const kSingleSecond[4] = {tables::kQ5Second, tables::kQ6Second, tables::kQ7Second,
                                            tables::kQ8Second};

void codeSamples(BitWriter& w, int res, const uint16_t* q) {
    switch (res) {
    case 1:
        for (int g = 0; g < 2; ++g) {
            const uint16_t* s = q + 18 * g;
            // Level 1 is zero here. Each half sends its number of nonzero samples, their
            // positions, then one sign bit each, 1 for level 2.
            uint32_t mask = 0, signs = 0;
            int u = 0;
            for (int k = 0; k < 18; ++k) {
                if (s[k] != 1) {
                    mask |= 1u << (17 - k);
                    signs = (signs << 1) | (s[k] == 2 ? 1u : 0u);
                    ++u;
                }
            }
            putCode(w, tables::kQ1Count[u]);
            if (u > 0) {
                // The count u is already sent, so the decoder knows when the zeros' positions are
                // ranked instead. At u = 18 that set is empty and only the signs follow.
                putEnumerative(w, u > 9 ? (~mask & 0x3FFFFu) : mask, 18);
                w.put(signs, u);
            }
        }
        break;
    case 2: {
        int c = 6;
        for (int g = 0; g < 12; ++g) {
            const uint16_t* s = q + 3 * g;
            // Three levels 0..4 make one base-5 symbol; three zeros (level 2) give 2 + 10 + 50 =
            // 62.
            const int sym = s[0] + 5 * s[1] + 25 * s[2];
            putCode(w, (c > kContext[2] ? tables::kQ2Second : tables::kQ2First)[sym]);
            // Old magnitudes fade by half per group. If all groups are zero, c runs 6, 3, 1, so
            // only the first group uses the second table.
            c = c / 2 + std::abs(s[0] - 2) + std::abs(s[1] - 2) + std::abs(s[2] - 2);
        }
        break;
    }
    case 3:
        for (int i = 0; i < 18; ++i) putCode(w, tables::kQ3[q[2 * i] + 7 * q[2 * i + 1]]);
        break;
    case 4:
        for (int i = 0; i < 18; ++i) putCode(w, tables::kQ4[q[2 * i] + 9 * q[2 * i + 1]]);
        break;
    case 5:
    case 6:
    case 7:
    case 8: {
        const int k = kContext[res];
        // The level that means zero: 7 at resolution 5, 63 at resolution 8.
        const int mid = (1 << (res - 2)) - 1;
        const PrefixCode* first = kSingleFirst[res - 5];
        const PrefixCode* second = kSingleSecond[res - 5];
        int c = 2 * k;
        for (int i = 0; i < kSlots; ++i) {
            putCode(w, (c > k ? second : first)[q[i]]);
            c = c / 2 + std::abs(int(q[i]) - mid);
        }
        break;
    }
    default: {
        // The level's top bits through the table, its n low bits raw.
        const int n = res - 9;
        for (int i = 0; i < kSlots; ++i) {
            putCode(w, tables::kQ9Up[(q[i] >> n) & 0xFF]);
            if (n > 0) w.put(q[i] & ((1u << n) - 1), n);
        }
        break;
    }
    }
}

}  // namespace

void putTruncatedBinary(BitWriter& w, uint32_t value, uint32_t n) {
    if (n <= 1) return;
    // For n = 5, b is 3 and t is 3: values 0..2 take two bits, while 3 and 4 are sent as 6 and 7
    // in three.
    const int b = std::bit_width(n - 1);  // ceil(log2 n)
    const uint32_t t = (1u << b) - n;
    if (value < t)
        w.put(value, b - 1);
    else
        w.put(value + t, b);
}

void putEnumerative(BitWriter& w, uint32_t mask, int n) {
    const int k = std::popcount(mask);
    if (k == 0) return;
    // Sums C(position, ordinal) over the marks, counted from the low bit. Marks at bits 1 and 3
    // give C(1, 1) + C(3, 2) = 4, out of C(4, 2) = 6 sets.
    uint32_t rank = 0;
    int i = 0;
    for (int j = 0; j < n; ++j) {
        if (mask & (1u << j)) {
            rank += kBinomial.c[j][i + 1];
            ++i;
        }
    }
    // The decoders' table has no truncation for 16 of 32 (its "lost" count is 0 there): they
    // read that rank as a plain 30-bit number.
    if (n == 32 && k == 16) {
        w.put(rank, 30);
        return;
    }
    putTruncatedBinary(w, rank, kBinomial.c[n][k]);
}

void encodeFrame(const FrameCoding& f, CoderMemory& m, BitWriter& w, int maxBand, bool midSide, bool keyFrame) {
    int count = 0;
    for (int b = maxBand; b >= 0; --b) {
        if (f.resolution[0][b] != 0 || f.resolution[1][b] != 0) {
            count = b + 1;
            break;
        }
    }
    if (keyFrame) {
        // The count can be 0..maxBand + 1, hence maxBand + 2 values.
        putTruncatedBinary(w, uint32_t(count), uint32_t(maxBand + 2));
    } else {
        int d = count - m.prevBandCount;
        // Going from 20 bands to 18 gives -2, sent as 31.
        if (d < 0) d += 33;
        putCode(w, tables::kBandCount[d]);
    }
    // Stored before the early return, because the next frame's difference starts from here even
    // after an empty frame.
    m.prevBandCount = count;
    // A band not coded in this frame keeps its mark, so its first scalefactor later in the packet
    // still goes out absolute.
    if (keyFrame) {
        for (int ch = 0; ch < 2; ++ch)
            for (int b = 0; b < kBands; ++b) m.scfAbsolute[ch][b] = 1;
    }
    if (count == 0) return;

    for (int ch = 0; ch < 2; ++ch) {
        const int r = f.resolution[ch][count - 1];
        putCode(w, tables::kResolution0[r < 0 ? 16 : r]);
    }
    for (int b = count - 2; b >= 0; --b) {
        for (int ch = 0; ch < 2; ++ch) {
            const int above = f.resolution[ch][b + 1];
            int d = f.resolution[ch][b] - above;
            // The 17 resolutions -1..15 wrap modulo 17: from 3 down to 1 is -2, sent as 15.
            if (d < 0) d += 17;
            putCode(w, (above > 2 ? tables::kResolution1 : tables::kResolution0)[d]);
        }
    }

    if (midSide) {
        uint32_t mask = 0;
        int n = 0, marked = 0;
        for (int b = 0; b < count; ++b) {
            // Bands with nothing coded get no flag, so n counts only the flags sent.
            if (f.resolution[0][b] == 0 && f.resolution[1][b] == 0) continue;
            mask = (mask << 1) | (f.msFlags[b] ? 1u : 0u);
            marked += f.msFlags[b] ? 1 : 0;
            ++n;
        }
        putTruncatedBinary(w, uint32_t(marked), uint32_t(n + 1));
        // With more than half marked, the unmarked bands are ranked. A shift by 32 would be
        // undefined, hence the separate case.
        if (2 * marked > n) mask = ~mask & (n >= 32 ? 0xFFFFFFFFu : ((1u << n) - 1));
        putEnumerative(w, mask, n);
    }

    for (int b = 0; b < count; ++b) {
        const bool l = f.resolution[0][b] != 0, r = f.resolution[1][b] != 0;
        if (!l && !r) continue;
        auto pattern = [&](int ch) {
            const int32_t* s = f.scalefactor[ch][b];
            // Bit 1 says the second third repeats the first, bit 0 that the last repeats the
            // second; 5, 5, 9 gives 2.
            return (s[1] == s[0] ? 2 : 0) | (s[1] == s[2] ? 1 : 0);
        };
        if (l && r)
            putCode(w, tables::kReuseBoth[pattern(0) * 4 + pattern(1)]);
        else
            putCode(w, tables::kReuseOne[pattern(l ? 0 : 1)]);
    }

    for (int b = 0; b < count; ++b) {
        for (int ch = 0; ch < 2; ++ch) {
            if (f.resolution[ch][b] == 0) continue;
            const int32_t* s = f.scalefactor[ch][b];
            if (m.scfAbsolute[ch][b]) {
                // Moves the index range -6..121 to 0..127, which fills seven bits.
                w.put(uint32_t(s[0] + 6), 7);
                m.scfAbsolute[ch][b] = 0;
            } else {
                // Differences -31..32 have codes of their own. A step of 40 gives 71, so it is
                // sent as the escape 64 and then 7.
                const uint32_t v = uint32_t(s[0] - m.lastScalefactor[ch][b] + 31) & 127;
                if (v < 64) {
                    putCode(w, tables::kScfFirst[v]);
                } else {
                    putCode(w, tables::kScfFirst[64]);
                    w.put(v - 64, 6);
                }
            }
            for (int i = 1; i < 3; ++i) {
                if (s[i] == s[i - 1]) continue;
                const uint32_t v = uint32_t(s[i] - s[i - 1] + 31) & 127;
                if (v < 64) {
                    putCode(w, tables::kScfDifference[v]);
                } else {
                    // Symbol 31 would mean no change, which was skipped above, so it is free to
                    // serve as the escape.
                    putCode(w, tables::kScfDifference[31]);
                    w.put(v - 64, 6);
                }
            }
            m.lastScalefactor[ch][b] = s[2];
        }
    }

    for (int b = 0; b < count; ++b) {
        for (int ch = 0; ch < 2; ++ch) {
            const int r = f.resolution[ch][b];
            // A noise band (-1) has sent its scalefactors but has no samples.
            if (r > 0) codeSamples(w, r, &f.quantised[b][ch * kSlots]);
        }
    }
}

}  // namespace pl::ostrafen
