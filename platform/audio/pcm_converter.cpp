/*
 * Converts interleaved 16-bit audio between rates and channel counts with FFmpeg's libswresample.
 * The constructor sets up one context that keeps filter state between calls, so consecutive blocks
 * join without a seam. convert() may therefore give out less than it took in, finish() drains the
 * rest, and reset() discards it.
 */
#include "platform/audio/pcm_converter.h"

#include <algorithm>
#include <stdexcept>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
}

namespace pl::audio {

struct PcmConverter::Impl {
    SwrContext* swr = nullptr;
    // Also runs when the constructor throws after creating impl_, so a half-made context is freed.
    ~Impl() { swr_free(&swr); }
};

PcmConverter::PcmConverter(int inRate, int inChannels, int outRate, int outChannels)
    : impl_(std::make_unique<Impl>()), inRate_(inRate), inChannels_(inChannels), outRate_(outRate),
      outChannels_(outChannels) {
    if (inRate < 1 || inRate > 1000000 || outRate < 1 || outRate > 1000000 || inChannels < 1 || inChannels > 8 ||
        outChannels < 1 || outChannels > 8)
        throw std::invalid_argument("unsupported PCM conversion");
    AVChannelLayout in{}, out{};
    av_channel_layout_default(&in, inChannels);
    av_channel_layout_default(&out, outChannels);
    int rc = swr_alloc_set_opts2(&impl_->swr, &out, AV_SAMPLE_FMT_S16, outRate, &in, AV_SAMPLE_FMT_S16, inRate, 0,
                                 nullptr);
    // The context keeps its own copies of the layouts, so these can go whether or not the setup
    // worked.
    av_channel_layout_uninit(&in);
    av_channel_layout_uninit(&out);
    if (rc >= 0) rc = swr_init(impl_->swr);
    if (rc < 0) throw std::runtime_error("cannot set up the PCM converter");
}

// Defined here because the unique_ptr needs the complete Impl to delete it.
PcmConverter::~PcmConverter() = default;

void PcmConverter::convert(const int16_t* in, std::size_t frames, std::vector<int16_t>& out) {
    // Bounded pieces keep the int arithmetic of the resampler API safe for any block size.
    constexpr std::size_t kPiece = 1 << 16;
    while (frames > 0) {
        const int n = static_cast<int>(std::min(frames, kPiece));
        // An upper bound that includes samples held from earlier calls. The vector grows by it and
        // is then cut to what arrived: with stereo output, 100 values and a bound of 50 grow to
        // 200, and 40 samples received leave 180.
        const int maxOut = swr_get_out_samples(impl_->swr, n);
        if (maxOut < 0) throw std::runtime_error("PCM conversion failed");
        const std::size_t start = out.size();
        out.resize(start + static_cast<std::size_t>(maxOut) * outChannels_);
        auto* dst = reinterpret_cast<uint8_t*>(out.data() + start);
        const auto* src = reinterpret_cast<const uint8_t*>(in);
        const int got = swr_convert(impl_->swr, &dst, maxOut, &src, n);
        if (got < 0) {
            // Takes back only this piece's room; output from earlier pieces of the same call stays
            // in place.
            out.resize(start);
            throw std::runtime_error("PCM conversion failed");
        }
        out.resize(start + static_cast<std::size_t>(got) * outChannels_);
        in += static_cast<std::size_t>(n) * inChannels_;
        frames -= static_cast<std::size_t>(n);
    }
}

void PcmConverter::finish(std::vector<int16_t>& out) {
    for (;;) {
        const int maxOut = swr_get_out_samples(impl_->swr, 0);
        if (maxOut <= 0) break;
        const std::size_t start = out.size();
        out.resize(start + static_cast<std::size_t>(maxOut) * outChannels_);
        auto* dst = reinterpret_cast<uint8_t*>(out.data() + start);
        // Null input tells the resampler to flush its remaining samples.
        const int got = swr_convert(impl_->swr, &dst, maxOut, nullptr, 0);
        out.resize(start + static_cast<std::size_t>(std::max(got, 0)) * outChannels_);
        if (got <= 0) break;
    }
    // A flushed context must be initialised again before it takes new input.
    reset();
}

void PcmConverter::reset() {
    swr_close(impl_->swr);
    swr_init(impl_->swr);
}

}  // namespace pl::audio
