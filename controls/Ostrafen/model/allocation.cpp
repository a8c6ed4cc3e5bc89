/*
 * Decides how finely each band of a channel is quantised, and turns a band into levels with noise
 * shaping. allocateBits() walks the bands upward, setting resolutions and scalefactors and
 * rescaling samples in place; quantiseBandShaped() feeds the errors of the last six samples back
 * into the next.
 */
#include "controls/Ostrafen/model/allocation.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "controls/Ostrafen/quantise.h"

namespace pl::ostrafen::psy {
namespace {

// NaN fails the first comparison and gives -10000000. nearbyint follows the current rounding mode,
// which encode() sets to nearest.
int roundToInt(float v) {
    // Beyond any level a quantiser produces; keeps the conversion defined for wild input.
    if (!(v > -1e7f)) return -10000000;
    if (!(v < 1e7f)) return 10000000;
    return static_cast<int>(std::nearbyint(v));
}

}  // namespace

void allocateBits(const ChannelAllocation& ch, const int* transientFlags, float pnsStrength, int maxBand) {
    constexpr float kStepDown = 0.8329806923866272f;
    for (int i = 0; i <= std::min(maxBand, 31); ++i) {
        const float smr = ch.smr[i];
        float* x = ch.samples + i * ch.stride;
        const bool transient = transientFlags[i] != 0;
        const float comp = ch.compensation[i];
        // Looks at the band below, so its resolution must already be decided; a noise band there
        // (-1) also qualifies.
        if (i > 0 && ch.resolution[i - 1] < 3 && smr >= 1.0f && smr < pnsStrength * static_cast<float>(i)) {
            int32_t scf[3];
            if (noiseSubstitutionScalefactors(scf, ch.thirdEnergies[i][0], ch.thirdEnergies[i][1],
                                              ch.thirdEnergies[i][2])) {
                std::copy(scf, scf + 3, ch.scalefactors[i]);
                ch.resolution[i] = -1;
                continue;
            }
        }
        int res = 0;
        float c = smr;
        // Raises the resolution until the estimated noise ratio times smr is at most 1, or 15 is
        // reached. An smr of 1 or less leaves the band uncoded.
        while (c > 1.0f && res < 15) {
            ++res;
            c = (transient ? estimateNoiseRatioTransient(x, comp, res) : estimateNoiseRatio(x, comp, res)) * smr;
        }
        ch.resolution[i] = res;

        int32_t* s = ch.scalefactors[i];
        if (res >= 1 && res <= 7 && c > 0.0f && c < 1.0f && !transient) {
            float saved[36];
            // Spends spare margin by lowering all three scalefactors and shrinking the samples to
            // match. The step that pushes c above 1 is undone, samples included.
            while (s[0] > 0 && s[1] > 0 && s[2] > 0) {
                std::memcpy(saved, x, sizeof saved);
                for (int k = 0; k < 3; ++k) --s[k];
                for (int k = 0; k < 36; ++k) x[k] *= kStepDown;
                c = estimateNoiseRatio(x, comp, res) * smr;
                if (c > 1.0f) {
                    for (int k = 0; k < 3; ++k) ++s[k];
                    std::memcpy(x, saved, sizeof saved);
                    break;
                }
            }
        }
    }
}

void quantiseBandShaped(int res, const float* x, const float* a, uint16_t* out) {
    const ResolutionClass& q = resolutionClass(res);
    float e[36 + 6] = {};  // e[k + 6] is the error of sample k; six zeros before the band
    for (int k = 0; k < 36; ++k) {
        float u = q.NC * x[k];
        for (int j = 1; j <= 6; ++j) u -= a[j - 1] * e[k + 6 - j];
        const int v = roundToInt(q.A * u);
        // The error is taken before the clamp; the clamp then bounds the stored level to 0..2D.
        e[k + 6] = q.C * static_cast<float>(v) - q.NC * u;
        out[k] = static_cast<uint16_t>(std::clamp(v, -q.D, q.D) + q.D);
    }
}

}  // namespace pl::ostrafen::psy
