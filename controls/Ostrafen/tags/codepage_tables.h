#pragma once

#include <array>
#include <cstdint>

namespace pl::ostrafen::tags {

struct CodePageTable {
    int codePage;
    std::array<uint16_t, 256> toUnicode;
};

// Generated beside its generator (gen_codepage_tables.py).
extern const std::array<CodePageTable, 21> kCodePageTables;

// The map of `codePage`; code page 850's for any code page without one.
const std::array<uint16_t, 256>& codePageMap(int codePage);

}  // namespace pl::ostrafen::tags
