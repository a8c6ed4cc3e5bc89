#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

#include "controls/Perrowit/mp4_parser.h"
#include "platform/audio/audio_loss.h"

namespace pl::perrowit {

// One packet at most this big is read into the input buffer; a bigger one ends the decode.
constexpr std::size_t kInputBufferBytes = 81920;
// One decoded frame at most this big (4096 samples of 24-bit stereo).
constexpr std::size_t kOutputBufferBytes = 24576;

// isAlac answers.
constexpr long kIsAlac = 1;
constexpr long kIsAac = 100;
constexpr long kNotAlac = 0;

// What a decode reports while it runs and asks of its caller.
struct DecodeHooks {
    // Fired once with (0, 0) before the first packet, then after each packet with
    // (PCM bytes written so far, total PCM bytes announced in the header).
    std::function<void(int32_t written, int32_t total)> progression;
    // Asked before each packet; true stops the decode (result 0).
    std::function<bool()> cancelRequested;
    // Told once why a decode answers 0.
    MessageSink messages;
    // Set when that was a write that found its disk or folder full.
    bool* outOfSpace = nullptr;
    // Told what a decode that answers 1 lost of the track: damaged packets it left out, and
    // the end of a track whose media data stops early.
    audio::AudioLoss* lost = nullptr;
};

// 1 for an M4A file whose track is ALAC, 100 when it is AAC, 0 otherwise.
long IsAlacFile(const std::string& inFile);

// Decodes the ALAC track of inFile into a PCM WAV file at outFile. 1 when the packets that decode
// were written (a damaged packet is left out, media data that ends early ends the track; both are
// told through hooks.lost, as is an index entry that cannot be right, which costs only the
// packets it places); 0 when a file cannot be opened, the container cannot be parsed, no
// packet decodes, the track is a kind of ALAC we do not decode, a write fails or the decode was
// cancelled, and then no file is left at outFile.
long DecodeAlacFile(const std::string& inFile, const std::string& outFile, const DecodeHooks& hooks);

// The same over open files (the caller closes them, and removes a failed output); the output is
// written from its current position on, and must be seekable when the track lost audio.
long DecodeAlacStream(std::FILE* in, std::FILE* out, const DecodeHooks& hooks);

struct StreamInfo {
    int32_t durationSeconds = 0;
    int32_t sampleRate = 0;
    int32_t sampleSize = 0;
    int32_t channels = 0;
};
// False (and `info` untouched) when the file cannot be opened or parsed.
bool GetAlacInfo(const std::string& inFile, StreamInfo& info);

}  // namespace pl::perrowit
