#pragma once

// The SV8 prefix codes, each indexed by our symbol, and the analysis window. Generated into
// sv8_tables.cpp by gen_tables.py from the installed decoder library.

#include <cstdint>

namespace pl::ostrafen::tables {

struct PrefixCode {
    uint16_t code;  // written most significant bit first
    uint16_t bits;
};

extern const PrefixCode kBandCount[33];      // band-count difference, +33 when negative
extern const PrefixCode kResolution0[17];    // resolution (16 = noise band), first table
extern const PrefixCode kResolution1[17];    // resolution difference after a band above 2
extern const PrefixCode kReuseOne[4];        // scalefactor reuse pattern, one channel coded
extern const PrefixCode kReuseBoth[16];      // left pattern * 4 + right pattern
extern const PrefixCode kScfDifference[64];  // (difference + 31) & 127 below 64; 31 escapes
extern const PrefixCode kScfFirst[65];       // 64 escapes
extern const PrefixCode kQ1Count[19];        // nonzero samples in a group of 18
extern const PrefixCode kQ2First[125];       // Q0 + 5 Q1 + 25 Q2
extern const PrefixCode kQ2Second[125];
extern const PrefixCode kQ3[49];             // Q0 + 7 Q1
extern const PrefixCode kQ4[81];             // Q0 + 9 Q1
extern const PrefixCode kQ5First[15];        // the level Q
extern const PrefixCode kQ5Second[15];
extern const PrefixCode kQ6First[31];
extern const PrefixCode kQ6Second[31];
extern const PrefixCode kQ7First[63];
extern const PrefixCode kQ7Second[63];
extern const PrefixCode kQ8First[127];
extern const PrefixCode kQ8Second[127];
extern const PrefixCode kQ9Up[256];          // the level's top bits (level >> (res - 9))

// The analysis window in units of 2^-21: C[i] = kAnalysisWindow[i] / 2^21.
extern const int32_t kAnalysisWindow[512];

}  // namespace pl::ostrafen::tables
