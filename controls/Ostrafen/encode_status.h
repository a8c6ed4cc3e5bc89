#pragma once

#include <cstdint>

namespace pl::ostrafen {

// How one encode ended. Only Finished and Cancelled leave a stream.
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
};

[[nodiscard]] const char* statusText(EncodeStatus s);

[[nodiscard]] inline bool wroteStream(EncodeStatus s) {
    return s == EncodeStatus::Finished || s == EncodeStatus::Cancelled;
}

}  // namespace pl::ostrafen
