#include <ogg/ogg.h>
#include <vorbis/vorbisenc.h>

#include <cerrno>
#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <utility>

#include "platform/audio/encoder_backend.h"
#include "platform/file/write_failure.h"

namespace pl::audio::detail {
namespace {

// Sets up vi for the parameters; false when the encoder has no mode for them.
bool setUpInfo(vorbis_info* vi, const OggParams& p) {
    if (p.channels < 1 || p.channels > 2 || p.sampleRate < 1) return false;
    if (p.quality >= 0) {
        if (p.quality > 1000) return false;
        return vorbis_encode_init_vbr(vi, p.channels, p.sampleRate, static_cast<float>(p.quality) / 1000.0f) == 0;
    }
    if (p.bitrate <= 0) return false;
    const long nominal = p.bitrate * 1000L;
    const long minimum = p.minBitrate > 0 ? p.minBitrate * 1000L : -1;
    const long maximum = p.maxBitrate > 0 ? p.maxBitrate * 1000L : -1;
    if ((minimum > 0 && minimum > nominal) || (maximum > 0 && maximum < nominal)) return false;
    if (vorbis_encode_setup_managed(vi, p.channels, p.sampleRate, maximum, nominal, minimum) != 0) return false;
    // A nominal bitrate alone is a target the encoder aims at, not a limit: with bitrate
    // management left on it codes every block at all of its levels to pick one, about three
    // times the work. Hard limits are kept only when the user gives them.
    if (minimum < 0 && maximum < 0 && vorbis_encode_ctl(vi, OV_ECTL_RATEMANAGE2_SET, nullptr) != 0) return false;
    return vorbis_encode_setup_init(vi) == 0;
}

class OggBackend final : public EncoderBackend {
public:
    OggBackend(const OggParams& p, std::function<std::string(const std::string&)> commentHeader)
        : params_(p), commentHeader_(std::move(commentHeader)) {}
    ~OggBackend() override { abandon(); }

    bool open(int fd, const std::string& path, std::string& error) override {
        FdOwner owned(fd);
        vorbis_info_init(&vi_);
        infoInit_ = true;
        if (!setUpInfo(&vi_, params_)) {
            error = "the Ogg Vorbis encoder refuses this format";
            return false;
        }
        vorbis_comment_init(&vc_);
        vorbis_analysis_init(&vd_, &vi_);
        vorbis_block_init(&vd_, &vb_);
        std::random_device rd;
        ogg_stream_init(&os_, static_cast<int>(rd() & 0x7fffffff));
        streamInit_ = true;
        file_ = owned.stream();
        if (!file_) {
            error = "cannot create " + path;
            return false;
        }
        ogg_packet id, comment, code;
        vorbis_analysis_headerout(&vd_, &vc_, &id, &comment, &code);
        // The tag the file is to carry, in the encoder's place: writing it afterwards then
        // replaces it in place.
        std::string own;
        if (commentHeader_)
            own = commentHeader_(std::string(reinterpret_cast<const char*>(comment.packet), std::size_t(comment.bytes)));
        if (!own.empty()) {
            comment.packet = reinterpret_cast<unsigned char*>(own.data());
            comment.bytes = long(own.size());
        }
        ogg_stream_packetin(&os_, &id);
        ogg_stream_packetin(&os_, &comment);
        ogg_stream_packetin(&os_, &code);
        ogg_page page;
        // The audio starts on a fresh page, as players expect.
        while (ogg_stream_flush(&os_, &page) != 0) {
            if (!putPage(page, error)) return false;
        }
        return true;
    }

    bool write(const int16_t* s, std::size_t frames, std::string& error) override {
        while (frames > 0) {
            const int n = static_cast<int>(frames > 4096 ? 4096 : frames);
            float** buf = vorbis_analysis_buffer(&vd_, n);
            const int ch = vi_.channels;
            for (int i = 0; i < n; ++i)
                for (int c = 0; c < ch; ++c) buf[c][i] = s[i * ch + c] / 32768.0f;
            vorbis_analysis_wrote(&vd_, n);
            if (!drain(error)) return false;
            s += static_cast<std::size_t>(n) * ch;
            frames -= static_cast<std::size_t>(n);
        }
        return true;
    }

    bool finish(std::string& error) override {
        vorbis_analysis_wrote(&vd_, 0);
        bool ok = drain(error);
        ok = (std::fclose(file_) == 0) && ok;
        file_ = nullptr;
        if (!ok && error.empty()) error = file::writeErrorText(errno);
        release();
        return ok;
    }

    void abandon() override {
        if (file_) std::fclose(file_);
        file_ = nullptr;
        release();
    }

private:
    bool drain(std::string& error) {
        while (vorbis_analysis_blockout(&vd_, &vb_) == 1) {
            vorbis_analysis(&vb_, nullptr);
            vorbis_bitrate_addblock(&vb_);
            ogg_packet packet;
            while (vorbis_bitrate_flushpacket(&vd_, &packet)) {
                ogg_stream_packetin(&os_, &packet);
                // Pages end after the first audio packet and then about every second, so that
                // decoders can work out where the audio starts and how much of the end to drop
                // (a file whose audio sits on a single page leaves them guessing).
                const bool flush = pageGranule_ < 0 || packet.e_o_s ||
                                   packet.granulepos - pageGranule_ >= vi_.rate;
                ogg_page page;
                while ((flush ? ogg_stream_flush(&os_, &page) : ogg_stream_pageout(&os_, &page)) != 0) {
                    if (!putPage(page, error)) return false;
                }
                if (flush) pageGranule_ = packet.granulepos;
            }
        }
        return true;
    }

    bool putPage(const ogg_page& page, std::string& error) {
        if (std::fwrite(page.header, 1, static_cast<std::size_t>(page.header_len), file_) !=
                static_cast<std::size_t>(page.header_len) ||
            std::fwrite(page.body, 1, static_cast<std::size_t>(page.body_len), file_) !=
                static_cast<std::size_t>(page.body_len)) {
            error = file::writeErrorText(errno);
            return false;
        }
        return true;
    }

    void release() {
        if (streamInit_) {
            ogg_stream_clear(&os_);
            vorbis_block_clear(&vb_);
            vorbis_dsp_clear(&vd_);
            vorbis_comment_clear(&vc_);
            streamInit_ = false;
        }
        if (infoInit_) vorbis_info_clear(&vi_);
        infoInit_ = false;
    }

    OggParams params_;
    std::function<std::string(const std::string&)> commentHeader_;
    vorbis_info vi_{};
    vorbis_comment vc_{};
    vorbis_dsp_state vd_{};
    vorbis_block vb_{};
    ogg_stream_state os_{};
    ogg_int64_t pageGranule_ = -1;  // granule position that ended the last flushed page
    bool infoInit_ = false;
    bool streamInit_ = false;
    std::FILE* file_ = nullptr;
};

}  // namespace

bool checkOgg(const OggParams& params, std::string& error) {
    vorbis_info vi;
    vorbis_info_init(&vi);
    const bool ok = setUpInfo(&vi, params);
    vorbis_info_clear(&vi);
    if (!ok) error = "the Ogg Vorbis encoder refuses this format";
    return ok;
}

std::unique_ptr<EncoderBackend> makeOggBackend(const OggParams& params,
                                               std::function<std::string(const std::string&)> commentHeader) {
    return std::make_unique<OggBackend>(params, std::move(commentHeader));
}

}  // namespace pl::audio::detail
