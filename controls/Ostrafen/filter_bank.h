#pragma once

// The 32-band polyphase analysis filter bank: every 32 input samples give one sample in each
// band. Input and output in 16-bit units. Holds each channel's last 480 samples between frames.

#include "controls/Ostrafen/encoder_seam.h"

namespace pl::ostrafen {

// C[i] as a float, i = 0..511.
float analysisWindow(int i);

class AnalysisFilter {
public:
    AnalysisFilter();
    // Both channels as if they had held a constant value forever.
    void prime(float left, float right);
    // One frame of pcm.L and pcm.R (positions 448..1599) into bands 0..maxBand of out; the
    // other bands keep their contents.
    void analyse(const PcmWindow& pcm, SubbandSamples& out, int maxBand);

private:
    void channel(const float* fresh, float* history, SubbandSamples& out, int offset, int maxBand);

    static constexpr int kHistory = 480;
    float reversedWindow_[512];     // C[511 - m]
    float cosine_[kBands][32];      // cos((((2k + 1) n) mod 128) pi / 64)
    float history_[2][kHistory];
    float work_[kHistory + kFrameSamples];
};

}  // namespace pl::ostrafen
