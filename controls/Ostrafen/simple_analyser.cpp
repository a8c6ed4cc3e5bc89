/*
 * Codes frames without a psychoacoustic model: unless a resolution is forced, each band gets the
 * lowest one whose estimated noise meets a target set from the quality, or 0 when nearly silent.
 * start() must run first, as it fills the targets and band limit that analyse() uses. analyse()
 * scales the samples in place, picks resolutions, then quantises.
 */
#include "controls/Ostrafen/simple_analyser.h"

#include <algorithm>
#include <cmath>

#include "controls/Ostrafen/quantise.h"

namespace pl::ostrafen {

namespace {

class SimpleAnalyser final : public FrameAnalyser {
public:
    explicit SimpleAnalyser(const SimpleAnalyserOptions& o) : options_(o) {}

    void start(const StreamFormat& format, float quality, EncoderSettings& s) override {
        s.profileValue = quality + 5.0f;
        s.msEnabled = false;
        s.pnsStrength = 0.0f;
        s.scfCombineThreshold = 8;
        if (options_.maxBand >= 0) {
            s.maxBand = options_.maxBand;
        } else {
            const double bandWidth = format.sampleRate / 64.0;
            // At 44100 Hz a band is 689 Hz wide and the limit is 29; at 32000 Hz the quotient 40
            // is cut to 31.
            s.maxBand = int(std::min(31.0, std::floor(20000.0 / bandWidth)));
        }
        s.maxBand = std::clamp(s.maxBand, 1, 31);
        maxBand_ = s.maxBand;
        combine_ = s.scfCombineThreshold;
        // Allowed noise-to-signal ratio per band: 24 dB + 3 dB per quality step in the low
        // bands, 18 dB less at the top band.
        for (int b = 0; b < kBands; ++b) {
            // At quality 5, bands 0 to 4 need 39 dB, a ratio of about 0.000126, and band 31 needs
            // 21 dB, about 0.0079.
            const float snrDb = 24.0f + 3.0f * quality - 18.0f * float(std::max(0, b - 4)) / 27.0f;
            target_[b] = std::pow(10.0f, -snrDb / 10.0f);
        }
    }

    void analyse(const PcmWindow&, SubbandSamples& sb, FrameCoding& frame) override {
        extractScalefactors(sb, frame, maxBand_, combine_, compensation_, energies_);
        for (int b = 0; b <= maxBand_; ++b) {
            for (int ch = 0; ch < 2; ++ch) {
                const float* e = energies_[ch][b];
                int res;
                if (options_.forcedResolution < 0) {
                    // The energies predate the normalisation, so these indices follow the band's
                    // original level and replace the extracted ones.
                    noiseScalefactors(frame.scalefactor[ch][b], e[0], e[1], e[2]);
                    res = -1;
                } else if (options_.forcedResolution > 0) {
                    res = std::min(options_.forcedResolution, 15);
                } else if ((e[0] + e[1] + e[2]) < 36.0f * 0.25f) {
                    res = 0;  // below half a 16-bit step: nothing to hear
                } else {
                    const float* x = &sb.v[b][ch * kSlots];
                    // Resolution 15 is taken without a test when nothing lower meets the target.
                    res = 1;
                    while (res < 15 && estimateNoiseRatio(x, compensation_[ch][b], res) > target_[b]) ++res;
                }
                frame.resolution[ch][b] = res;
            }
        }
        quantiseFrame(sb, frame, maxBand_);
    }

private:
    SimpleAnalyserOptions options_;
    int maxBand_ = 31;
    int combine_ = 8;
    float target_[kBands] = {};
    float compensation_[2][kBands] = {};
    float energies_[2][kBands][3] = {};
};

}  // namespace

std::unique_ptr<FrameAnalyser> makeSimpleAnalyser(const SimpleAnalyserOptions& options) {
    return std::make_unique<SimpleAnalyser>(options);
}

}  // namespace pl::ostrafen
