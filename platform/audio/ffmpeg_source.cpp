#include "platform/audio/ogg_pages.h"
#include "platform/audio/pcm_source.h"
#include "platform/file/regular_file.h"
#include "platform/verify/output_walk.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

namespace pl::audio {
namespace {

std::string avError(int code) {
    char buf[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, buf, sizeof buf);
    return buf;
}

bool isWmaCodec(AVCodecID id) {
    return id == AV_CODEC_ID_WMAV1 || id == AV_CODEC_ID_WMAV2 || id == AV_CODEC_ID_WMAPRO ||
           id == AV_CODEC_ID_WMALOSSLESS || id == AV_CODEC_ID_WMAVOICE;
}

// Corrupt data is skipped packet by packet, however much of it there is; only a decoder that
// keeps failing without being given anything new is given up.
constexpr int kMaxErrorsWithoutPacket = 64;
// A demuxer that lost its way in damaged data finds the next good frame or page on later calls;
// it is asked again as long as it moves on through the file.
constexpr int kMaxResyncs = 100000;
constexpr int kFramesDroppedAfterDamage = 2;

// Demuxers that cut a bare stream into frames: their packets follow one another in the file,
// and their time stamps only count the frames found, so bytes skipped between two packets are
// the only trace of damaged frames. (A FLAC frame states its own place in the stream, which its
// time stamp carries, and depends on no other frame.)
bool bareStream(const char* demuxer) {
    for (const char* name : {"mp3", "aac", "ac3", "eac3", "mp2", "dts"})
        if (std::strcmp(demuxer, name) == 0) return true;
    return false;
}

// Samples an MP3 file decodes to, from its Xing/Info frame and the encoder's delay and padding
// fields that follow it (the decoder drops exactly those). Nothing when the file has no such frame.
std::optional<int64_t> mp3SampleCount(const std::string& path) {
    std::FILE* f = file::openRegularFile(path);
    if (!f) return std::nullopt;
    std::vector<uint8_t> b(16384);
    std::size_t n = std::fread(b.data(), 1, b.size(), f);
    std::size_t at = 0;
    if (n >= 10 && b[0] == 'I' && b[1] == 'D' && b[2] == '3') {
        const uint64_t size = (uint64_t(b[6] & 0x7F) << 21) | (uint64_t(b[7] & 0x7F) << 14) |
                              (uint64_t(b[8] & 0x7F) << 7) | uint64_t(b[9] & 0x7F);
        const uint64_t skip = 10 + size + ((b[5] & 0x10) ? 10 : 0);
        if (fseeko(f, static_cast<off_t>(skip), SEEK_SET) != 0) n = 0;
        else n = std::fread(b.data(), 1, b.size(), f);
    }
    std::fclose(f);
    // The first frame header.
    while (at + 4 <= n && !(b[at] == 0xFF && (b[at + 1] & 0xE0) == 0xE0)) ++at;
    if (at + 4 > n) return std::nullopt;
    const int version = (b[at + 1] >> 3) & 3;  // 3 MPEG-1, 2 MPEG-2, 0 MPEG-2.5
    const int layer = (b[at + 1] >> 1) & 3;    // 1 layer III
    const bool mono = ((b[at + 3] >> 6) & 3) == 3;
    if (version == 1 || layer != 1) return std::nullopt;
    const int sideInfo = version == 3 ? (mono ? 17 : 32) : (mono ? 9 : 17);
    const int64_t samplesPerFrame = version == 3 ? 1152 : 576;
    std::size_t p = at + 4 + sideInfo;
    if (p + 8 > n) return std::nullopt;
    const bool xing = std::memcmp(&b[p], "Xing", 4) == 0 || std::memcmp(&b[p], "Info", 4) == 0;
    if (!xing) return std::nullopt;
    const uint32_t flags = (uint32_t(b[p + 4]) << 24) | (uint32_t(b[p + 5]) << 16) | (uint32_t(b[p + 6]) << 8) | b[p + 7];
    p += 8;
    if (!(flags & 1) || p + 4 > n) return std::nullopt;
    const int64_t frames = (int64_t(b[p]) << 24) | (int64_t(b[p + 1]) << 16) | (int64_t(b[p + 2]) << 8) | b[p + 3];
    p += 4;
    if (flags & 2) p += 4;
    if (flags & 4) p += 100;
    if (flags & 8) p += 4;
    if (p + 24 > n) return std::nullopt;
    if (std::memcmp(&b[p], "LAME", 4) != 0 && std::memcmp(&b[p], "Lavf", 4) != 0 && std::memcmp(&b[p], "Lavc", 4) != 0)
        return std::nullopt;
    const int64_t delay = (int64_t(b[p + 21]) << 4) | (b[p + 22] >> 4);
    const int64_t padding = (int64_t(b[p + 22] & 0x0F) << 8) | b[p + 23];
    const int64_t total = frames * samplesPerFrame - delay - padding;
    if (frames <= 0 || total <= 0) return std::nullopt;
    return total;
}

// The length in bytes that the frame header at `h` states: ADTS (AAC) and AC-3/E-AC-3 headers;
// 0 when `h` holds no such header.
int64_t statedFrameBytes(const uint8_t* h, std::size_t n) {
    if (n >= 7 && h[0] == 0xFF && (h[1] & 0xF6) == 0xF0) return (int64_t(h[3] & 3) << 11) | (int64_t(h[4]) << 3) | (h[5] >> 5);
    if (n >= 6 && h[0] == 0x0B && h[1] == 0x77) {
        if ((h[5] >> 3) > 10) return ((int64_t(h[2] & 7) << 8 | h[3]) + 1) * 2;  // E-AC-3
        static const int kKbits[] = {32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 448, 512, 576, 640};
        static const int kRates[] = {48000, 44100, 32000};
        const int fscod = h[4] >> 6, code = h[4] & 0x3F;
        if (fscod > 2 || code / 2 >= 19) return 0;
        const int64_t words = int64_t(kKbits[code / 2]) * 96000 / kRates[fscod] + (fscod == 1 ? (code & 1) : 0);
        return words * 2;
    }
    return 0;
}

// True when a bare ADTS or AC-3 stream stops inside a frame: followed from a place in the file's
// tail where two frames follow one another, the chain of frames runs past the file's end.
bool lastFrameCut(const std::string& path) {
    std::FILE* f = file::openRegularFile(path);
    if (!f) return false;
    std::vector<uint8_t> b(65536);
    if (fseeko(f, 0, SEEK_END) == 0) {
        const off_t size = ftello(f);
        const off_t from = size > off_t(b.size()) ? size - off_t(b.size()) : 0;
        if (fseeko(f, from, SEEK_SET) != 0) b.clear();
        b.resize(std::fread(b.data(), 1, b.size(), f));
    }
    std::fclose(f);
    const std::size_t n = b.size();
    auto stated = [&](std::size_t at) { return at < n ? statedFrameBytes(&b[at], n - at) : 0; };
    std::size_t at = 0;
    for (; at < n; ++at) {
        const int64_t first = stated(at);
        if (first > 0 && at + std::size_t(first) < n && stated(at + std::size_t(first)) > 0) break;
    }
    while (at < n) {
        const int64_t len = stated(at);
        if (len <= 0) return false;  // tags or padding after the last frame
        if (at + std::size_t(len) > n) return true;
        at += std::size_t(len);
    }
    return false;
}

// The play length an ASF (WMA) file's header states, in seconds; 0 when it states none. The
// header stays whole in a file cut short, where FFmpeg guesses the length from the bitrate.
double asfStatedSeconds(const std::string& path) {
    static const uint8_t kHeader[16] = {0x30, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11,
                                        0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C};
    static const uint8_t kFileProperties[16] = {0xA1, 0xDC, 0xAB, 0x8C, 0x47, 0xA9, 0xCF, 0x11,
                                                0x8E, 0xE4, 0x00, 0xC0, 0x0C, 0x20, 0x53, 0x65};
    std::FILE* f = file::openRegularFile(path);
    if (!f) return 0;
    std::vector<uint8_t> b(65536);
    b.resize(std::fread(b.data(), 1, b.size(), f));
    std::fclose(f);
    auto le64 = [&](std::size_t at) {
        uint64_t v = 0;
        for (int i = 7; i >= 0; --i) v = v << 8 | b[at + std::size_t(i)];
        return v;
    };
    if (b.size() < 30 || std::memcmp(b.data(), kHeader, 16) != 0) return 0;
    for (std::size_t at = 30; at + 24 <= b.size();) {
        const uint64_t size = le64(at + 16);
        if (size < 24) return 0;
        if (std::memcmp(&b[at], kFileProperties, 16) == 0) {
            if (at + 92 > b.size()) return 0;
            const uint32_t flags = uint32_t(b[at + 88]) | uint32_t(b[at + 89]) << 8;
            if (flags & 1) return 0;  // a broadcast: no length
            const double play = double(le64(at + 64)) / 1e7, preroll = double(le64(at + 80)) / 1e3;
            return play > preroll ? play - preroll : 0;
        }
        if (size > b.size() - at) return 0;
        at += size;
    }
    return 0;
}

// True when an MP4 file stops inside one of its top-level atoms (a file cut short); false for
// one whose atoms all end within it, whatever its index says.
bool mp4EndsInsideAnAtom(const std::string& path) {
    std::FILE* f = file::openRegularFile(path);
    if (!f) return false;
    bool cut = false;
    if (std::fseek(f, 0, SEEK_END) == 0) {
        const int64_t fileSize = ftello(f);
        int64_t at = 0;
        for (int atoms = 0; atoms < 1000000 && at + 8 <= fileSize; ++atoms) {
            uint8_t h[16];
            if (fseeko(f, at, SEEK_SET) != 0 || std::fread(h, 1, 8, f) != 8) break;
            uint64_t size = uint64_t(h[0]) << 24 | uint64_t(h[1]) << 16 | uint64_t(h[2]) << 8 | h[3];
            if (size == 1) {
                if (std::fread(h + 8, 1, 8, f) != 8) break;
                size = 0;
                for (int i = 8; i < 16; ++i) size = size << 8 | h[i];
            }
            // 0: the atom runs to the end of the file; below a header: no atom, damage.
            if (size < 8) break;
            if (size > uint64_t(fileSize - at)) {
                cut = true;
                break;
            }
            at += int64_t(size);
        }
    }
    std::fclose(f);
    return cut;
}

class FfmpegSource final : public PcmSource {
public:
    ~FfmpegSource() override { release(); }

    bool open(const std::string& path, const OpenOptions& options, std::string& error) {
        path_ = path;
        options_ = options;
        if (!openStream(error)) return false;
        // A file counts as readable only when its first audio actually decodes.
        if (!decodeMore()) {
            error = failed_ ? error_ : "no audio could be decoded";
            return false;
        }
        if (length_ <= 0) {
            // The container tells no length: count the samples once, then start again.
            std::vector<int16_t> scratch(8192 * static_cast<std::size_t>(outChannels_));
            int64_t count = 0;
            for (std::size_t n; (n = read(scratch.data(), 8192)) > 0;) count += static_cast<int64_t>(n);
            release();
            if (!openStream(error)) return false;
            length_ = count;
            exact_ = true;
        }
        return true;
    }

    int sampleRate() const override { return rate_; }
    int channels() const override { return outChannels_; }
    int sourceChannels() const override { return srcChannels_; }
    int64_t length() const override { return length_; }
    bool exactLength() const override { return exact_; }
    bool isWma() const override { return wma_; }
    std::string codecName() const override { return codecName_; }
    std::string containerName() const override { return containerName_; }
    std::string description() const override { return description_; }
    int64_t position() const override { return pos_; }
    bool failed() const override { return failed_; }
    std::string LastError() const override { return error_; }

    AudioLoss loss() const override {
        AudioLoss l = loss_;
        // Packets the decoder refused left no gap we could measure: they count as lost, unless no
        // frame followed them (the stream's end, told below).
        const bool atEnd = decoderDone_ && firstRejectAt_ >= inputSeconds();
        if (bare_) {
            const AudioLoss bytes = bareStreamLoss();
            l.add(bytes.from, bytes.seconds);
            l.endMissing = lastFrameCut_;
        } else if (!l.any() && rejectedSamples_ > 0 && !atEnd) {
            l.add(firstRejectAt_, double(rejectedSamples_) / rate_);
        }
        // A FLAC stream whose last frame fails (cut short, or damaged where the stream ends): its
        // end is missing, by how much nothing says when the stream states no length.
        if (flac_ && decoderDone_ && refusedLast_ && !l.any()) l.endMissing = true;
        if (ogg_) {
            // The pages tell what the time stamps cannot (Vorbis's blocks vary in length): a hole
            // between good pages loses what the stream's last granule counts and the decoder did
            // not give; a stream without its last page was cut.
            if (!decoderDone_ || !oggPages_.read) return l;
            const double missing = double(length_ - decoded_) / rate_ - l.seconds;
            if (oggPages_.hole && missing > 0.02)
                l.add(std::max(0.0, double(oggPages_.granuleBeforeHole - oggPages_.preSkip) / rate_), missing);
            l.endMissing = !oggPages_.ended;
            return l;
        }
        // A stream whose length is a count, not a guess, and that stops short of it was cut.
        if (decoderDone_ && exact_) {
            double missing = double(length_ - decoded_) / rate_ - l.seconds;
            if (missing > 0.1) {
                // A gap just before the stop is part of the same cut.
                const double stop = double(decoded_) / rate_;
                if (l.any() && l.from + 0.5 >= stop) {
                    missing += l.seconds;
                    l = AudioLoss{};
                }
                // An MP4 file that holds every atom whole was not cut: what its index does not
                // reach, or places outside it, is lost to damage.
                if (mp4Whole_)
                    l.add(stop, missing);
                else
                    l.cutAt(stop, missing);
            }
        }
        return l;
    }

    std::size_t read(int16_t* out, std::size_t maxFrames) override {
        std::size_t done = 0;
        while (done < maxFrames) {
            if (bufPos_ == buf_.size()) {
                buf_.clear();
                bufPos_ = 0;
                if (!decodeMore()) break;
                continue;
            }
            const std::size_t avail = (buf_.size() - bufPos_) / outChannels_;
            const std::size_t n = std::min(avail, maxFrames - done);
            std::memcpy(out + done * outChannels_, buf_.data() + bufPos_, n * outChannels_ * sizeof(int16_t));
            bufPos_ += n * outChannels_;
            done += n;
        }
        pos_ += static_cast<int64_t>(done);
        return done;
    }

    int64_t seek(int64_t frame) override {
        if (frame < 0) frame = 0;
        if (frame < pos_) {
            // Decoders with priming and padding are only exact from the start, so reopen.
            release();
            std::string err;
            if (!openStream(err)) {
                failed_ = true;
                error_ = err;
                return pos_;
            }
        }
        failed_ = false;
        std::vector<int16_t> scratch(4096 * static_cast<std::size_t>(outChannels_));
        while (pos_ < frame) {
            const auto want = static_cast<std::size_t>(std::min<int64_t>(4096, frame - pos_));
            if (read(scratch.data(), want) == 0) break;
        }
        return pos_;
    }

private:
    // Opens the file with FFmpeg's demuxer (its own guess, or `forced`) and finds the audio track;
    // on failure nothing stays open and `error` says why.
    bool openDemuxer(const AVInputFormat* forced, const AVCodec*& codec, std::string& error) {
        int rc = avformat_open_input(&fmt_, path_.c_str(), forced, nullptr);
        if (rc < 0) {
            error = "cannot open " + path_ + ": " + avError(rc);
            return false;
        }
        rc = avformat_find_stream_info(fmt_, nullptr);
        if (rc < 0) {
            error = "cannot read the stream information: " + avError(rc);
            avformat_close_input(&fmt_);
            return false;
        }
        codec = nullptr;
        stream_ = av_find_best_stream(fmt_, AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
        if (stream_ < 0 || !codec) {
            error = stream_ == AVERROR_DECODER_NOT_FOUND ? "no decoder for the audio track" : "no audio track";
            avformat_close_input(&fmt_);
            return false;
        }
        return true;
    }

    bool openStream(std::string& error) {
        pos_ = 0;
        buf_.clear();
        bufPos_ = 0;
        demuxDone_ = decoderDone_ = failed_ = false;
        errors_ = 0;
        loss_ = {};
        decoded_ = 0;
        nextTs_ = AV_NOPTS_VALUE;
        stampedFrames_ = 0;
        packetBytes_ = packetSamples_ = packets_ = 0;
        lastPacketSize_ = lastPacketSamples_ = 0;
        leastUnpacketed_ = -1;
        held_.clear();
        droppedSamples_ = 0;
        dropNext_ = 0;
        refusedBefore_ = false;
        refusedLast_ = false;
        lastUnpacketed_ = largestRise_ = 0;
        largestRiseAt_ = 0;
        rejectedBytes_ = rejectedSamples_ = 0;
        firstRejectAt_ = 0;
        resyncs_ = 0;
        resyncAt_ = -1;
        lastFrameCut_ = false;
        heldDecoded_ = 0;
        heldTs_ = heldFirstTs_ = AV_NOPTS_VALUE;
        // FFmpeg opens by name and would wait forever on a named pipe.
        if (const file::FileCheck check = file::checkRegularFile(path_); check != file::FileCheck::Regular) {
            error = file::fileCheckText(check);
            return false;
        }
        const AVCodec* codec = nullptr;
        if (!openDemuxer(nullptr, codec, error)) {
            // FFmpeg's guess at the kind of file wants several ADTS frames in a row: a whole
            // stream of one to three frames (a few milliseconds of audio) is told by its content.
            const verify::Walk walk = verify::walkAudioFile(path_);
            if (std::strcmp(walk.format, "AAC") != 0 || walk.status != verify::WalkStatus::NotWalkable) return false;
            if (!openDemuxer(av_find_input_format("aac"), codec, error)) return false;
        }
        for (unsigned i = 0; i < fmt_->nb_streams; ++i)
            if (static_cast<int>(i) != stream_) fmt_->streams[i]->discard = AVDISCARD_ALL;
        AVStream* st = fmt_->streams[stream_];
        wma_ = isWmaCodec(codec->id);
        codecName_ = codec->name;
        // FFmpeg names its MP4 demuxer after the whole family; callers only need "mp4".
        containerName_ = fmt_->iformat->name;
        bare_ = bareStream(fmt_->iformat->name);
        ogg_ = std::strcmp(fmt_->iformat->name, "ogg") == 0;
        if (containerName_.find("mp4") != std::string::npos) containerName_ = "mp4";
        mp4Whole_ = containerName_ == "mp4" && !mp4EndsInsideAnAtom(path_);
        if (wma_ && !options_.allowWma) {
            error = "Windows Media Audio support is switched off";
            return false;
        }
        dec_ = avcodec_alloc_context3(codec);
        if (!dec_ || avcodec_parameters_to_context(dec_, st->codecpar) < 0) {
            error = "cannot set up the decoder";
            return false;
        }
        dec_->pkt_timebase = st->time_base;
        // An APE frame's checksum covers all its audio and is tested after its last part: a
        // frame's output is held until it passed, and a frame that fails is left out whole.
        holdPackets_ = codec->id == AV_CODEC_ID_APE;
        if (holdPackets_) dec_->err_recognition |= AV_EF_CRCCHECK | AV_EF_EXPLODE;
        // A FLAC frame that fails its checksum is refused whole, never decoded into noise.
        flac_ = codec->id == AV_CODEC_ID_FLAC;
        if (flac_) dec_->err_recognition |= AV_EF_CRCCHECK | AV_EF_EXPLODE;
        // The codec's own worker threads; results are the same, only faster on long files.
        dec_->thread_count = 0;
        dec_->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
        const int rc = avcodec_open2(dec_, codec, nullptr);
        if (rc < 0) {
            error = "cannot open the decoder: " + avError(rc);
            return false;
        }
        rate_ = dec_->sample_rate;
        srcChannels_ = dec_->ch_layout.nb_channels;
        if (rate_ <= 0 || rate_ > 1000000 || srcChannels_ <= 0 || srcChannels_ > 64) {
            error = "the audio track has no usable format";
            return false;
        }
        outChannels_ = srcChannels_ == 1 ? 1 : 2;
        pkt_ = av_packet_alloc();
        frame_ = av_frame_alloc();
        if (!pkt_ || !frame_) {
            error = "out of memory";
            return false;
        }

        exact_ = false;
        length_ = 0;
        if (st->duration != AV_NOPTS_VALUE && st->duration > 0) {
            length_ = av_rescale_q(st->duration, st->time_base, AVRational{1, rate_});
            exact_ = true;
        } else if (fmt_->duration != AV_NOPTS_VALUE && fmt_->duration > 0) {
            length_ = av_rescale_q(fmt_->duration, AV_TIME_BASE_Q, AVRational{1, rate_});
        }
        // Durations guessed from the bitrate are estimates, not counts.
        if (fmt_->duration_estimation_method == AVFMT_DURATION_FROM_BITRATE) exact_ = false;
        if (wma_) {
            if (const double stated = asfStatedSeconds(path_); stated > 0) {
                length_ = static_cast<int64_t>(stated * rate_ + 0.5);
                exact_ = true;
            }
        }
        if (codec->id == AV_CODEC_ID_MP3) {
            // The container's duration counts whole frames, priming and padding included.
            exact_ = false;
            if (auto count = mp3SampleCount(path_)) {
                length_ = *count;
                exact_ = true;
            }
        }

        description_ = codec->long_name ? codec->long_name : codec->name;
        description_ += ", " + std::to_string(rate_) + " Hz, ";
        description_ += srcChannels_ == 1 ? "Mono" : srcChannels_ == 2 ? "Stereo" : std::to_string(srcChannels_) + " channels";
        const int64_t bitrate = st->codecpar->bit_rate > 0 ? st->codecpar->bit_rate : fmt_->bit_rate;
        if (bitrate > 0) description_ += ", " + std::to_string((bitrate + 500) / 1000) + " kbit/s";
        return true;
    }

    void release() {
        swr_free(&swr_);
        av_frame_free(&frame_);
        av_packet_free(&pkt_);
        avcodec_free_context(&dec_);
        avformat_close_input(&fmt_);
        swrRate_ = swrFormat_ = -1;
        AVChannelLayout none{};
        av_channel_layout_uninit(&swrLayout_);
        swrLayout_ = none;
    }

    void fail(const std::string& why) {
        failed_ = true;
        error_ = why;
    }

    // Decodes until buf_ holds new samples; false at the end of the stream or on failure.
    bool decodeMore() {
        while (!failed_) {
            if (decoderDone_) return false;
            int rc = avcodec_receive_frame(dec_, frame_);
            if (rc == 0) {
                refusedLast_ = false;
                noteTimestamp();
                const std::size_t before = buf_.size();
                const bool ok = convertFrame();
                av_frame_unref(frame_);
                if (!ok) return false;
                if (bare_) holdLastFrame(before);
                if (!buf_.empty() && !holdPackets_) return true;
                continue;
            }
            if (rc == AVERROR_EOF) {
                streamEnded();
                const bool held = releaseHeldFrame();
                return held || !buf_.empty();
            }
            if (rc != AVERROR(EAGAIN)) {
                // A packet cut by the file's end decodes right up to the cut: that much is kept,
                // and the end counts as cut off.
                if (holdPackets_ && !(fmt_->pb && avio_feof(fmt_->pb)))
                    dropHeldPacket();
                else
                    noteRejected(lastPacketSize_, lastPacketSamples_);
                if (++errors_ > kMaxErrorsWithoutPacket) fail("decoding failed: " + avError(rc));
                continue;
            }
            // The decoder wants the next packet: a held one has passed.
            if (!buf_.empty()) return true;
            if (demuxDone_) {
                // Drained decoder that still says EAGAIN: nothing more will come.
                streamEnded();
                return releaseHeldFrame();
            }
            rc = av_read_frame(fmt_, pkt_);
            if (rc == AVERROR_INVALIDDATA && fmt_->pb && !avio_feof(fmt_->pb) && resyncs_ < kMaxResyncs) {
                const int64_t at = avio_tell(fmt_->pb);
                if (at != resyncAt_) {
                    resyncAt_ = at;
                    ++resyncs_;
                    continue;
                }
            }
            if (rc < 0) {
                demuxDone_ = true;
                if (rc != AVERROR_EOF && rc != AVERROR(EIO) && rc != AVERROR_INVALIDDATA) {
                    // A read error is not the end of the file.
                    fail("reading failed: " + avError(rc));
                    return false;
                }
                avcodec_send_packet(dec_, nullptr);
                continue;
            }
            if (pkt_->stream_index == stream_) {
                notePacket();
                errors_ = 0;
                heldDecoded_ = decoded_;
                heldTs_ = nextTs_;
                heldFirstTs_ = AV_NOPTS_VALUE;
                rc = avcodec_send_packet(dec_, pkt_);
                if (rc < 0 && rc != AVERROR(EAGAIN)) noteRejected(pkt_->size, packetDuration());
            }
            av_packet_unref(pkt_);
        }
        return false;
    }

    // A bare stream's frame that runs into damaged bytes decodes, and decodes into noise: each
    // frame is held back until the next one is found, and dropped when damage lay between them.
    // The first frames after the damage go too: an MP3 frame takes bits from the ones before.
    void holdLastFrame(std::size_t start) {
        if (refusedBefore_) {
            // Audio follows a refused packet: the damage was inside the stream.
            refusedBefore_ = false;
            dropAroundDamage();
        }
        if (dropNext_ > 0) {
            const auto frames = static_cast<int64_t>((buf_.size() - start) / std::size_t(outChannels_));
            droppedSamples_ += frames;
            decoded_ -= frames;
            buf_.resize(start);
            --dropNext_;
            return;
        }
        heldNext_.assign(buf_.begin() + static_cast<std::ptrdiff_t>(start), buf_.end());
        buf_.resize(start);
        buf_.insert(buf_.end(), held_.begin(), held_.end());
        held_.swap(heldNext_);
    }
    void dropAroundDamage() {
        if (!bare_) return;
        const auto frames = static_cast<int64_t>(held_.size() / std::size_t(outChannels_));
        droppedSamples_ += frames;
        decoded_ -= frames;
        held_.clear();
        dropNext_ = kFramesDroppedAfterDamage;
        // Nothing decoded before the damage may feed what comes after it.
        avcodec_flush_buffers(dec_);
    }
    bool releaseHeldFrame() {
        if (held_.empty()) return false;
        buf_.insert(buf_.end(), held_.begin(), held_.end());
        held_.clear();
        return true;
    }

    // Less than this many bytes read beyond the packets is the demuxer's reading ahead.
    int64_t unpacketedSlack() const {
        return std::max<int64_t>(2 * packetBytes_ / std::max<int64_t>(packets_, 1), 2048);
    }

    // The decoder gave all it will: what only the whole file tells is looked at now.
    void streamEnded() {
        if (decoderDone_) return;
        decoderDone_ = true;
        if (ogg_ && !oggPages_.read) oggPages_ = scanOggPages(path_);
        if (bare_ && (codecName_ == "aac" || codecName_ == "ac3" || codecName_ == "eac3"))
            lastFrameCut_ = lastFrameCut(path_);
    }

    // Where the decoder stands in the input's time line: what it gave, and what it lost before.
    double inputSeconds() const { return double(decoded_) / rate_ + loss_.seconds; }

    int64_t packetDuration() const {
        if (pkt_->duration <= 0) return 0;
        return av_rescale_q(pkt_->duration, fmt_->streams[stream_]->time_base, AVRational{1, rate_});
    }

    // A bare stream's demuxer reads bytes that never come out as packets only where the file is
    // damaged (and in the tags around the audio): what it read beyond its packets grows between
    // two packets where frames were lost; the largest rise tells where. Bytes after the last
    // packet (tags, padding) never count.
    void notePacket() {
        lastPacketSize_ = pkt_->size;
        lastPacketSamples_ = packetDuration();
        packetBytes_ += pkt_->size;
        packetSamples_ += lastPacketSamples_;
        ++packets_;
        if (!bare_ || !fmt_->pb) return;
        const int64_t unpacketed = avio_tell(fmt_->pb) - packetBytes_;
        // Packets read ahead while the stream was probed come out later without reads: the least
        // count is what the stream's start holds.
        if (leastUnpacketed_ < 0 || unpacketed < leastUnpacketed_) leastUnpacketed_ = unpacketed;
        if (packets_ == 1) lastUnpacketed_ = unpacketed;
        if (unpacketed - lastUnpacketed_ > unpacketedSlack()) dropAroundDamage();
        if (unpacketed - lastUnpacketed_ > largestRise_) {
            largestRise_ = unpacketed - lastUnpacketed_;
            largestRiseAt_ = inputSeconds();
        }
        lastUnpacketed_ = unpacketed;
    }

    // A held packet that failed its check: what it gave is taken back. The next frame's time
    // stamp then tells all that was lost since; with none after it, the stream ends there.
    void dropHeldPacket() {
        buf_.clear();
        decoded_ = heldDecoded_;
        // Where the packet started: a gap before it was counted when its first frame came.
        nextTs_ = heldFirstTs_ != AV_NOPTS_VALUE ? heldFirstTs_ : heldTs_;
    }

    // A packet the decoder refused: its bytes and samples are lost.
    void noteRejected(int64_t bytes, int64_t samples) {
        refusedLast_ = true;
        if (rejectedBytes_ == 0 && rejectedSamples_ == 0) firstRejectAt_ = inputSeconds();
        rejectedBytes_ += std::max<int64_t>(bytes, 0);
        rejectedSamples_ += std::max<int64_t>(samples, 1);
        // Bytes after a stream's last frame are refused too: what comes next tells which it was.
        if (bare_) {
            refusedBefore_ = true;
            avcodec_flush_buffers(dec_);
        }
    }

    // Bytes of a bare stream that held no audio the decoder gave: those it skipped between frames
    // and those of refused packets, but for a refused last frame (the stream's end, told apart).
    // Counted once the demuxer has read it all.
    AudioLoss bareStreamLoss() const {
        AudioLoss l;
        if (!demuxDone_) return l;
        const bool lastRefused = rejectedBytes_ > 0 && firstRejectAt_ >= inputSeconds();
        const int64_t refused = lastRefused ? 0 : rejectedBytes_;
        const int64_t goodBytes = packetBytes_ - rejectedBytes_;
        const int64_t goodSamples = packetSamples_ - rejectedSamples_;
        if (goodBytes <= 0 || goodSamples <= 0) return l;
        const int64_t skipped = std::max<int64_t>(lastUnpacketed_ - leastUnpacketed_, 0);
        const int64_t lostBytes = skipped + refused;
        // Two frames' worth is rounding, and the demuxer reads ahead of its packets by up to a
        // block of its own.
        if (lostBytes <= unpacketedSlack()) return l;
        const double bytesPerSecond = double(goodBytes) * rate_ / double(goodSamples);
        double from = skipped > 0 ? largestRiseAt_ : firstRejectAt_;
        if (refused > 0 && firstRejectAt_ < from) from = firstRejectAt_;
        l.add(from, double(lostBytes) / bytesPerSecond + double(droppedSamples_) / rate_);
        return l;
    }

    // A frame whose time stamp lies ahead of where the frames before it ended follows a gap:
    // packets the demuxer skipped or the decoder refused.
    void noteTimestamp() {
        const int64_t ts = frame_->best_effort_timestamp;
        if (ogg_) return;  // told by the pages
        if (ts == AV_NOPTS_VALUE) {
            if (nextTs_ != AV_NOPTS_VALUE) nextTs_ += frame_->nb_samples;
            return;
        }
        const int64_t at = av_rescale_q(ts, fmt_->streams[stream_]->time_base, AVRational{1, rate_});
        // Rounding and codecs that trim their frames move a stamp by a few milliseconds.
        // The first frames may be trimmed of the codec's priming, which moves the next stamp.
        if (++stampedFrames_ > 2 && nextTs_ != AV_NOPTS_VALUE && at - nextTs_ > rate_ / 50) {
            const double gap = double(at - nextTs_) / rate_;
            // Refused packets are in the gap already.
            rejectedSamples_ = 0;
            loss_.add(inputSeconds(), gap);
        }
        if (heldFirstTs_ == AV_NOPTS_VALUE) heldFirstTs_ = at;
        nextTs_ = at + frame_->nb_samples;
    }

    bool setupResampler() {
        AVChannelLayout in{};
        if (frame_->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC || frame_->ch_layout.nb_channels <= 0) {
            av_channel_layout_default(&in, frame_->ch_layout.nb_channels > 0 ? frame_->ch_layout.nb_channels
                                                                              : srcChannels_);
        } else if (av_channel_layout_copy(&in, &frame_->ch_layout) < 0) {
            return false;
        }
        if (in.nb_channels <= 0 || in.nb_channels > 64) {
            av_channel_layout_uninit(&in);
            return false;
        }
        AVChannelLayout out{};
        av_channel_layout_default(&out, outChannels_);
        swr_free(&swr_);
        int rc = swr_alloc_set_opts2(&swr_, &out, AV_SAMPLE_FMT_S16, frame_->sample_rate, &in,
                                     static_cast<AVSampleFormat>(frame_->format), frame_->sample_rate, 0, nullptr);
        if (rc >= 0) rc = swr_init(swr_);
        av_channel_layout_uninit(&swrLayout_);
        swrLayout_ = in;
        swrRate_ = frame_->sample_rate;
        swrFormat_ = frame_->format;
        return rc >= 0;
    }

    bool convertFrame() {
        if (frame_->nb_samples <= 0) return true;
        if (frame_->sample_rate != rate_) {
            // A rate change inside the stream would need another output format; stop cleanly.
            fail("the sampling rate changes inside the stream");
            return false;
        }
        if (frame_->format == AV_SAMPLE_FMT_S16 && frame_->ch_layout.nb_channels == outChannels_ &&
            outChannels_ <= 2) {
            // Already what we deliver: copy, no conversion pass.
            const auto* src = reinterpret_cast<const int16_t*>(frame_->extended_data[0]);
            buf_.insert(buf_.end(), src, src + static_cast<std::size_t>(frame_->nb_samples) * outChannels_);
            decoded_ += frame_->nb_samples;
            errors_ = 0;
            return true;
        }
        if (!swr_ || swrRate_ != frame_->sample_rate || swrFormat_ != frame_->format ||
            av_channel_layout_compare(&swrLayout_, &frame_->ch_layout) != 0) {
            if (!setupResampler()) {
                fail("cannot convert the decoded samples");
                return false;
            }
        }
        const int maxOut = swr_get_out_samples(swr_, frame_->nb_samples);
        if (maxOut < 0) {
            fail("cannot convert the decoded samples");
            return false;
        }
        const std::size_t start = buf_.size();
        buf_.resize(start + static_cast<std::size_t>(maxOut) * outChannels_);
        uint8_t* outPtr = reinterpret_cast<uint8_t*>(buf_.data() + start);
        const int got = swr_convert(swr_, &outPtr, maxOut, const_cast<const uint8_t**>(frame_->extended_data),
                                    frame_->nb_samples);
        if (got < 0) {
            buf_.resize(start);
            fail("cannot convert the decoded samples");
            return false;
        }
        buf_.resize(start + static_cast<std::size_t>(got) * outChannels_);
        decoded_ += got;
        errors_ = 0;
        return true;
    }

    std::string path_;
    OpenOptions options_;
    AVFormatContext* fmt_ = nullptr;
    AVCodecContext* dec_ = nullptr;
    SwrContext* swr_ = nullptr;
    AVPacket* pkt_ = nullptr;
    AVFrame* frame_ = nullptr;
    AVChannelLayout swrLayout_{};
    int swrRate_ = -1;
    int swrFormat_ = -1;
    int stream_ = -1;
    int rate_ = 0;
    int srcChannels_ = 0;
    int outChannels_ = 0;
    int64_t length_ = 0;
    bool exact_ = false;
    bool wma_ = false;
    std::string description_;
    std::string codecName_;
    std::string containerName_;
    std::vector<int16_t> buf_;
    std::size_t bufPos_ = 0;
    int64_t pos_ = 0;
    bool demuxDone_ = false;
    bool decoderDone_ = false;
    bool failed_ = false;
    int errors_ = 0;
    std::string error_;
    // What was lost on the way; see notePacket and noteTimestamp.
    bool bare_ = false;
    AudioLoss loss_;
    int64_t decoded_ = 0;                 // samples per channel the decoder gave
    int64_t nextTs_ = AV_NOPTS_VALUE;     // where the next frame should start, in samples
    int stampedFrames_ = 0;
    int64_t packetBytes_ = 0, packetSamples_ = 0, packets_ = 0;
    int64_t lastPacketSize_ = 0, lastPacketSamples_ = 0;
    int64_t leastUnpacketed_ = -1, lastUnpacketed_ = 0, largestRise_ = 0;  // see notePacket
    double largestRiseAt_ = 0;
    std::vector<int16_t> held_;   // a bare stream's last frame, see holdLastFrame
    std::vector<int16_t> heldNext_;
    int64_t droppedSamples_ = 0;  // in frames next to damage
    int dropNext_ = 0;
    bool refusedBefore_ = false;  // a packet was refused since the last frame
    bool lastFrameCut_ = false;
    int resyncs_ = 0;
    int64_t resyncAt_ = -1;
    bool ogg_ = false;
    bool flac_ = false;
    bool refusedLast_ = false;  // the last packet was refused, and no frame decoded since
    bool mp4Whole_ = false;  // an MP4 file whose top-level atoms all end inside it
    OggPages oggPages_;  // read once the stream has ended
    int64_t rejectedBytes_ = 0, rejectedSamples_ = 0;  // in packets the decoder refused
    bool holdPackets_ = false;  // a packet's output waits until the packet has passed its check
    int64_t heldDecoded_ = 0;                // decoded_ where the held packet starts
    int64_t heldTs_ = AV_NOPTS_VALUE;        // nextTs_ there
    int64_t heldFirstTs_ = AV_NOPTS_VALUE;   // the time stamp of its first frame
    double firstRejectAt_ = 0;
};

}  // namespace

OpenedSource openFfmpegSource(const std::string& path, const OpenOptions& options) {
    av_log_set_level(AV_LOG_QUIET);
    auto src = std::make_unique<FfmpegSource>();
    std::string why;
    if (!src->open(path, options, why)) return Result::fail(Status::CannotRead, why);
    return std::unique_ptr<PcmSource>(std::move(src));
}

}  // namespace pl::audio
