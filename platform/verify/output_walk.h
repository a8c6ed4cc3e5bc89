#pragma once

// Proves a finished audio file whole without decoding it: walks the file's own structure (frames,
// pages, packets, chunks) and checks the counts and checksums the format carries. Tells how many
// sample frames a decoder gives back from it. Formats whose audio carries no checksum (WMA; ADTS
// and Musepack, whose frames and packets are checked for gaps and cuts first), or shapes the
// walker does not know, answer NotWalkable: the caller then decodes the file instead.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace pl::verify {

enum class WalkStatus {
    Whole,        // every frame present and intact; `frames` is what a decoder gives back
    Damaged,      // truncated, a frame missing or failing its checksum, counts that disagree
    NotWalkable,  // nothing proves the audio intact (WMA, ADTS, Musepack, MP3 without the encoder's CRC,
                  // an unknown kind): decode it
    Unreadable,   // not a regular file, or it cannot be read
};

// The status as a short English text.
const char* walkStatusText(WalkStatus status);

struct Walk {
    WalkStatus status = WalkStatus::NotWalkable;
    const char* format = "";  // "FLAC", "MP3", "Ogg Vorbis", "Musepack", "APE", "AAC", "WAV"
    uint64_t frames = 0;      // sample frames (per channel) a decoder gives back
    uint32_t sampleRate = 0;
    std::string detail;       // what is wrong, for a damaged file

    bool whole() const { return status == WalkStatus::Whole; }
    double seconds() const { return sampleRate ? static_cast<double>(frames) / sampleRate : 0.0; }
};

// Walks a file held in memory; the kind is told by the content.
[[nodiscard]] Walk walkAudio(std::span<const uint8_t> bytes);
// Walks a regular file; anything else (a folder, a pipe, a device) is Unreadable. The file is
// read through a window of `window` bytes (at least kMinWindow) that moves along it, so the
// memory a walk takes does not grow with the file.
inline constexpr size_t kMinWindow = size_t(64) << 10;  // the largest piece a walk needs at once
inline constexpr size_t kDefaultWindow = size_t(256) << 10;
[[nodiscard]] Walk walkAudioFile(const std::string& path, size_t window = kDefaultWindow);

}  // namespace pl::verify
