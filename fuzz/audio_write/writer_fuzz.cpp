// The writer's call rules under arbitrary sequences: formats (accepted or refused), opening,
// input formats, blocks of any size, closing and dropping, in any order. Whatever the order, a
// file is at the output's name only after a successful Close, and no hidden file outlives the
// writer.

#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/audio/audio_file_writer.h"

#include "fuzz/support/work_dir.h"

namespace fs = std::filesystem;

namespace {


// Hands out the input byte by byte and gives 0 once it is used up, so an operation cut short still
// gets arguments.
struct Bytes {
    const uint8_t* p;
    size_t n;
    uint8_t next() {
        if (n == 0) return 0;
        --n;
        return *p++;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The remainders taken in the switch must match the sizes of these four tables, or an index
    // could run past the end.
    static constexpr std::array<int, 12> kRates{8000, 11025, 12000, 16000, 22050, 24000,
                                                32000, 44100, 48000, 96000, 0, 37000};
    static constexpr std::array<int, 8> kBits{2, 8, 16, 24, 32, 5, 0, 12};
    static constexpr std::array<int, 8> kKbps{8, 32, 64, 128, 160, 320, 40, 1000};
    static constexpr std::array<const char*, 4> kNames{"out.wav", "out.mp3", "out.ogg", "out.wma"};
    Bytes in{data, size};
    const fs::path dir = pl::fuzz::workDir("pl-writer-fuzz");
    {
        // The inner block destroys the writer before the folder is scanned, so files its
        // destructor should remove count as left behind.
        pl::audio::AudioFileWriter w;
        w.WMASupport(in.next() & 1);
        fs::path opened;
        int ops = 0;
        while (in.n > 0 && ops++ < 64) {
            const uint8_t op = in.next();
            // The two initialisers run left to right, so a is the earlier byte; as arguments of
            // one call their order would not be fixed.
            const uint8_t a = in.next(), b = in.next();
            switch (op % 8) {
            case 0: (void)w.SetFormatPCM(kRates[a % 12], b % 4, kBits[b % 8]); break;
            case 1: (void)w.SetFormatMP3(kRates[a % 12], kKbps[b % 8], 1 + b % 3); break;
            // The rates are picked independently and may contradict each other: a = 3, b = 8
            // passes 16000, 1, 8, 64, 256, 32.
            case 2: (void)w.SetFormatOggVorbis(kRates[a % 12], 1 + b % 2, kKbps[b % 8], kKbps[a % 8] / 2,
                                               (b & 8) ? kKbps[a % 8] * 2 : 0, (a & 16) ? -1 : (b * 4) % 1100);
                break;
            // Gives 0 to 55, so numbers on both sides of the profile list are tried too.
            case 3: (void)w.SetFormatWMA(a % 56); break;
            case 4: {
                const fs::path target = dir / kNames[a % 4];
                // A refused open leaves the earlier name in place, so Close is still checked
                // against the last file opened.
                if (w.OpenWrite(target.string(), 0)) opened = target;
                break;
            }
            case 5: (void)w.SetInputFormat(kRates[a % 12], b % 4); break;
            case 6: {
                // From 0 to 4082 values; the b % 3 adds lengths that need not be whole sample
                // frames.
                std::vector<int16_t> values(static_cast<size_t>(a) * 16 + b % 3);
                for (auto& v : values) v = static_cast<int16_t>(in.next() << 8 | b);
                (void)w.WriteArray(values);
                break;
            }
            default:
                // An odd a drops the file, an even one closes it; the file must exist only when
                // Close reports success.
                if (a & 1) {
                    w.Abort();
                } else if (w.Close() && !opened.empty() && !fs::exists(opened)) {
                    std::fprintf(stderr, "Close succeeded but %s is missing\n", opened.c_str());
                    std::abort();
                }
                // Forgotten after either ending, so a later Close is not checked against an old
                // name.
                opened.clear();
                break;
            }
        }
    }
    for (const auto& entry : fs::directory_iterator(dir)) {
        if (entry.path().filename().string().front() == '.') {
            std::fprintf(stderr, "hidden file left behind: %s\n", entry.path().c_str());
            std::abort();
        }
    }
    // workDir makes its folder only once per process, so it must be created again here for the
    // next input.
    fs::remove_all(dir);
    fs::create_directories(dir);
    return 0;
}
