/*
 * Supplies the parts a conversion falls back on when its settings name none: a PCM reader over the
 * platform's audio file reader, and components whose APE calls go to the Monkey's Audio functions.
 * The readers just forward; one borrows its file reader, the other owns it. Progress from the APE
 * functions is passed on as Component::Monkey events.
 */
#include "converter/road/defaults.h"

#include "platform/audio/audio_file_reader.h"
#include "platform/monkey/monkey_audio.h"

namespace pl::road {

namespace {

class ReaderAdapter final : public PcmReader {
public:
    explicit ReaderAdapter(audio::AudioFileReader& r) : r_(r) {}
    bool open(const std::string& path) override { return r_.OpenRead(path, 0, 1); }
    int sampleRate() const override { return r_.PCMSampleRate(); }
    int channels() const override { return r_.ChannelCount(); }
    int64_t length() const override { return r_.Length(); }
    int64_t durationMs() const override { return r_.DurationMs(); }
    std::vector<int16_t> read(int64_t count) override { return r_.ReadArray(count); }
    // A negative status is a failure. An empty block from read does not tell an error from the end
    // of the file, so callers ask here afterwards.
    bool failed() const override { return r_.Status() < 0; }
    void close() override { r_.Close(); }

private:
    audio::AudioFileReader& r_;
};

class OwnedReader final : public PcmReader {
public:
    OwnedReader() : a_(r_) {}
    bool open(const std::string& path) override { return a_.open(path); }
    int sampleRate() const override { return a_.sampleRate(); }
    int channels() const override { return a_.channels(); }
    int64_t length() const override { return a_.length(); }
    int64_t durationMs() const override { return a_.durationMs(); }
    std::vector<int16_t> read(int64_t count) override { return a_.read(count); }
    bool failed() const override { return a_.failed(); }
    void close() override { a_.close(); }

private:
    audio::AudioFileReader r_;
    // Declared after r_, which it refers to: members are destroyed in reverse order, so the reader
    // outlives its adapter.
    ReaderAdapter a_;
};

}  // namespace

int32_t MonkeyComponents::apeCompress(const std::string& in, const std::string& out, int32_t level,
                                      const int32_t* killFlag) {
    int32_t percentage = 0;
    return monkey::CompressFile(in, out, level, &percentage,
                                [this](int32_t v) {
                                    // The value goes on unscaled in the first slot; the receiver
                                    // turns it into a percentage.
                                    progress(Component::Monkey, v, 0);
                                    return 0;
                                },
                                killFlag);
}

int32_t MonkeyComponents::apeDecompress(const std::string& in, const std::string& out, const int32_t* killFlag) {
    int32_t percentage = 0;
    return monkey::DecompressFile(in, out, &percentage,
                                  [this](int32_t v) {
                                      progress(Component::Monkey, v, 0);
                                      return 0;
                                  },
                                  killFlag);
}

int32_t MonkeyComponents::apeDuration(const std::string& path) { return monkey::GetDurationTrack(path); }

// The caller keeps ownership of the reader, which must outlive the returned adapter.
std::unique_ptr<PcmReader> wrapReader(audio::AudioFileReader& reader) {
    return std::make_unique<ReaderAdapter>(reader);
}

std::unique_ptr<PcmReader> makeDefaultReader() { return std::make_unique<OwnedReader>(); }

// Null is an accepted answer: the road then skips the steps that need a tag component.
std::unique_ptr<TagComponent> makeDefaultTags() { return nullptr; }

std::unique_ptr<Components> makeDefaultComponents() { return std::make_unique<MonkeyComponents>(); }

}  // namespace pl::road
