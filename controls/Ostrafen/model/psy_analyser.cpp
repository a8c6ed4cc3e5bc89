/*
 * Adapts the psychoacoustic model to the encoder's frame interface. start rebuilds the state and
 * reports the profile's choices through the settings; analyse then takes one frame at a time from
 * samples to quantised levels. Frames must come in stream order, since the model carries
 * thresholds, spectra and averages from one frame to the next.
 */
#include "controls/Ostrafen/model/psy_analyser.h"

#include <cstring>

#include "controls/Ostrafen/model/allocation.h"
#include "controls/Ostrafen/model/noise_shaping.h"
#include "controls/Ostrafen/model/psy_model.h"
#include "controls/Ostrafen/quantise.h"

namespace pl::ostrafen {
namespace {

class PsyAnalyser final : public FrameAnalyser {
public:
    PsyAnalyser() : s_(std::make_unique<psy::PsyState>()) {}

    void start(const StreamFormat& format, float quality, EncoderSettings& settings) override {
        // Everything from an earlier encode goes, the loudness average included: the same input
        // always gives the same stream.
        s_ = std::make_unique<psy::PsyState>();
        psy::PsyState& s = *s_;
        // The order is fixed: initPsychoModel clears the rate and several profile fields, and
        // initPartitionTables needs them filled in.
        psy::initPsychoModel(s);
        s.sampleRate = static_cast<float>(format.sampleRate);
        psy::applyQualityProfile(s, quality);
        psy::initPartitionTables(s);
        settings.maxBand = s.maxBand;
        settings.msEnabled = s.msEnabled != 0;
        settings.profileValue = s.profileValue;
        settings.pnsStrength = s.pnsStrength;
        settings.scfCombineThreshold = s.scfCombineThreshold;
    }

    void analyse(const PcmWindow& pcm, SubbandSamples& sb, FrameCoding& frame) override {
        psy::PsyState& s = *s_;
        const int maxBand = s.maxBand;
        float smr[4][kBands];
        psy::psychoModelFrame(s, {pcm.L, pcm.R, pcm.M, pcm.S}, smr);
        if (s.smrOffset > 0) psy::applySmrOffset(s, smr, maxBand);

        int msFlags[kBands] = {};
        // Rewrites the samples of mid/side bands in place, so it must come before the scalefactors
        // are taken from them.
        if (s.msEnabled != 0) psy::decideMidSide(smr, &sb.v[0][0], 2 * kSlots, maxBand, msFlags);
        for (int b = 0; b < kBands; ++b) frame.msFlags[b] = static_cast<uint8_t>(msFlags[b]);

        extractScalefactors(sb, frame, maxBand, s.scfCombineThreshold, s.scfCompensation, thirdEnergies_);
        int transient[kBands];
        psy::mapTransientFlags(s.shortBandTransients[0], s.shortBandTransients[1], transient);
        if (s.noiseShaping > 0)
            psy::analyseNoiseShaping(s, maxBand, msFlags, smr, transient, frame.scalefactor[0], frame.scalefactor[1]);

        for (int ch = 0; ch < 2; ++ch) {
            // Rows 0 and 1 of smr fit the coded channels even in mid/side bands, because
            // decideMidSide has copied the mid and side ratios there.
            const psy::ChannelAllocation alloc{frame.scalefactor[ch], frame.resolution[ch], &sb.v[0][ch * kSlots],
                                               2 * kSlots, s.scfCompensation[ch], smr[ch], thirdEnergies_[ch]};
            psy::allocateBits(alloc, transient, s.pnsStrength, maxBand);
        }

        for (int b = 0; b <= maxBand; ++b)
            for (int ch = 0; ch < 2; ++ch) {
                const int res = frame.resolution[ch][b];
                // Only resolutions 1 to 15 have levels to write; for others the quantised values
                // are left as they were.
                if (res < 1 || res > 15) continue;
                const float* x = &sb.v[b][ch * kSlots];
                uint16_t* q = &frame.quantised[b][ch * kSlots];
                // A band with a filter feeds its errors back; order 0 takes the plain quantiser.
                if (s.nsOrder[ch][b] > 0) psy::quantiseBandShaped(res, x, s.nsCoefficients[ch][b], q);
                else quantiseBand(res, x, q);
            }
    }

private:
    std::unique_ptr<psy::PsyState> s_;
    float thirdEnergies_[2][kBands][3] = {};
};

}  // namespace

std::unique_ptr<FrameAnalyser> makePsyAnalyser() { return std::make_unique<PsyAnalyser>(); }

}  // namespace pl::ostrafen
