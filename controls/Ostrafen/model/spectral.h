#pragma once

#include <array>

#include "controls/Ostrafen/model/real_fft.h"

// Short-time spectra for the model: 1,024-point power and phase spectra for masking and
// tonality, 256-point power spectra for transients, and the 2,048-point spectrum of a whole
// 1,600-sample window whose cepstrum finds clear voices.

namespace pl::ostrafen::psy {

inline constexpr int kVoiceFlagLines = 304;

// I0(x) by a rational approximation.
double modifiedBesselZero(double x);
void sineSquaredWindow(int n, float* out);
void cumulativeKaiserWindow(int n, double alpha, float* out);

// Natural logarithm from the exponent bits of p^8 (p = 0 gives -88.63, never minus infinity).
float fastLn(float p);

class SpectralAnalysis {
public:
    SpectralAnalysis();

    // Builds the windows; a negative alpha selects the sine-squared window.
    void init(double kaiserAlpha256, double kaiserAlpha1024);

    void powerSpectrum256(const float* samples, float* power);
    void powerSpectrum1024(const float* samples, float* power);
    void polarSpectrum1024(const float* samples, float* power, float* phase);
    void powerSpectrum2048(const float* samples1600, float* power);

    // Marks the harmonics of up to two voices (clearVoiceMode 1: one) in `flags` (lines of the
    // 1,024-point spectrum, 100 for the first voice, 20 for the second). 1 when one was found.
    int detectClearVoice(const float* power1024, int* flags, int clearVoiceMode);

    // The cepstrum search alone (C holds at least 907 values, positions past 900 zero). Both
    // positions are 0 when nothing was found; C is changed by the second search's folding.
    static void findCepstrumPeaks(float* c, int clearVoiceMode, float& p1, float& p2);

private:
    RealFft fft256_, fft1024_, fft2048_;
    std::array<float, 256> window256_{};
    std::array<float, 1024> window1024_{};
    std::array<float, 1600> window1600_{};
    std::array<float, 2048> work_{};
    std::array<float, 2048> cepstrum_{};
};

}  // namespace pl::ostrafen::psy
