/*
 * Lets the conversion road write through an audio::AudioFileWriter while seeing only the PcmWriter
 * interface. One adapter forwards every call to a writer that someone else keeps; a second one
 * holds its own writer and sends its calls through the first, so the translation of names and the
 * open mode exist in a single place. wrapWriter hands out the borrowing form and makeDefaultWriter
 * the owning one.
 */
#include "engine/road/defaults.h"

#include "platform/audio/audio_file_writer.h"

namespace pl::road {

namespace {

// Holds a reference only: the caller's writer must outlive the adapter, and destroying the adapter
// neither closes nor aborts an open output by itself.
class WriterAdapter final : public PcmWriter {
public:
    explicit WriterAdapter(audio::AudioFileWriter& w) : w_(w) {}
    bool setFormatPcm(int sampleRate, int channels, int bits) override {
        return w_.SetFormatPCM(sampleRate, channels, bits);
    }
    // The interface has no open mode, so kOpenInPlace is fixed here and thereby applies to
    // OwnedWriter as well.
    bool open(const std::string& path) override { return w_.OpenWrite(path, audio::AudioFileWriter::kOpenInPlace); }
    bool setInputFormat(int sampleRate, int channels) override { return w_.SetInputFormat(sampleRate, channels); }
    bool write(std::span<const int16_t> values) override { return w_.WriteArray(values); }
    bool close() override { return w_.Close(); }
    void reserveTagRoom(std::size_t bytes) override { w_.ReserveTagRoom(bytes); }
    void setVorbisComment(std::function<std::string(const std::string&)> header) override {
        w_.SetVorbisComment(std::move(header));
    }
    void abort() override { w_.Abort(); }
    std::string lastError() const override { return w_.LastError(); }
    std::optional<wav::PcmFormat> pcmFormat() const override { return w_.PcmFormat(); }

private:
    audio::AudioFileWriter& w_;
};

class OwnedWriter final : public PcmWriter {
public:
    OwnedWriter() : a_(w_) {}
    bool setFormatPcm(int sampleRate, int channels, int bits) override {
        return a_.setFormatPcm(sampleRate, channels, bits);
    }
    bool open(const std::string& path) override { return a_.open(path); }
    bool setInputFormat(int sampleRate, int channels) override { return a_.setInputFormat(sampleRate, channels); }
    bool write(std::span<const int16_t> values) override { return a_.write(values); }
    bool close() override { return a_.close(); }
    void reserveTagRoom(std::size_t bytes) override { a_.reserveTagRoom(bytes); }
    void setVorbisComment(std::function<std::string(const std::string&)> header) override {
        a_.setVorbisComment(std::move(header));
    }
    void abort() override { a_.abort(); }
    std::string lastError() const override { return a_.lastError(); }
    std::optional<wav::PcmFormat> pcmFormat() const override { return a_.pcmFormat(); }

private:
    // The order matters: members are built in declaration order and destroyed in reverse, so w_
    // exists before a_ binds to it and outlasts it. A copied or moved object would have an a_ that
    // still refers to the old w_, which is why it is handed out on the heap.
    audio::AudioFileWriter w_;
    WriterAdapter a_;
};

}  // namespace

std::unique_ptr<PcmWriter> wrapWriter(audio::AudioFileWriter& writer) {
    return std::make_unique<WriterAdapter>(writer);
}

std::unique_ptr<PcmWriter> makeDefaultWriter() { return std::make_unique<OwnedWriter>(); }

}  // namespace pl::road
