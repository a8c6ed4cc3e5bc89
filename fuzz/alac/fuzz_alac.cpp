// Feeds arbitrary bytes to the container walk and the whole decode road, and, read another
// way, to the frame decoder directly: a decoder configuration followed by length-prefixed
// packets. Nothing may read or write outside its buffers, whatever the bytes say.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "controls/Perrowit/alac_decoder.h"
#include "controls/Perrowit/alac_file.h"
#include "controls/Perrowit/mp4_parser.h"

namespace {

void quiet(const std::string&) {}

void decodeContainer(const uint8_t* data, std::size_t size) {
    if (size == 0) return;
    std::vector<uint8_t> copy(data, data + size);
    std::FILE* in = fmemopen(copy.data(), copy.size(), "rb");
    if (!in) return;
    static std::FILE* sink = std::fopen("/dev/null", "wb");
    pl::perrowit::DecodeHooks hooks;
    hooks.messages = quiet;
    int events = 0;
    hooks.progression = [&](int32_t, int32_t) { ++events; };
    hooks.cancelRequested = [&] { return events > 64; };  // keep each run short
    (void)pl::perrowit::DecodeAlacStream(in, sink, hooks);
    std::fclose(in);
}

// [channels][sample size][24 bytes of configuration] then packets as [2-byte length][bytes].
void decodeFrames(const uint8_t* data, std::size_t size) {
    if (size < 26) return;
    std::vector<uint8_t> codec(56, 0);
    for (std::size_t i = 0; i < 24; ++i) codec[24 + i] = data[2 + i];
    auto dec = pl::perrowit::CreateLosslessDecoder(data[1], data[0], codec,
                                                   pl::perrowit::kOutputBufferBytes, quiet);
    if (!dec) return;
    std::vector<uint8_t> out(pl::perrowit::kOutputBufferBytes);
    std::size_t at = 26;
    while (at + 2 <= size) {
        std::size_t len = std::size_t(data[at] << 8 | data[at + 1]);
        at += 2;
        if (len > size - at) len = size - at;
        // Exactly the packet and its slack, so the sanitizer sees any read beyond.
        std::vector<uint8_t> packet(data + at, data + at + len);
        packet.resize(len + pl::perrowit::kPacketSlack, 0);
        uint32_t count = 0;
        (void)dec->decodeFrame(packet.data(), len, out.data(), out.size(), count);
        at += len;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    decodeContainer(data, size);
    decodeFrames(data, size);
    return 0;
}
