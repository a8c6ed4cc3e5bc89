// Hostile bytes through the reader as the converter and the cutter use it: open, read blocks,
// seek, change the delivered format, read again; and through the .apl link parser.

#include "fuzz/support/work_dir.h"
#include "platform/audio/audio_file_reader.h"
#include "platform/monkey/apl_link.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    // The first byte picks the name's extension, as the callers decide by the name.
    static constexpr std::array<const char*, 10> kExt{".wav", ".mp3", ".ogg", ".m4a", ".aac",
                                                      ".ac3", ".wma", ".ape", ".flac", ".apl"};
    const std::string path = pl::fuzz::workDir("pl-reader-fuzz").string() + "/input" + kExt[data[0] % kExt.size()];
    if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(data + 1, 1, size - 1, f);
        std::fclose(f);
    } else {
        return 0;
    }

    (void)pl::monkey::readAplLink(path);

    pl::audio::AudioFileReader r;
    if (r.OpenRead(path)) {
        int64_t frames = 0;
        for (int i = 0; i < 8; ++i) {
            auto v = r.ReadArray(4096);
            if (v.empty()) break;
            frames += static_cast<int64_t>(v.size()) / r.ValuesPerSample();
        }
        (void)r.Seek(frames / 2, 3);
        (void)r.ReadArray(1000);
        if (r.SetInputFormat(data[0] & 1 ? 22050 : 48000, data[0] & 2 ? 1 : 2)) {
            (void)r.Seek(r.Length() / 3, 3);
            for (int i = 0; i < 4; ++i)
                if (r.ReadArray(4096).empty()) break;
        }
        (void)r.FormatString();
        (void)r.DurationMs();
    }
    unlink(path.c_str());
    return 0;
}
