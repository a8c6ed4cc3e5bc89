/*
 * Decides which decoder an input goes to and whether an encoder may read a WAV file as it stands.
 * sniffContent() reads the first bytes, looks behind an ID3v2 tag if there is one, and lets
 * classify() name the content. inputKind() keeps the decoder proposed by the name only when that
 * content agrees, and directWav() goes on from the same sniff to the WAV header. No state is kept
 * between calls.
 */
#include "engine/road/input_kind.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <memory>

#include "platform/wav/wav_header.h"
#include "platform/file/file_closer.h"
#include "platform/file/regular_file.h"

namespace pl::road {

namespace {

// The suffix must be given in lower case, since only the path's letters are lowered.
bool endsWith(const std::string& path, const char* suffix) {
    const std::size_t n = std::strlen(suffix);
    if (path.size() < n) return false;
    for (std::size_t i = 0; i < n; ++i)
        if (std::tolower(static_cast<unsigned char>(path[path.size() - n + i])) != suffix[i]) return false;
    return true;
}

// Must hold the longest signature tested below, the 32 characters of the Monkey's Audio link line.
constexpr std::size_t kProbe = 64;

// Each test checks n first, so a short read never matches on bytes it did not fill. The ADTS mask
// accepts FF F1 (F1 & F6 = F0) and turns down an MP3's FF FB (FB & F6 = F2).
Content classify(const uint8_t* b, std::size_t n) {
    auto is = [&](std::size_t at, const char* magic) {
        const std::size_t len = std::strlen(magic);
        return n >= at + len && std::memcmp(b + at, magic, len) == 0;
    };
    if (is(0, "RIFF") && is(8, "WAVE")) return Content::RiffWave;
    if (is(0, "fLaC")) return Content::Flac;
    if (is(0, "MAC ")) return Content::Ape;
    if (is(0, "[Monkey's Audio Image Link File]")) return Content::ApeLink;
    if (is(0, "MPCK") || is(0, "MP+")) return Content::Musepack;
    if (is(4, "ftyp")) return Content::Mp4;
    if (is(0, "ADIF")) return Content::Adts;
    // ADTS: 12 sync bits, then the layer bits that MPEG audio never has as 00.
    if (n >= 2 && b[0] == 0xFF && (b[1] & 0xF6) == 0xF0) return Content::Adts;
    if (n >= 2 && b[0] == 0x0B && b[1] == 0x77) return Content::Ac3;
    return Content::Other;
}

}  // namespace

Content sniffContent(const std::string& path) {
    file::UniqueFile f(file::openRegularFile(path));
    if (!f) return Content::Unreadable;
    std::array<uint8_t, kProbe> b{};
    std::size_t n = std::fread(b.data(), 1, b.size(), f.get());
    if (n == 0) return Content::Unreadable;
    // An ID3v2 tag in front of the audio (FLAC, APE and Musepack files can carry one) is
    // skipped: its size is four 7-bit bytes, plus a footer when flagged.
    if (n >= 10 && std::memcmp(b.data(), "ID3", 3) == 0 && b[3] < 0xFF && b[4] < 0xFF &&
        ((b[6] | b[7] | b[8] | b[9]) & 0x80) == 0) {
        // Size bytes 0, 0, 2, 1 give 2 * 128 + 1 = 257. With the 10-byte header the audio starts
        // at 267, or at 277 when a footer is flagged.
        long size = (long(b[6]) << 21) | (long(b[7]) << 14) | (long(b[8]) << 7) | long(b[9]);
        size += 10 + ((b[5] & 0x10) ? 10 : 0);
        if (std::fseek(f.get(), size, SEEK_SET) != 0) return Content::Other;
        // Seeking past the end succeeds, so a tag size beyond the file shows only here: nothing is
        // read, n is 0 and the content is Other.
        n = std::fread(b.data(), 1, b.size(), f.get());
        const Content behind = classify(b.data(), n);
        // Behind a tag only these are told apart; anything else is the reader's (MP3 mostly).
        if (behind == Content::Flac || behind == Content::Ape || behind == Content::Musepack ||
            behind == Content::Adts)
            return behind;
        return Content::Other;
    }
    return classify(b.data(), n);
}

InputKind kindByName(const std::string& path) {
    // One kind covers three endings; the road later asks the components whether the file is ALAC,
    // MP4 or raw AAC.
    if (endsWith(path, "aac") || endsWith(path, "m4a") || endsWith(path, "alac")) return InputKind::AacFamily;
    if (endsWith(path, "flac")) return InputKind::Flac;
    if (endsWith(path, "ac3")) return InputKind::Ac3;
    if (endsWith(path, "ape") || endsWith(path, "apl")) return InputKind::Ape;
    if (endsWith(path, "mpc") || endsWith(path, "mp+")) return InputKind::Musepack;
    return InputKind::Reader;
}

InputKind inputKind(const std::string& path) {
    const InputKind byName = kindByName(path);
    // Returns before the file is opened: an .mp3 name goes to the reader even if the file holds
    // FLAC.
    if (byName == InputKind::Reader) return byName;
    const Content c = sniffContent(path);
    bool agrees = false;
    switch (byName) {
    case InputKind::AacFamily: agrees = c == Content::Mp4 || c == Content::Adts; break;
    case InputKind::Flac: agrees = c == Content::Flac; break;
    case InputKind::Ac3: agrees = c == Content::Ac3; break;
    // Both endings propose the same kind but need different content, so a link file renamed to
    // .ape goes to the reader.
    case InputKind::Ape: agrees = endsWith(path, "apl") ? c == Content::ApeLink : c == Content::Ape; break;
    case InputKind::Musepack: agrees = c == Content::Musepack; break;
    case InputKind::Reader: break;
    }
    // A song.flac that holds MP3 audio sniffs as Other, does not agree and goes to the reader.
    return agrees ? byName : InputKind::Reader;
}

DirectWav directWav(const std::string& path, WavConsumer consumer) {
    DirectWav d;
    if (sniffContent(path) != Content::RiffWave) return d;
    const auto info = wav::readInfo(path);
    if (!info || info->formatTag != 1 || !info->isIntegerPcm) return d;
    const wav::PcmFormat& f = info->format;
    // A block size of 0 is refused here because the frame count below divides by it.
    if (f.channels < 1 || f.channels > 2 || f.blockAlign() == 0) return d;
    const int bits = f.bitsPerSample;
    const auto rate = f.sampleRate;
    bool takes = false;
    switch (consumer) {
    case WavConsumer::Aac: {
        static constexpr uint32_t kAacRates[] = {8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000,
                                                 64000, 88200, 96000};
        takes = bits == 16 && std::find(std::begin(kAacRates), std::end(kAacRates), rate) != std::end(kAacRates);
        break;
    }
    case WavConsumer::Ape:
    case WavConsumer::Flac:
        takes = (bits == 8 || bits == 16 || bits == 24) && rate >= 1000 && rate <= 384000;
        break;
    case WavConsumer::Musepack:
        takes = bits == 16 && (rate == 44100 || rate == 48000 || rate == 37800 || rate == 32000);
        break;
    }
    if (!takes) return d;
    d.ok = true;
    d.rate = static_cast<int>(rate);
    // Whole frames only: 1001 data bytes at 4 bytes a frame give 250.
    d.frames = static_cast<int64_t>(info->dataBytes / f.blockAlign());
    return d;
}

}  // namespace pl::road
