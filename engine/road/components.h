#pragma once

#include "platform/audio/audio_loss.h"
#include "platform/cancel/cancel_flag.h"
#include "platform/wav/wav_header.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

// What the conversion road needs of the window's audio objects and of the codec components.
// The window hands its own objects in; tests hand in fakes. No component type leaks past these
// interfaces, so the road never depends on how a component is hosted.
namespace pl::road {

// The window's reader (the outside audio component opened for reading).
class PcmReader {
public:
    virtual ~PcmReader() = default;
    [[nodiscard]] virtual bool open(const std::string& path) = 0;
    virtual int sampleRate() const = 0;
    virtual int channels() const = 0;
    virtual int64_t length() const = 0;          // samples per channel
    virtual int64_t durationMs() const = 0;
    // The next block of at most `count` samples per channel, interleaved; empty at the end.
    virtual std::vector<int16_t> read(int64_t count) = 0;
    // True when the last read stopped on an error rather than at the end of the file.
    virtual bool failed() const = 0;
    // What the decoder dropped, concealed or skipped of the open file so far.
    virtual pl::audio::AudioLoss loss() const { return {}; }
    virtual void close() = 0;
};

// The window's writer; its output format is chosen by the window before the road runs.
class PcmWriter {
public:
    virtual ~PcmWriter() = default;
    [[nodiscard]] virtual bool setFormatPcm(int sampleRate, int channels, int bits) = 0;
    // Starts a file written where path stands: the road hands it only files of its own that
    // nobody else sees (an output's hidden partial file, a temporary file).
    [[nodiscard]] virtual bool open(const std::string& path) = 0;
    [[nodiscard]] virtual bool setInputFormat(int sampleRate, int channels) = 0;
    [[nodiscard]] virtual bool write(std::span<const int16_t> values) = 0;
    // Completes the file; false when it could not be finished.
    [[nodiscard]] virtual bool close() = 0;
    // For the next MP3 file: room of that many bytes for its ID3v2 tag before the audio.
    virtual void reserveTagRoom(std::size_t /*bytes*/) {}
    // For the next Ogg Vorbis file: turns the encoder's comment header into the one written.
    virtual void setVorbisComment(std::function<std::string(const std::string&)> /*header*/) {}
    // Drops the file being written (what stands at its path is the road's to remove).
    virtual void abort() = 0;
    // Why the last call that answered false failed.
    virtual std::string lastError() const { return {}; }
    // The output format when it is PCM WAV; nothing for any other format, or when the writer
    // does not tell.
    virtual std::optional<wav::PcmFormat> pcmFormat() const { return std::nullopt; }
};

// The genre number that stands for no genre.
inline constexpr int kNoGenre = 255;

// The values of one ID3 tag as the outside tag component reads and writes them.
struct Id3Values {
    std::string title, artist, album, comment, genreString, encodedBy;
    int genre = kNoGenre;  // 0..147
    int year = 0;
    int track = 0;  // written: negative for none
};

// The outside tag component: ID3v1 (version 1) and ID3v2 (version 2) tags.
class TagComponent {
public:
    virtual ~TagComponent() = default;
    // False when the file holds no tag of that version or cannot be read (values left empty).
    virtual bool readTag(const std::string& path, int version, Id3Values& values) = 0;
    // Writes into an output of the road's own before it goes under its name: `path` is its hidden
    // partial file, `namedAs` the output's name, whose ending tells the kind. In place, no copy.
    // False, with the reason in *why, when the tag could not be written.
    [[nodiscard]] virtual bool writeOwnTag(const std::string& path, const std::string& namedAs, int version,
                                           const Id3Values& values, std::string* why) = 0;
    // The bytes the ID3v2 tag of these values takes at the head of an MP3 output named namedAs
    // (writeOwnTag fills that much room in place); 0 when the component does not tell.
    virtual std::size_t id3v2Room(const std::string& /*namedAs*/, const Id3Values& /*values*/) const { return 0; }
    // The Vorbis comment header of these values for an Ogg Vorbis output whose encoder made
    // `encoderHeader`, as writeOwnTag writes it; empty when the component does not tell.
    virtual std::string vorbisCommentHeader(const std::string& /*namedAs*/, const Id3Values& /*values*/,
                                            const std::string& /*encoderHeader*/) const {
        return {};
    }
};

// The components that fire progress events and can be cancelled, in the road's terms.
enum class Component {
    AacEncoder,     // the AAC encoder control
    AacDecoder,     // the outside AAC decoder control
    Mp4AacDecoder,  // the outside MP4 AAC decoder control
    Ac3Decoder,     // the outside AC3 decoder control
    FlacDecoder,    // the FLAC decoder control
    MpcEncoder,     // the Musepack encoder control
    MpcDecoder,     // the Musepack decoder control
    AlacDecoder,    // the M4A/ALAC decoder control
    FlacEncoder,    // the outside FLAC encoder control
    Monkey,         // the Monkey's Audio library
};

// Receives the components' progress events, synchronously, from inside the running call. The
// two numbers are the event's arguments in the order the component fires them (a percentage
// comes as (percent, 0); the Monkey's Audio library gives (percent x 1000, 0)).
class ComponentEvents {
public:
    virtual ~ComponentEvents() = default;
    virtual void componentProgress(Component component, int32_t first, int32_t second) = 0;
};

struct AacEncoderSettings {
    int32_t sampleRate = 44100;
    int16_t channels = 2;
    bool midSide = true;
    bool useLfe = false;
    int16_t outputFormat = 0;
    int16_t mpegVersion = 0;     // non-zero: MPEG-2
    int16_t objectType = 1;      // 0: Main
    int32_t bandwidth = 0;
    int32_t bitrate = 0;         // kbit/s for all channels, 0 in quality mode
    bool useTns = false;
    int32_t quantQuality = 0;    // 0 in bitrate mode
};

using Id3v1Block = std::array<uint8_t, 128>;

// How each kind of component tells success. The implementations of Components translate their
// component's own answer through this, once, so the road sees a single convention.
enum class AnswerConvention {
    Control,            // the codec controls: 1 success
    Monkey,             // the Monkey's Audio calls: 0 success
    OutsideDecoder,     // the outside AAC and AC3 decoders: -1 failure, any other answer success
};
[[nodiscard]] bool succeeded(AnswerConvention convention, int32_t answer);

// Why a component's job failed, in the component's own words.
struct ComponentFailure {
    std::string reason;       // empty when the component gave none
    bool outOfSpace = false;  // a file could not be written because its disk or folder is full
};

// The codec components as the road calls them. Every call that does a job answers true when the
// job succeeded (the road still checks what was written); a component that cannot be created
// answers false, and LastError() says why. A job that fails leaves the component's own reason
// in LastFailure().
class Components {
public:
    virtual ~Components() = default;
    void setEvents(ComponentEvents* events) { events_ = events; }

    // M4A/ALAC decoder: alacIsAlac is true for ALAC only (not for AAC in M4A, nor for other files).
    virtual bool alacIsAlac(const std::string& path) = 0;
    [[nodiscard]] virtual bool alacDecodeFile(const std::string& in, const std::string& out) = 0;
    virtual int32_t alacDuration(const std::string& path) = 0;  // whole seconds, 0 unknown

    // Outside AAC decoders.
    virtual bool aacIsMp4(const std::string& path) = 0;
    [[nodiscard]] virtual bool aacDecode(const std::string& in, const std::string& out) = 0;
    [[nodiscard]] virtual bool mp4AacDecode(const std::string& in, const std::string& out) = 0;
    virtual float aacDuration(const std::string& path) = 0;
    virtual float mp4AacDuration(const std::string& path) = 0;

    // FLAC decoder: initialisation answers true when the file is open; decode writes the file it
    // opened and returns whether it ran to the end. (Its tag getters give texts padded or cut
    // to 30 characters; the road reads FLAC tags through the tag layer instead.)
    [[nodiscard]] virtual bool flacInitialisation(const std::string& path) = 0;
    [[nodiscard]] virtual bool flacDecode(const std::string& out) = 0;
    virtual int32_t flacDuration(const std::string& path) = 0;

    // Outside AC3 decoder.
    [[nodiscard]] virtual bool ac3Decode(const std::string& in, const std::string& out) = 0;
    // Seconds from the stream's header, 0 unknown; only the window's file details ask it.
    virtual float ac3Duration(const std::string& /*path*/) { return 0; }

    // Musepack decoder and encoder.
    [[nodiscard]] virtual bool mpcDecodeFile(const std::string& in, const std::string& out) = 0;
    virtual int32_t mpcDuration(const std::string& path) = 0;
    [[nodiscard]] virtual bool mpcEncodeFile(const std::string& in, const std::string& out, int32_t quality) = 0;

    // AAC encoder control: encodes a 16-bit PCM file into an ADTS stream.
    [[nodiscard]] virtual bool aacEncode(const std::string& source, const std::string& dest,
                                         const AacEncoderSettings& settings) = 0;

    // Outside FLAC encoder: level 0..8.
    [[nodiscard]] virtual bool flacEncode(const std::string& in, const std::string& out, int16_t level) = 0;

    // Monkey's Audio library; a set kill flag stops the job (it then fails).
    [[nodiscard]] virtual bool apeCompress(const std::string& in, const std::string& out, int32_t level,
                                           const pl::CancelFlag* killFlag) = 0;
    [[nodiscard]] virtual bool apeDecompress(const std::string& in, const std::string& out,
                                             const pl::CancelFlag* killFlag) = 0;
    virtual int32_t apeDuration(const std::string& path) = 0;
    // False when the file has no ID3v1 block (the buffer is then left as it was).
    virtual bool id3v1(const std::string& path, Id3v1Block& block) = 0;
    // The simple tag into an output of the road's own, as writeOwnTag.
    [[nodiscard]] virtual bool tagOwnFileSimple(const std::string& path, const std::string& namedAs,
                                                const std::string& artist, const std::string& album,
                                                const std::string& title, const std::string& comment,
                                                const std::string& genre, const std::string& year,
                                                const std::string& track, std::string* why) = 0;

    // The component's cancel call (the Monkey's Audio library stops through its kill flag).
    virtual void cancel(Component component) = 0;

    // Why the last component could not be reached (a control that is not registered or does
    // not load); empty when every component asked for so far was there.
    virtual std::string LastError() const { return {}; }
    virtual void clearError() {}

    // Why the last job call (decode, encode, compress) failed, as the component said; set anew
    // by every job call, empty after one that succeeded or gave no reason.
    const ComponentFailure& LastFailure() const { return failure_; }
    // What the last decode lost of its input although it succeeded; set anew by every job call.
    const pl::audio::AudioLoss& LastLoss() const { return loss_; }

protected:
    void progress(Component component, int32_t first, int32_t second) {
        if (events_) events_->componentProgress(component, first, second);
    }
    void setFailure(ComponentFailure failure) { failure_ = std::move(failure); }
    void setLoss(pl::audio::AudioLoss loss) { loss_ = loss; }

private:
    ComponentEvents* events_ = nullptr;
    ComponentFailure failure_;
    pl::audio::AudioLoss loss_;
};

}  // namespace pl::road
