#pragma once

// Where the psychoacoustic model plugs into the encoder: the per-frame data the driver, the
// analysis and the frame coder share, and the analyser interface the driver calls once per
// frame. The driver owns all of it for the length of one encode; nothing here is shared
// between threads (one encode at a time per process).

#include <cstdint>
#include <memory>

namespace pl::ostrafen {

constexpr int kBands = 32;
constexpr int kSlots = 36;            // subband samples per band and channel in a frame
constexpr int kFrameSamples = 1152;   // per channel
constexpr int kLeadIn = 448;          // the previous frame's last samples, before the frame
constexpr int kWindowSamples = kLeadIn + kFrameSamples;

// Input samples in 16-bit units. The reader fills all four from position kLeadIn.
struct PcmWindow {
    float L[kWindowSamples];
    float R[kWindowSamples];
    float M[kWindowSamples];
    float S[kWindowSamples];
};

// Filter-bank output, [band][slot]: 0..35 the first channel (L, or M for a mid/side band),
// 36..71 the second (R or S).
struct SubbandSamples {
    float v[kBands][2 * kSlots];
};

// What the frame coder codes. Lives across frames: a silent third keeps its old scalefactor.
struct FrameCoding {
    int32_t scalefactor[2][kBands][3];        // index -6..121 per 12-sample third
    int32_t resolution[2][kBands];            // -1 noise, 0 not coded, 1..15; cleared per frame
    uint16_t quantised[kBands][2 * kSlots];   // level q = v + D (0..2D), [band][channel*36 + k]
    uint8_t msFlags[kBands];                  // 1: band coded as mid/side (read when msEnabled)
};

struct StreamFormat {
    double sampleRate = 44100;    // 44100, 48000, 37800 or 32000
    uint32_t channels = 2;        // as the input holds them (1..8)
    uint32_t bitsPerSample = 16;
    uint64_t totalSamples = 0;    // per channel, as the header announces
};

struct EncoderSettings {
    int32_t maxBand = 31;             // highest band index coded, 0..31
    bool msEnabled = false;           // stream-wide mid/side switch
    float profileValue = 5.0f;        // quality + 5
    float pnsStrength = 0.0f;         // > 0: noise substitution may be used
    int32_t scfCombineThreshold = 8;  // limit of the scalefactor combining penalties
};

class FrameAnalyser {
public:
    virtual ~FrameAnalyser() = default;
    // Once per encode, after the input's header is accepted and before any packet is written;
    // `quality` is the user's setting clamped to 0..10.
    virtual void start(const StreamFormat& format, float quality, EncoderSettings& settings) = 0;
    // Once per analysed frame: the filter bank has written bands 0..maxBand of `subbands` from
    // pcm.L and pcm.R, and frame.resolution is all 0. Fills msFlags (turning those bands of
    // `subbands` into mid/side), scalefactors, resolutions and quantised levels.
    virtual void analyse(const PcmWindow& pcm, SubbandSamples& subbands, FrameCoding& frame) = 0;
};

// The analyser the control encodes with (analyser_choice.cpp).
std::unique_ptr<FrameAnalyser> makeFrameAnalyser();

}  // namespace pl::ostrafen
