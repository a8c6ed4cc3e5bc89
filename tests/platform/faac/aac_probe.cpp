/*
 * Gives the encoder tests an independent view of an AAC stream. One path decodes the file with
 * FFmpeg into interleaved floats, another walks the ADTS headers byte by byte without any library,
 * and a third compares decoded samples with the original after finding the delay between them.
 * Failures come back in the result, as an `ok` left false or a very low SNR, so a test can report
 * them itself.
 */
#include "aac_probe.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>

namespace pl::test {

DecodedAudio decodeWithFfmpeg(const std::filesystem::path& file) {
    DecodedAudio out;
    AVFormatContext* fmt = nullptr;
    if (avformat_open_input(&fmt, file.c_str(), nullptr, nullptr) < 0) {
        out.error = "cannot open";
        return out;
    }
    AVCodecContext* dec = nullptr;
    AVPacket* pkt = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    // Once the file is open, each return passes through here. The FFmpeg free functions accept
    // pointers that are still null, so this also works before `dec` is allocated.
    auto finish = [&](const char* err) {
        if (err) out.error = err;
        av_frame_free(&frame);
        av_packet_free(&pkt);
        avcodec_free_context(&dec);
        avformat_close_input(&fmt);
        return out;
    };
    if (avformat_find_stream_info(fmt, nullptr) < 0) return finish("no stream info");
    int si = av_find_best_stream(fmt, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    if (si < 0) return finish("no audio stream");
    const AVCodecParameters* par = fmt->streams[si]->codecpar;
    const AVCodec* codec = avcodec_find_decoder(par->codec_id);
    if (!codec) return finish("no decoder");
    out.codecName = codec->name;
    out.profile = par->profile;
    dec = avcodec_alloc_context3(codec);
    avcodec_parameters_to_context(dec, par);
    // This is only a request, which the decoder may ignore; drain() therefore looks at the format
    // of each frame.
    dec->request_sample_fmt = AV_SAMPLE_FMT_FLT;
    if (avcodec_open2(dec, codec, nullptr) < 0) return finish("decoder refused");
    out.sampleRate = dec->sample_rate;
    out.channels = dec->ch_layout.nb_channels;
    // Takes out the frames that are ready. EAGAIN (more input wanted) and EOF (fully flushed) are
    // both normal ends; other negative codes are decode errors.
    auto drain = [&]() -> bool {
        for (;;) {
            int rc = avcodec_receive_frame(dec, frame);
            if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return true;
            if (rc < 0) return false;
            const int ch = frame->ch_layout.nb_channels;
            for (int i = 0; i < frame->nb_samples; ++i)
                for (int c = 0; c < ch; ++c) {
                    // Planar audio has one plane per channel, indexed by i alone. In interleaved
                    // stereo, sample 3 of channel 1 is at 3 * 2 + 1 = 7.
                    float v = frame->format == AV_SAMPLE_FMT_FLTP ? reinterpret_cast<float*>(frame->extended_data[c])[i]
                                                                  : reinterpret_cast<float*>(frame->data[0])[i * ch + c];
                    out.samples.push_back(v);
                }
            av_frame_unref(frame);
        }
    };
    while (av_read_frame(fmt, pkt) >= 0) {
        if (pkt->stream_index == si) {
            if (avcodec_send_packet(dec, pkt) < 0) return finish("decode error");
            if (!drain()) return finish("decode error");
        }
        av_packet_unref(pkt);
    }
    // A null packet starts the flush, so that frames the decoder still holds come out as well.
    avcodec_send_packet(dec, nullptr);
    if (!drain()) return finish("decode error");
    out.ok = true;
    return finish(nullptr);
}

AdtsScan scanAdts(const std::vector<uint8_t>& b) {
    AdtsScan s;
    size_t pos = 0;
    bool first = true;
    while (pos + 7 <= b.size()) {
        const uint8_t* h = &b[pos];
        // The mask skips the ID bit and the protection bit, so 0xF1 and 0xF9 both pass.
        if (h[0] != 0xFF || (h[1] & 0xF6) != 0xF0) return s;  // sync word, layer 0
        int id = (h[1] >> 3) & 1;
        int profile = h[2] >> 6;
        int sfi = (h[2] >> 2) & 0xF;
        int chan = ((h[2] & 1) << 2) | (h[3] >> 6);
        // The 13-bit length spans three bytes and includes the header: 0x80, 0x2E, 0x7F give 0 +
        // 368 + 3 = 371.
        size_t len = (size_t(h[3] & 3) << 11) | (size_t(h[4]) << 3) | (h[5] >> 5);
        // A shorter length could not cover its own header, and a length of 0 would keep the loop
        // in place.
        if (len < 7) return s;
        if (first) {
            s.mpegId = id;
            s.profile = profile;
            s.rateIndex = sfi;
            s.channelConfig = chan;
            first = false;
        } else if (id != s.mpegId || profile != s.profile || sfi != s.rateIndex || chan != s.channelConfig) {
            // The fields keep the first frame's values here, and `ok` stays false.
            return s;
        }
        pos += len;
        ++s.frames;
    }
    // A last frame cut short takes `pos` past the end, and stray bytes leave it before the end;
    // both fail.
    s.ok = pos == b.size() && s.frames > 0;
    return s;
}

std::vector<uint8_t> readBytes(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

double alignedSnr(const std::vector<float>& ref, const std::vector<float>& dec, int channels, int maxLag, int* lagOut) {
    const size_t ch = size_t(channels);
    const size_t frames = ref.size() / ch;
    // The lag: the best correlation of the first channel over a window at the start.
    const size_t window = std::min<size_t>(frames, 16384);
    double bestCorr = -1e300;
    int lag = -1;
    for (int l = 0; l <= maxLag; ++l) {
        if (dec.size() < (size_t(l) + window) * ch) break;
        double c = 0;
        for (size_t i = 0; i < window; ++i) c += double(ref[i * ch]) * dec[(size_t(l) + i) * ch];
        if (c > bestCorr) {
            bestCorr = c;
            lag = l;
        }
    }
    if (lagOut) *lagOut = lag;
    // After the shift, `dec` must still cover the whole reference; -1e9 stands for no usable
    // result.
    if (lag < 0 || dec.size() < size_t(lag) * ch + ref.size()) return -1e9;
    double sig = 0, noise = 0;
    for (size_t i = 0; i < ref.size(); ++i) {
        double r = ref[i], d = dec[size_t(lag) * ch + i];
        sig += r * r;
        noise += (r - d) * (r - d);
    }
    // The floor under the noise keeps an exact match finite. Noise at a hundredth of the signal's
    // energy gives 20 dB.
    return 10 * std::log10(sig / std::max(noise, 1e-20));
}

}  // namespace pl::test
