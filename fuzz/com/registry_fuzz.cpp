// The registry file is the user's to write: its reader must refuse damage cleanly, and what it
// accepts must print back to text that reads the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/com/registry.h"
#include "platform/com/variant.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    if (auto reg = pl::com::RegistryData::parse(text)) {
        const std::string once = reg->serialize();
        auto again = pl::com::RegistryData::parse(once);
        if (!again || again->serialize() != once) std::abort();
        for (const auto& key : reg->keys()) {
            (void)reg->value(key + "\\CLSID");
            (void)pl::com::Guid::parse(reg->value(key).value_or(""));
        }
    }
    // Texts arriving as dispatch arguments.
    pl::com::Variant v(text);
    int32_t i;
    int16_t s;
    uint8_t b;
    double d;
    bool f;
    (void)v.get(i);
    (void)v.get(s);
    (void)v.get(b);
    (void)v.get(d);
    (void)v.get(f);
    return 0;
}
