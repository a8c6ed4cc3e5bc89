#pragma once

#include "platform/audio/audio_loss.h"
#include "platform/cancel/cancel_flag.h"

#include <cstdint>
#include <functional>
#include <string>

namespace pl::codecs {

// The decoding job behind the separately shipped decoder controls: one input kind, a canonical
// 16-bit PCM WAV out, a percentage progress report and a cancel that the next job clears.
class PercentDecoder {
public:
    enum class Kind {
        Aac,        // AAC in any container (ADTS, ADIF, MP4)
        Mp4Aac,     // AAC in an MP4 container
        Ac3,        // AC-3 and E-AC-3
    };
    static constexpr int32_t kSuccess = 1;
    static constexpr int32_t kFailure = -1;

    explicit PercentDecoder(Kind kind) : kind_(kind) {}

    // Decodes `input` into a WAV at `output`, calling `progress` with 0..100 whenever the
    // percentage changes. Clears the cancel flag first; a cancel (also from inside `progress`)
    // stops after the current block. kSuccess, or kFailure (input not of this kind, unreadable,
    // output not writable, cancelled) with no output file left behind and lastError() saying why.
    [[nodiscard]] int32_t decode(const std::string& input, const std::string& output,
                                 const std::function<void(int16_t percent)>& progress);

    // Seconds of audio; 0 when the file is not one this decoder takes.
    float duration(const std::string& input) const;

    void cancel() { cancelled_ = 1; }

    // Why the last decode failed; outOfSpace when its output's disk or folder was full.
    const std::string& lastError() const { return error_; }
    bool outOfSpace() const { return outOfSpace_; }
    // What the last decode that succeeded dropped or skipped of its input.
    const audio::AudioLoss& lastLoss() const { return loss_; }

    // True when the file is an MP4 container (whatever its tracks).
    static bool isMp4(const std::string& input);

private:
    bool accepts(const std::string& codec, const std::string& container) const;

    int32_t failure(std::string why, bool outOfSpace = false) {
        error_ = std::move(why);
        outOfSpace_ = outOfSpace;
        return kFailure;
    }

    Kind kind_;
    pl::CancelFlag cancelled_{0};
    std::string error_;
    bool outOfSpace_ = false;
    audio::AudioLoss loss_;
};

}  // namespace pl::codecs
