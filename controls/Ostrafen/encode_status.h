#pragma once

#include <cstdint>

namespace pl::ostrafen {

// How one encode ended. Only Finished and Cancelled can leave a stream (Cancelled leaves none
// when the cancel came while the input was awaited).
enum class EncodeStatus : uint8_t {
    Finished,
    Cancelled,
    CannotOpenInput,
    NotPcmWav,
    UnsupportedRate,
    UnsupportedBits,
    UnsupportedChannels,
    OutputIsInput,
    CannotOpenOutput,
    OutputNotSeekable,
    WriteFailed,
    ReadFailed,
    DecoderNotFound,  // no program of the input's decoder in PATH
    DecoderFailed,    // it could not start, failed, or gave no audio
    DecoderStalled,   // it stopped sending audio while it ran: what it sent is in the stream
};

[[nodiscard]] const char* statusText(EncodeStatus s);

// Finished, stopped at the caller's request, or cut where a decoder program stopped sending: the
// stream is there, except after a cancel that came while the input was awaited.
[[nodiscard]] inline bool wroteStream(EncodeStatus s) {
    return s == EncodeStatus::Finished || s == EncodeStatus::Cancelled || s == EncodeStatus::DecoderStalled;
}

}  // namespace pl::ostrafen
