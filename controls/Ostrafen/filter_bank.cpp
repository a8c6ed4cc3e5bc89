/*
 * Splits each channel into 32 bands of 36 samples per frame. The constructor builds the window and
 * cosine tables once; each analysis joins the kept history to the new frame, slides a 512-sample
 * window over both in steps of 32, then folds and transforms each position. Frames must come in
 * order, since each leaves its end as the next one's history.
 */
#include "controls/Ostrafen/filter_bank.h"

#include <cmath>
#include <cstring>

#include "controls/Ostrafen/tables/sv8_tables.h"

namespace pl::ostrafen {

float analysisWindow(int i) { return float(double(tables::kAnalysisWindow[i]) / 2097152.0); }

AnalysisFilter::AnalysisFilter() {
    for (int m = 0; m < 512; ++m) reversedWindow_[m] = analysisWindow(511 - m);
    // The cosine repeats every 128 steps of pi / 64, so reducing the integer first keeps the angle
    // small and exact.
    for (int k = 0; k < kBands; ++k)
        for (int n = 0; n < 32; ++n) cosine_[k][n] = float(std::cos(double(((2 * k + 1) * n) % 128) * 0.04908738521234052));
    prime(0.0f, 0.0f);
}

void AnalysisFilter::prime(float left, float right) {
    for (int i = 0; i < kHistory; ++i) {
        history_[0][i] = left;
        history_[1][i] = right;
    }
}

void AnalysisFilter::analyse(const PcmWindow& pcm, SubbandSamples& out, int maxBand) {
    channel(pcm.L + kLeadIn, history_[0], out, 0, maxBand);
    channel(pcm.R + kLeadIn, history_[1], out, kSlots, maxBand);
}

void AnalysisFilter::channel(const float* fresh, float* history, SubbandSamples& out, int offset, int maxBand) {
    // Oldest first: the 480 kept samples, then the frame.
    std::memcpy(work_, history, sizeof(float) * kHistory);
    std::memcpy(work_ + kHistory, fresh, sizeof(float) * kFrameSamples);
    // Slot t reads work_[32t] to work_[32t + 511]; the last, t = 35, ends at 1631, the final
    // entry.
    for (int t = 0; t < kSlots; ++t) {
        // z[m] = C[511 - m] x[511 - m], where x[n] is the n-th newest sample of the slot's window.
        const float* x = work_ + 32 * t;
        float z[512];
        for (int m = 0; m < 512; ++m) z[m] = reversedWindow_[m] * x[m];
        float y[64];
        for (int i = 0; i < 64; ++i) {
            float s = 0.0f;
            for (int j = 0; j < 8; ++j) s += z[511 - i - 64 * j];
            y[i] = s;
        }
        // Folded by the symmetries of the cosine matrix (y[48] has no weight).
        float f[32];
        f[0] = y[16];
        for (int n = 1; n < 16; ++n) f[n] = y[16 + n] + y[16 - n];
        f[16] = y[32] + y[0];
        for (int n = 17; n < 32; ++n) f[n] = y[16 + n] - y[80 - n];
        for (int k = 0; k <= maxBand; ++k) {
            float s = f[0];
            for (int n = 1; n < 32; ++n) s += cosine_[k][n] * f[n];
            out.v[k][offset + t] = s;
        }
    }
    // Entries 1152..1631, the frame's own last 480 samples.
    std::memcpy(history, work_ + kFrameSamples, sizeof(float) * kHistory);
}

}  // namespace pl::ostrafen
