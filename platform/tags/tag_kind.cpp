/*
 * Picks the tag kind from the end of the name alone, without opening the file; a name that matches
 * no ending gives TagKind::Other.
 */
#include "platform/tags/tag_kind.h"

#include <algorithm>
#include <cctype>

namespace pl::tags {

TagKind kindOf(const std::string& path) {
    std::string lower = path;
    // Bytes above 127 can be negative as plain char, which tolower does not accept, hence the
    // unsigned char.
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    auto endsWith = [&](const char* ext) {
        const std::string e(ext);
        // The size is checked first because the subtraction would wrap for a name shorter than the
        // ending.
        return lower.size() >= e.size() && lower.compare(lower.size() - e.size(), e.size(), e) == 0;
    };
    // As everywhere in the programs, the last letters decide; no dot is needed.
    if (endsWith("flac")) return TagKind::Flac;
    if (endsWith("mp3") || endsWith("mp2")) return TagKind::Mpeg;
    if (endsWith("ogg") || endsWith("oga")) return TagKind::Vorbis;
    if (endsWith("wma") || endsWith("asf")) return TagKind::Asf;
    if (endsWith("wav")) return TagKind::Wav;
    if (endsWith("ape")) return TagKind::Ape;
    if (endsWith("mpc") || endsWith("mp+")) return TagKind::Mpc;
    if (endsWith("m4a") || endsWith("m4b") || endsWith("mp4") || endsWith("alac")) return TagKind::Mp4;
    return TagKind::Other;
}

}  // namespace pl::tags
