/*
 * Opens an audio file, finds its best audio stream and decodes that stream to the end to count
 * samples. A file that can't be opened, or has no decodable audio, comes back with the defaults.
 */
#include "ffmpeg_probe.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace pl::test {

Probe probe(const std::filesystem::path& file) {
    Probe r;
    AVFormatContext* fmt = nullptr;
    if (avformat_open_input(&fmt, file.c_str(), nullptr, nullptr) < 0) return r;
    const AVCodec* codec = nullptr;
    const int index = avformat_find_stream_info(fmt, nullptr) >= 0
                          ? av_find_best_stream(fmt, AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0)
                          : -1;
    AVCodecContext* ctx = index >= 0 ? avcodec_alloc_context3(codec) : nullptr;
    if (ctx && avcodec_parameters_to_context(ctx, fmt->streams[index]->codecpar) >= 0 &&
        avcodec_open2(ctx, codec, nullptr) >= 0) {
        r.codec = avcodec_get_name(codec->id);
        r.sampleRate = ctx->sample_rate;
        r.channels = ctx->ch_layout.nb_channels;
        long long frames = 0;
        bool ok = true;
        AVPacket* pkt = av_packet_alloc();
        AVFrame* frame = av_frame_alloc();
        // Takes all frames the decoder has ready, since one packet can give none or several.
        // EAGAIN and EOF are the normal ends; another error clears ok and leaves frames at -1.
        auto drain = [&] {
            int rc;
            while ((rc = avcodec_receive_frame(ctx, frame)) >= 0) frames += frame->nb_samples;
            if (rc != AVERROR(EAGAIN) && rc != AVERROR_EOF) ok = false;
        };
        while (ok && av_read_frame(fmt, pkt) >= 0) {
            if (pkt->stream_index == index && avcodec_send_packet(ctx, pkt) >= 0) drain();
            av_packet_unref(pkt);
        }
        // A null packet starts flushing, so frames the decoder still holds back are counted too.
        avcodec_send_packet(ctx, nullptr);
        drain();
        if (ok) r.frames = frames;
        av_frame_free(&frame);
        av_packet_free(&pkt);
    }
    avcodec_free_context(&ctx);
    avformat_close_input(&fmt);
    return r;
}

}  // namespace pl::test
