#pragma once

#include <cstdint>
#include <string>

// Which road an input takes, decided from what the file holds. The name only proposes a decoder;
// the content must agree, or the file goes through the reader like any other input, so a
// renamed file is never handed to a component that would turn it into noise.
namespace pl::road {

// What the first bytes of a file say it is.
enum class Content {
    Unreadable,  // cannot be opened or is empty
    Other,       // nothing recognised here; the reader may still understand it
    RiffWave,    // "RIFF....WAVE"
    Flac,        // "fLaC" (an ID3v2 tag may come first)
    Ape,         // "MAC "
    ApeLink,     // a Monkey's Audio image link (text)
    Musepack,    // "MPCK" or "MP+"
    Mp4,         // an ISO media file ("ftyp" box)
    Adts,        // raw AAC: ADTS sync word or "ADIF"
    Ac3,         // AC-3 / E-AC-3 sync word
};

[[nodiscard]] Content sniffContent(const std::string& path);

// The decoders the road chooses between; Reader is the outside audio component's own reading.
enum class InputKind { Reader, AacFamily, Flac, Ac3, Ape, Musepack };

// The kind the name proposes (last letters, without regard to case, no dot needed).
[[nodiscard]] InputKind kindByName(const std::string& path);

// The kind the road uses: the name's decoder when the content is that decoder's, else Reader.
[[nodiscard]] InputKind inputKind(const std::string& path);

// The encoder components that read a PCM WAV file.
enum class WavConsumer { Aac, Ape, Flac, Musepack };

// A WAV file that an encoder component may read as it stands: RIFF/WAVE, plain integer PCM in a
// layout that component takes. Anything else is copied through the reader into a canonical
// 16-bit file first. `frames` and `rate` tell how much audio the file holds.
struct DirectWav {
    bool ok = false;
    int64_t frames = 0;
    int rate = 0;
};
[[nodiscard]] DirectWav directWav(const std::string& path, WavConsumer consumer);

}  // namespace pl::road
