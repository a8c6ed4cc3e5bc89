/*
 * Connects the FormatWriter interface of the dialogs and loaders to a real audio::AudioFileWriter,
 * passing each call and its result through unchanged.
 */
#include "engine/shell/format_writer.h"

#include "platform/audio/audio_file_writer.h"

namespace pl::dialogs {
namespace {

class WriterLink final : public FormatWriter {
public:
    explicit WriterLink(audio::AudioFileWriter& w) : w_(w) {}
    bool SetFormatPCM(int r, int c, int b) override { return w_.SetFormatPCM(r, c, b); }
    // The bitrate comes before the channel count here, while the Ogg Vorbis calls take the
    // channels first. All are ints, so a swapped pair would compile unnoticed.
    bool SetFormatMP3(int r, int k, int c) override { return w_.SetFormatMP3(r, k, c); }
    bool SetFormatMP3Ex(const audio::LameSettings& s) override { return w_.SetFormatMP3Ex(s); }
    bool SetFormatOggVorbis(int r, int c, int b, int mn, int mx, int q) override {
        return w_.SetFormatOggVorbis(r, c, b, mn, mx, q);
    }
    bool IsFormatOggVorbisAvailable(int r, int c, int b, int mn, int mx) const override {
        return w_.IsFormatOggVorbisAvailable(r, c, b, mn, mx);
    }
    bool SetFormatWMA(int p) override { return w_.SetFormatWMA(p); }
    std::string FormatString() const override { return w_.FormatString(); }
    std::string LastError() const override { return w_.LastError(); }

private:
    // The link keeps no state of its own: a format chosen through it is the writer's, and shows
    // through any other link to the same writer.
    audio::AudioFileWriter& w_;
};

}  // namespace

std::unique_ptr<FormatWriter> WrapWriter(audio::AudioFileWriter& writer) {
    return std::make_unique<WriterLink>(writer);
}

}  // namespace pl::dialogs
