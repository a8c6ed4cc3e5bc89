/*
 * Encodes interleaved 16-bit samples into an MP3 file through LAME. setUp() turns the settings
 * into an initialised handle, and both checkMp3() and Mp3Backend::open() go through it, so a check
 * and a real encode refuse the same settings. The backend expects open(), then write() as often as
 * needed, then finish(); abandon() releases whatever is still held. The file holds optional room
 * for a tag, then the info frame if enabled, then the audio. finish() goes back to fill in that
 * frame, so the output must be seekable.
 */
#include <lame/lame.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <vector>

#include "platform/audio/encoder_backend.h"
#include "platform/file/write_failure.h"

namespace pl::audio::detail {
namespace {

// Methods 0 to 4 select a variable or average bitrate mode in setUp(); a value outside that range
// means constant bitrate.
bool isCbr(const LameSettings& s) { return s.VbrCodingMethod < 0 || s.VbrCodingMethod > 4; }

bool isMpeg1(int rate) { return rate == 32000 || rate == 44100 || rate == 48000; }

// LAME quietly moves to the nearest rate or bitrate it can write; a format whose description would
// then be untrue is refused instead.
bool validCbr(const LameSettings& s) {
    static const int kMpeg1[] = {32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};
    static const int kMpeg2[] = {8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160};
    bool rateOk = false;
    for (int r : kMp3Rates) rateOk = rateOk || r == s.SamplingFrequency;
    if (!rateOk) return false;
    if (!isCbr(s)) return true;
    // Both tables must keep the same number of entries: the conditional yields an array that the
    // loop can walk only while their types match. At 44100 Hz a bitrate of 144 is refused, as it
    // stands only in the second table.
    for (int b : isMpeg1(s.SamplingFrequency) ? kMpeg1 : kMpeg2)
        if (b == s.Mp3Bitrate) return true;
    return false;
}

// Maps the settings onto a fresh LAME handle and initialises it; nullptr when LAME refuses.
lame_global_flags* setUp(const LameSettings& s, std::string& error) {
    lame_global_flags* gf = lame_init();
    if (!gf) {
        error = "cannot start the MP3 encoder";
        return nullptr;
    }
    const int channels = mp3OutputChannels(s);
    lame_set_num_channels(gf, channels);
    lame_set_in_samplerate(gf, s.SamplingFrequency);
    // Setting the output rate equal to the input rate keeps LAME from choosing a lower one by
    // itself and resampling.
    lame_set_out_samplerate(gf, s.SamplingFrequency);
    // One channel settles the mode, so ChannelMode counts for two-channel output only.
    if (channels == 1) {
        lame_set_mode(gf, MONO);
    } else {
        switch (s.ChannelMode) {
        case 1: lame_set_mode(gf, STEREO); break;
        case 3: lame_set_mode(gf, JOINT_STEREO); lame_set_force_ms(gf, 1); break;
        // LAME writes no dual-channel streams; plain stereo keeps the channels apart likewise.
        case 4: lame_set_mode(gf, STEREO); break;
        default: lame_set_mode(gf, JOINT_STEREO); break;
        }
    }
    if (s.EncoderQuality >= 0 && s.EncoderQuality <= 9) lame_set_quality(gf, s.EncoderQuality);

    if (isCbr(s)) {
        lame_set_VBR(gf, vbr_off);
        lame_set_brate(gf, s.Mp3Bitrate);
        // The info frame carries the encoder delay and padding, so decoders get the exact length.
        lame_set_bWriteVbrTag(gf, 1);
    } else {
        switch (s.VbrCodingMethod) {
        case 1: lame_set_VBR(gf, vbr_rh); break;
        case 4: lame_set_VBR(gf, vbr_abr); break;
        case 0: lame_set_VBR(gf, vbr_default); break;
        default: lame_set_VBR(gf, vbr_mtrh); break;
        }
        // Average bitrate mode is steered by its mean bitrate, so VbrQuality is left unused there.
        // In the other modes a quality outside 0 to 9 keeps LAME's default.
        if (s.VbrCodingMethod == 4) {
            lame_set_VBR_mean_bitrate_kbps(gf, s.AbrBitrate);
        } else if (s.VbrQuality >= 0 && s.VbrQuality <= 9) {
            lame_set_VBR_q(gf, s.VbrQuality);
        }
        // Outside constant bitrate, Mp3Bitrate serves as the lower bound; zero or less sets no
        // bound. This is why validCbr() doesn't look it up in its tables in these modes.
        if (s.Mp3Bitrate > 0) lame_set_VBR_min_bitrate_kbps(gf, s.Mp3Bitrate);
        if (s.VbrMaxBitrate > 0) lame_set_VBR_max_bitrate_kbps(gf, s.VbrMaxBitrate);
        lame_set_VBR_hard_min(gf, s.StrictMinBitrate ? 1 : 0);
        lame_set_bWriteVbrTag(gf, s.WriteVbrHeader ? 1 : 0);
    }

    switch (s.ATHControl) {
    case 1: lame_set_ATHonly(gf, 1); break;
    case 2: lame_set_noATH(gf, 1); break;
    case 3: lame_set_ATHshort(gf, 1); break;
    default: break;
    }
    // Setting 2 is passed on as 3 because the value 2 is reserved in the MPEG header; values other
    // than 1 and 2 mean no emphasis.
    lame_set_emphasis(gf, s.Emphasis == 1 ? 1 : s.Emphasis == 2 ? 3 : 0);
    lame_set_error_protection(gf, s.ErrorProtection ? 1 : 0);
    lame_set_strict_ISO(gf, s.StrictISOCompliance ? 1 : 0);
    lame_set_allow_diff_short(gf, s.BlockTypesDiffer ? 1 : 0);
    lame_set_no_short_blocks(gf, s.ShortBlocks ? 0 : 1);
    lame_set_disable_reservoir(gf, s.BitReservoir ? 0 : 1);
    if (s.HighpassFrequency > 0) {
        lame_set_highpassfreq(gf, s.HighpassFrequency);
        if (s.HighpassWidth > 0) lame_set_highpasswidth(gf, s.HighpassWidth);
    }
    if (s.LowpassFrequency > 0) {
        lame_set_lowpassfreq(gf, s.LowpassFrequency);
        if (s.LowpassWidth > 0) lame_set_lowpasswidth(gf, s.LowpassWidth);
    }
    // Tags are written afterwards by the tag layer.
    lame_set_write_id3tag_automatic(gf, 0);

    // lame_init_params() must come after all the setters, since it works out the encoder's state
    // from them. It may accept a bitrate that it then adjusts, hence the second test. Either
    // refusal closes the handle here, so callers own one only when the result is not null.
    if (lame_init_params(gf) < 0 || !validCbr(s)) {
        lame_close(gf);
        error = "the MP3 encoder refuses these settings";
        return nullptr;
    }
    return gf;
}

class Mp3Backend final : public EncoderBackend {
public:
    Mp3Backend(const LameSettings& s, std::size_t tagRoom) : settings_(s), tagRoom_(tagRoom) {}
    ~Mp3Backend() override { abandon(); }

    bool open(int fd, const std::string& path, std::string& error) override {
        FdOwner owned(fd);
        // The handle goes straight into the member, so if a later step of open() fails, abandon()
        // still closes it from the destructor.
        gf_ = setUp(settings_, error);
        if (!gf_) return false;
        channels_ = lame_get_num_channels(gf_);
        file_ = owned.stream();
        if (!file_) {
            error = "cannot create " + path;
            return false;
        }
        // An ID3v2 header alone takes 10 bytes, so smaller room is treated as none and the audio
        // starts at offset 0.
        return tagRoom_ < 10 || putTagRoom(error);
    }

    bool write(const int16_t* s, std::size_t frames, std::string& error) override {
        while (frames > 0) {
            // LAME takes int sample counts; feed at most one second at a time.
            const int n = static_cast<int>(frames > 65536 ? 65536 : frames);
            // This is LAME's worst case of 1.25 bytes per sample plus 7200: a full piece of 65536
            // samples gets 81920 + 7200 = 89120 bytes.
            out_.resize(static_cast<std::size_t>(n) * 5 / 4 + 7200);
            int bytes;
            if (channels_ == 2) {
                bytes = lame_encode_buffer_interleaved(gf_, const_cast<short*>(s), n, out_.data(),
                                                       static_cast<int>(out_.size()));
            } else {
                // The call wants a left and a right buffer; with one channel the same samples
                // serve as both.
                bytes = lame_encode_buffer(gf_, s, s, n, out_.data(), static_cast<int>(out_.size()));
            }
            if (bytes < 0) {
                error = "the MP3 encoder failed";
                return false;
            }
            if (!put(out_.data(), static_cast<std::size_t>(bytes), error)) return false;
            s += static_cast<std::size_t>(n) * channels_;
            frames -= static_cast<std::size_t>(n);
        }
        return true;
    }

    bool finish(std::string& error) override {
        // Flushing can release up to 7200 bytes of frames that LAME still holds; the buffer has
        // twice that.
        out_.resize(7200 * 2);
        const int bytes = lame_encode_flush(gf_, out_.data(), static_cast<int>(out_.size()));
        bool ok = bytes >= 0;
        if (!ok) error = "the MP3 encoder failed at the end";
        // The test of ok comes first so that a negative result is never cast to a huge size.
        ok = ok && put(out_.data(), static_cast<std::size_t>(bytes), error);
        if (ok && lame_get_bWriteVbrTag(gf_)) {
            // LAME left room for the info frame as the first frame; fill it in now that the totals
            // are known.
            std::vector<unsigned char> tag(4096);
            const std::size_t n = lame_get_lametag_frame(gf_, tag.data(), tag.size());
            // When the buffer is too small, LAME returns the size it needs and writes nothing, so
            // a larger n must not be written out.
            if (n > 0 && n <= tag.size()) {
                ok = std::fseek(file_, long(audioStart_), SEEK_SET) == 0 && std::fwrite(tag.data(), 1, n, file_) == n;
                if (!ok) error = file::writeErrorText(errno);
            }
        }
        // The file is closed even after a failure, and fclose() also writes what is still
        // buffered, so its result decides about success too. Clearing both pointers afterwards
        // leaves nothing for abandon() to do in the destructor.
        ok = (std::fclose(file_) == 0) && ok;
        file_ = nullptr;
        if (!ok && error.empty()) error = file::writeErrorText(errno);
        lame_close(gf_);
        gf_ = nullptr;
        return ok;
    }

    void abandon() override {
        if (file_) std::fclose(file_);
        file_ = nullptr;
        if (gf_) lame_close(gf_);
        gf_ = nullptr;
    }

private:
    // An ID3v2.4 header declaring tagRoom_ bytes in all, then padding: a tag with no frames.
    bool putTagRoom(std::string& error) {
        // The size field of an ID3v2 header doesn't count the header's own 10 bytes.
        const std::size_t size = tagRoom_ - 10;
        if (size >= (std::size_t(1) << 28)) {
            error = "the room for the tag is too large";
            return false;
        }
        std::vector<unsigned char> room(tagRoom_, 0);
        const char* const id = "ID3";
        std::copy(id, id + 3, room.begin());
        room[3] = 4;  // version 2.4.0, no flags
        // The size is stored as four bytes of 7 bits, highest first, which is why it must stay
        // below 2^28. With tagRoom_ 2058, size is 2048 and the bytes are 0, 0, 16, 0.
        for (int i = 0; i < 4; ++i) room[std::size_t(6 + i)] = static_cast<unsigned char>((size >> (21 - 7 * i)) & 0x7f);
        if (!put(room.data(), room.size(), error)) return false;
        audioStart_ = tagRoom_;
        return true;
    }

    bool put(const unsigned char* p, std::size_t n, std::string& error) {
        if (n > 0 && std::fwrite(p, 1, n, file_) != n) {
            error = file::writeErrorText(errno);
            return false;
        }
        return true;
    }

    LameSettings settings_;
    std::size_t tagRoom_ = 0;
    std::size_t audioStart_ = 0;  // where the first frame, the info frame, begins
    lame_global_flags* gf_ = nullptr;
    std::FILE* file_ = nullptr;
    int channels_ = 2;
    std::vector<unsigned char> out_;
};

}  // namespace

// Whoever feeds write() must interleave this many channels; a count other than 1 is encoded as
// two.
int mp3OutputChannels(const LameSettings& s) { return s.ChannelCount == 1 ? 1 : 2; }

bool checkMp3(const LameSettings& settings, std::string& error) {
    lame_global_flags* gf = setUp(settings, error);
    if (!gf) return false;
    lame_close(gf);
    return true;
}

std::unique_ptr<EncoderBackend> makeMp3Backend(const LameSettings& settings, std::size_t tagRoom) {
    return std::make_unique<Mp3Backend>(settings, tagRoom);
}

}  // namespace pl::audio::detail
