extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libavutil/log.h>
}

#include <cerrno>
#include <cstring>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "platform/audio/encoder_backend.h"
#include "platform/file/write_failure.h"

namespace pl::audio::detail {
namespace {

std::string averror(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {0};
    av_strerror(code, text, sizeof text);
    return text;
}

// wmav2 in an ASF container through libavformat.
class WmaBackend final : public EncoderBackend {
public:
    explicit WmaBackend(const WmaProfile& p) : profile_(p) {}
    ~WmaBackend() override { abandon(); }

    bool open(int fd, const std::string& path, std::string& error) override {
        FdOwner owned(fd);
        // FFmpeg's own log would reach stderr; what matters comes back as our error text.
        av_log_set_level(AV_LOG_QUIET);
        const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_WMAV2);
        if (!codec) {
            error = "no WMA encoder in this FFmpeg build";
            return false;
        }
        int rc = avformat_alloc_output_context2(&fmt_, nullptr, "asf", path.c_str());
        if (rc < 0 || !fmt_) {
            error = "cannot set up the ASF container: " + averror(rc);
            return false;
        }
        stream_ = avformat_new_stream(fmt_, nullptr);
        ctx_ = avcodec_alloc_context3(codec);
        frame_ = av_frame_alloc();
        packet_ = av_packet_alloc();
        if (!stream_ || !ctx_ || !frame_ || !packet_) {
            error = "out of memory";
            return false;
        }
        ctx_->sample_fmt = AV_SAMPLE_FMT_FLTP;
        ctx_->sample_rate = profile_.sampleRate;
        av_channel_layout_default(&ctx_->ch_layout, profile_.channels);
        ctx_->bit_rate = profile_.kbps * 1000L;
        ctx_->time_base = AVRational{1, profile_.sampleRate};
        if (fmt_->oformat->flags & AVFMT_GLOBALHEADER) ctx_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        rc = avcodec_open2(ctx_, codec, nullptr);
        if (rc < 0) {
            error = "the WMA encoder refuses this profile: " + averror(rc);
            return false;
        }
        rc = avcodec_parameters_from_context(stream_->codecpar, ctx_);
        if (rc < 0) {
            error = "cannot set up the WMA stream: " + averror(rc);
            return false;
        }
        stream_->time_base = ctx_->time_base;
        // Written through the descriptor the writer created the file with.
        unsigned char* buffer = static_cast<unsigned char*>(av_malloc(kIoBuffer));
        if (buffer) fmt_->pb = avio_alloc_context(buffer, kIoBuffer, 1, this, nullptr, writeIo, seekIo);
        if (!fmt_->pb) {
            av_free(buffer);
            error = "out of memory";
            return false;
        }
        fd_ = owned.release();
        rc = avformat_write_header(fmt_, nullptr);
        if (rc < 0) {
            error = "cannot write the ASF header: " + averror(rc);
            return false;
        }
        frameSize_ = ctx_->frame_size > 0 ? ctx_->frame_size : 2048;
        frame_->format = ctx_->sample_fmt;
        frame_->nb_samples = frameSize_;
        frame_->sample_rate = ctx_->sample_rate;
        rc = av_channel_layout_copy(&frame_->ch_layout, &ctx_->ch_layout);
        if (rc >= 0) rc = av_frame_get_buffer(frame_, 0);
        if (rc < 0) {
            error = "out of memory";
            return false;
        }
        return true;
    }

    bool write(const int16_t* s, std::size_t frames, std::string& error) override {
        const int ch = profile_.channels;
        while (frames > 0) {
            if (av_frame_make_writable(frame_) < 0) {
                error = "out of memory";
                return false;
            }
            std::size_t take = static_cast<std::size_t>(frameSize_ - filled_);
            if (take > frames) take = frames;
            for (int c = 0; c < ch; ++c) {
                float* dst = reinterpret_cast<float*>(frame_->data[c]) + filled_;
                for (std::size_t i = 0; i < take; ++i) dst[i] = s[i * ch + c] / 32768.0f;
            }
            filled_ += static_cast<int>(take);
            s += take * ch;
            frames -= take;
            if (filled_ == frameSize_ && !sendFrame(error)) return false;
        }
        return true;
    }

    bool finish(std::string& error) override {
        bool ok = true;
        if (filled_ > 0) {
            // The encoder takes whole frames only: the last one is completed with silence.
            for (int c = 0; c < profile_.channels; ++c) {
                float* dst = reinterpret_cast<float*>(frame_->data[c]);
                std::memset(dst + filled_, 0, sizeof(float) * static_cast<std::size_t>(frameSize_ - filled_));
            }
            filled_ = frameSize_;
            ok = sendFrame(error);
        }
        if (ok && !(ctx_->codec->capabilities & AV_CODEC_CAP_DELAY)) {
            // The encoder holds back one frame of overlap it never flushes: a silent frame brings
            // the end of the audio out.
            if (av_frame_make_writable(frame_) < 0) {
                error = "out of memory";
                ok = false;
            } else {
                for (int c = 0; c < profile_.channels; ++c)
                    std::memset(frame_->data[c], 0, sizeof(float) * static_cast<std::size_t>(frameSize_));
                filled_ = frameSize_;
                ok = sendFrame(error);
            }
        }
        if (ok) ok = encode(nullptr, error);
        if (ok) {
            const int rc = av_write_trailer(fmt_);
            if (rc < 0) {
                error = "cannot complete the ASF file: " + averror(rc);
                ok = false;
            }
        }
        if (fmt_ && fmt_->pb) {
            avio_flush(fmt_->pb);
            if (fmt_->pb->error < 0 && ok) {
                error = file::writeErrorText(AVUNERROR(fmt_->pb->error));
                ok = false;
            }
            closeIo();
        }
        release();
        return ok;
    }

    void abandon() override {
        if (fmt_ && fmt_->pb) closeIo();
        release();
    }

private:
    static constexpr int kIoBuffer = 1 << 16;

#if LIBAVFORMAT_VERSION_MAJOR >= 61
    static int writeIo(void* self, const uint8_t* data, int size) {
#else
    static int writeIo(void* self, uint8_t* data, int size) {
#endif
        const int fd = static_cast<WmaBackend*>(self)->fd_;
        for (int done = 0; done < size;) {
            const ssize_t n = ::write(fd, data + done, static_cast<std::size_t>(size - done));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return AVERROR(n < 0 ? errno : EIO);
            done += static_cast<int>(n);
        }
        return size;
    }
    static int64_t seekIo(void* self, int64_t offset, int whence) {
        const int fd = static_cast<WmaBackend*>(self)->fd_;
        if (whence == AVSEEK_SIZE) {
            struct stat st {};
            return ::fstat(fd, &st) == 0 ? st.st_size : AVERROR(errno);
        }
        const off_t at = ::lseek(fd, static_cast<off_t>(offset), whence & ~AVSEEK_FORCE);
        return at < 0 ? AVERROR(errno) : at;
    }
    void closeIo() {
        avio_flush(fmt_->pb);
        av_freep(&fmt_->pb->buffer);
        avio_context_free(&fmt_->pb);
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

    bool sendFrame(std::string& error) {
        frame_->pts = pts_;
        pts_ += frameSize_;
        filled_ = 0;
        return encode(frame_, error);
    }

    bool encode(AVFrame* frame, std::string& error) {
        int rc = avcodec_send_frame(ctx_, frame);
        if (rc < 0) {
            error = "the WMA encoder failed: " + averror(rc);
            return false;
        }
        for (;;) {
            rc = avcodec_receive_packet(ctx_, packet_);
            if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return true;
            if (rc < 0) {
                error = "the WMA encoder failed: " + averror(rc);
                return false;
            }
            av_packet_rescale_ts(packet_, ctx_->time_base, stream_->time_base);
            packet_->stream_index = stream_->index;
            rc = av_interleaved_write_frame(fmt_, packet_);
            if (rc < 0) {
                // A full disk or a file too large in words the programs translate.
                const int err = AVUNERROR(rc);
                error = file::isOutOfSpace(err) || err == EFBIG ? file::writeErrorText(err)
                                                                : "cannot write WMA data: " + averror(rc);
                return false;
            }
        }
    }

    void release() {
        av_packet_free(&packet_);
        av_frame_free(&frame_);
        avcodec_free_context(&ctx_);
        if (fmt_) avformat_free_context(fmt_);
        fmt_ = nullptr;
        stream_ = nullptr;
    }

    WmaProfile profile_;
    int fd_ = -1;
    AVFormatContext* fmt_ = nullptr;
    AVStream* stream_ = nullptr;
    AVCodecContext* ctx_ = nullptr;
    AVFrame* frame_ = nullptr;
    AVPacket* packet_ = nullptr;
    int frameSize_ = 2048;
    int filled_ = 0;
    int64_t pts_ = 0;
};

}  // namespace

std::unique_ptr<EncoderBackend> makeWmaBackend(const WmaProfile& profile) {
    return std::make_unique<WmaBackend>(profile);
}

}  // namespace pl::audio::detail
