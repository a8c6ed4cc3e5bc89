// Hostile bytes through the tag calls as the converter uses them: read both tag versions, write
// them back, and read the ID3v1 block. A write that succeeds must read back what it wrote.

#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "fuzz/support/work_dir.h"
#include "platform/monkey/monkey_audio.h"
#include "platform/tags/audio_tag.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    // The first byte picks the name's extension, as the callers decide by the name.
    static constexpr std::array<const char*, 8> kExt{".mp3", ".ogg", ".wma", ".wav", ".flac", ".ape", ".mpc", ".m4a"};
    const std::string path = pl::fuzz::workDir("pl-tags-fuzz").string() + "/input" + kExt[data[0] % kExt.size()];
    if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(data + 1, 1, size - 1, f);
        std::fclose(f);
    } else {
        return 0;
    }

    pl::monkey::Id3v1Block block{};
    (void)pl::monkey::GetID3Tag(path, block);

    for (int version : {1, 2}) {
        pl::tags::AudioTag tag;
        tag.TagVersion = version;
        if (!tag.ReadTag(path)) continue;
        (void)pl::tags::AudioTag::GenreName(tag.Genre);
        tag.Title = "Fuzzed title";
        tag.TrackNumber = 9;
        tag.Year = 2001;
        if (tag.WriteTag(path)) {
            pl::tags::AudioTag again;
            again.TagVersion = version;
            if (!again.ReadTag(path) || again.Title != "Fuzzed title" || again.TrackNumber != 9 ||
                again.Year != 2001) {
                std::fprintf(stderr, "tag written but not read back (version %d)\n", version);
                std::abort();
            }
        }
    }
    (void)pl::monkey::TagFileSimple(path, "Artist", "Album", "Title", "Comment", "Rock", "2000", "1");
    unlink(path.c_str());
    return 0;
}
