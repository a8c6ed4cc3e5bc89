/*
 * Delivers a file as interleaved 16-bit blocks. OpenRead gets a decoder from openPcmSource, and
 * ReadArray copies straight from it until SetInputFormat asks for a rate or channel count other
 * than the source's. From then on fill pulls source blocks through a PcmConverter into pending_,
 * and ReadArray cuts its blocks from there. position_ counts at the output rate, so Seek and
 * SetInputFormat translate it to the source's rate and back.
 */
#include "platform/audio/audio_file_reader.h"

#include <cstdint>

#include "platform/audio/pcm_converter.h"
#include "platform/audio/pcm_source.h"

#include <algorithm>
#include <exception>

namespace pl::audio {

namespace {
// Requests larger than this are served in several reads; it only bounds a single allocation.
constexpr int64_t kMaxBlock = 1 << 22;
}

// Defined here rather than in the header, where PcmSource and PcmConverter are only declared and
// the unique_ptr members could not destroy them.
AudioFileReader::AudioFileReader() = default;
AudioFileReader::~AudioFileReader() = default;

bool AudioFileReader::OpenRead(const std::string& path, int, int) {
    Close();
    OpenOptions options;
    options.allowWma = wmaSupport_;
    auto opened = openPcmSource(path, options);
    if (!opened) {
        // The source's own detail is preferred; the path is named only when that detail is empty.
        const std::string& why = opened.result().detail;
        error_ = why.empty() ? "cannot read " + path : why;
        return false;
    }
    source_ = *std::move(opened);
    error_.clear();
    outRate_ = source_->sampleRate();
    outChannels_ = source_->channels();
    return true;
}

std::string AudioFileReader::ErrorText() const {
    // A message stored by the reader wins; a decoding failure is otherwise asked of the source at
    // call time.
    if (error_.empty() && source_ && source_->failed()) return source_->LastError();
    return error_;
}

int AudioFileReader::Status() const {
    if (!source_) return -1;
    if (failed_ || source_->failed()) return -2;
    return 0;
}

namespace {
// A hostile header may announce a length whose conversion no longer fits; it saturates.
int64_t saturated(long double v) {
    // Written as a negation so that NaN also ends as 0; casting NaN or an out-of-range value to an
    // integer is undefined.
    if (!(v > 0)) return 0;
    if (v >= static_cast<long double>(INT64_MAX)) return INT64_MAX;
    return static_cast<int64_t>(v);
}
}  // namespace

int64_t AudioFileReader::Length() const {
    if (!source_) return 0;
    const int64_t len = source_->length();
    if (outRate_ == source_->sampleRate()) return len;
    // Rounds to the nearest sample: 1000 samples at 44100 Hz delivered at 48000 Hz give 1088.43,
    // reported as 1088.
    return saturated((static_cast<long double>(len) * outRate_) / source_->sampleRate() + 0.5L);
}

int64_t AudioFileReader::DurationMs() const {
    if (!source_) return 0;
    // Uses the source's length and rate, so SetInputFormat does not change the duration.
    return saturated(static_cast<long double>(source_->length()) * 1000 / source_->sampleRate());
}

int AudioFileReader::PCMSampleRate() const { return source_ ? outRate_ : 0; }
int AudioFileReader::ChannelCount() const { return source_ ? outChannels_ : 0; }
int AudioFileReader::SamplesPerSec() const { return source_ ? source_->sampleRate() : 0; }
std::string AudioFileReader::FormatString() const { return source_ ? source_->description() : std::string(); }

bool AudioFileReader::SetInputFormat(int sampleRate, int channels) {
    if (!source_ || sampleRate < 1 || sampleRate > 384000 || channels < 1 || channels > 8) return false;
    // Samples already converted in the old format are dropped; delivery goes on from the same
    // point in time in the new one.
    const int srcRate = source_->sampleRate();
    const int oldRate = outRate_;
    const auto srcPos = static_cast<int64_t>(static_cast<long double>(position_) * srcRate / oldRate + 0.5L);
    // Built before any format member changes: if the constructor throws, the old format stays in
    // force and only error_ is set.
    std::unique_ptr<PcmConverter> converter;
    if (sampleRate != srcRate || channels != source_->channels()) {
        try {
            converter = std::make_unique<PcmConverter>(srcRate, source_->channels(), sampleRate, channels);
        } catch (const std::exception& e) {
            error_ = e.what();
            return false;
        }
    }
    converter_ = std::move(converter);
    outRate_ = sampleRate;
    outChannels_ = channels;
    pending_.clear();
    pendingPos_ = 0;
    sourceDone_ = false;
    // The converter reads ahead of what was handed out, so the source usually stands past srcPos
    // and has to go back.
    const int64_t reached = source_->position() == srcPos ? srcPos : source_->seek(srcPos);
    position_ = static_cast<int64_t>(static_cast<long double>(reached) * outRate_ / srcRate + 0.5L);
    return true;
}

void AudioFileReader::fill(int64_t frames) {
    // Reads enough source samples to hand out `frames` converted ones (or to reach the end).
    const std::size_t want = static_cast<std::size_t>(frames) * outChannels_;
    std::vector<int16_t> raw;
    while (!sourceDone_ && pending_.size() - pendingPos_ < want) {
        // Asks for the source equivalent plus a margin: 1000 samples at 22050 Hz from a 44100 Hz
        // source make 2064.
        const int64_t srcFrames = std::clamp<int64_t>(
            static_cast<int64_t>(static_cast<long double>(frames) * source_->sampleRate() / outRate_) + 64, 256,
            kMaxBlock);
        raw.resize(static_cast<std::size_t>(srcFrames) * source_->channels());
        const std::size_t got = source_->read(raw.data(), static_cast<std::size_t>(srcFrames));
        // Values already handed out are removed before new ones are appended, which keeps pending_
        // from growing over the whole file.
        if (pendingPos_ > 0) {
            pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(pendingPos_));
            pendingPos_ = 0;
        }
        if (got == 0) {
            // Set so that later calls neither read again nor finish the converter twice; Seek,
            // SetInputFormat and Close clear it.
            sourceDone_ = true;
            converter_->finish(pending_);
            break;
        }
        converter_->convert(raw.data(), got, pending_);
    }
}

std::vector<int16_t> AudioFileReader::ReadArray(int64_t count) {
    std::vector<int16_t> out;
    if (!source_ || count <= 0) return out;
    // A larger request returns a shorter block, so a short block alone does not mean the end of
    // the file.
    count = std::min(count, kMaxBlock);
    if (!converter_) {
        out.resize(static_cast<std::size_t>(count) * outChannels_);
        const std::size_t got = source_->read(out.data(), static_cast<std::size_t>(count));
        out.resize(got * outChannels_);
        position_ += static_cast<int64_t>(got);
        return out;
    }
    if (failed_) return out;
    try {
        fill(count);
    } catch (const std::exception& e) {
        // Nothing half-converted is handed out; the reader reports the failure in Status().
        failed_ = true;
        error_ = e.what();
        return out;
    }
    const std::size_t avail = (pending_.size() - pendingPos_) / outChannels_;
    const std::size_t n = std::min<std::size_t>(avail, static_cast<std::size_t>(count));
    out.assign(pending_.begin() + static_cast<std::ptrdiff_t>(pendingPos_),
               pending_.begin() + static_cast<std::ptrdiff_t>(pendingPos_ + n * outChannels_));
    pendingPos_ += n * outChannels_;
    position_ += static_cast<int64_t>(n);
    return out;
}

int64_t AudioFileReader::Seek(int64_t position, int) {
    if (!source_) return -1;
    position = std::max<int64_t>(position, 0);
    pending_.clear();
    pendingPos_ = 0;
    sourceDone_ = false;
    if (!converter_) {
        position_ = source_->seek(position);
        return position_;
    }
    // Drops what the converter holds from the old place, which would otherwise run into the
    // samples at the new one.
    converter_->reset();
    const auto srcTarget = static_cast<int64_t>(static_cast<long double>(position) * source_->sampleRate() / outRate_);
    const int64_t reached = source_->seek(srcTarget);
    // Recomputed from where the source landed: position 1000 at 48000 Hz over a 44100 Hz source
    // seeks to 918 and returns 999.
    position_ = static_cast<int64_t>(static_cast<long double>(reached) * outRate_ / source_->sampleRate() + 0.5L);
    return position_;
}

AudioLoss AudioFileReader::Loss() const { return source_ ? source_->loss() : AudioLoss{}; }

// Leaves error_ alone, so the reason for a failure can still be read after closing.
void AudioFileReader::Close() {
    failed_ = false;
    converter_.reset();
    source_.reset();
    pending_.clear();
    pendingPos_ = 0;
    sourceDone_ = false;
    position_ = 0;
}

}  // namespace pl::audio
