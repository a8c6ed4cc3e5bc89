/*
 * Writes 16-bit blocks to a PCM WAV, MP3, Ogg Vorbis or WMA file. A SetFormat call validates and
 * stores the output format, and OpenWrite turns it into a Job that holds the target file, the
 * encoder backend and, when the rates differ, a resampler. WriteArray slices its input and pushes
 * it through the Job, which converts channels first, then the rate, then encodes. Close drains the
 * resampler, finishes the encoder and only then commits the file to its final name. An encoding or
 * file failure makes status_ negative, after which writes are refused and Close discards the job.
 */
#include "platform/audio/audio_file_writer.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/mathematics.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <utility>
#include <variant>

#include "platform/audio/encoder_backend.h"
#include "platform/audio/wma_profiles.h"
#include "platform/temp/sibling_temp.h"

namespace pl::audio {

namespace fs = std::filesystem;
using detail::EncoderBackend;

namespace {

struct PcmFormatSpec {
    int sampleRate, channels, bits;
};

const char* modeName(const LameSettings& s) {
    // The effective channel count is tested first, so ChannelMode has no say when the output is
    // mono.
    if (detail::mp3OutputChannels(s) == 1) return "Mono";
    switch (s.ChannelMode) {
    case 1: return "Stereo";
    case 3: return "Forced Joint Stereo";
    case 4: return "Dual Channels (written as Stereo)";
    default: return "Joint Stereo";
    }
}

std::string channelsName(int channels) { return channels == 1 ? "Mono" : "Stereo"; }

// Quality is kept in hundredths: 40 prints as 0.40 and 500 as 5.00.
std::string qualityText(int quality) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", quality / 100.0);
    return text;
}

}  // namespace

// The alternative held by spec selects the encoder in OpenWrite. Each accessor tries the struct
// types in turn and ends with std::get<int>, which throws for anything else, so a new alternative
// needs its own branch in all three and in OpenWrite.
struct AudioFileWriter::Format {
    std::variant<PcmFormatSpec, LameSettings, detail::OggParams, int /*WMA profile*/> spec;

    int sampleRate() const {
        if (auto* p = std::get_if<PcmFormatSpec>(&spec)) return p->sampleRate;
        if (auto* m = std::get_if<LameSettings>(&spec)) return m->SamplingFrequency;
        if (auto* o = std::get_if<detail::OggParams>(&spec)) return o->sampleRate;
        return wmaProfile(std::get<int>(spec)).sampleRate;
    }
    int channels() const {
        if (auto* p = std::get_if<PcmFormatSpec>(&spec)) return p->channels;
        if (auto* m = std::get_if<LameSettings>(&spec)) return detail::mp3OutputChannels(*m);
        if (auto* o = std::get_if<detail::OggParams>(&spec)) return o->channels;
        return wmaProfile(std::get<int>(spec)).channels;
    }
    std::string describe() const {
        if (auto* p = std::get_if<PcmFormatSpec>(&spec)) {
            return "PCM WAV, " + std::to_string(p->sampleRate) + " Hz, " + std::to_string(p->bits) + " bits, " +
                   channelsName(p->channels);
        }
        if (auto* m = std::get_if<LameSettings>(&spec)) {
            std::string text = "MP3, " + std::to_string(m->SamplingFrequency) + " Hz, ";
            // -1 is the value SetFormatMP3 stores for constant bitrate; each coding method prints
            // the one field that governs it.
            switch (m->VbrCodingMethod) {
            case -1: text += std::to_string(m->Mp3Bitrate) + " kbit/s CBR"; break;
            case 4: text += "ABR " + std::to_string(m->AbrBitrate) + " kbit/s"; break;
            default: text += "VBR quality " + std::to_string(m->VbrQuality); break;
            }
            return text + ", " + modeName(*m);
        }
        if (auto* o = std::get_if<detail::OggParams>(&spec)) {
            std::string text = "Ogg Vorbis, " + std::to_string(o->sampleRate) + " Hz, " + channelsName(o->channels) + ", ";
            // A quality of 0 or more takes the place of the bitrates in the text;
            // SetFormatOggVorbis stores -1 when bitrates are meant.
            if (o->quality >= 0) return text + "quality " + qualityText(o->quality);
            text += std::to_string(o->bitrate) + " kbit/s";
            // A bound that is not set shows as a dash: bitrate 128 with only a maximum of 192
            // reads "128 kbit/s (- to 192 kbit/s)".
            if (o->minBitrate > 0 || o->maxBitrate > 0) {
                text += " (" + (o->minBitrate > 0 ? std::to_string(o->minBitrate) : std::string("-")) + " to " +
                        (o->maxBitrate > 0 ? std::to_string(o->maxBitrate) : std::string("-")) + " kbit/s)";
            }
            return text;
        }
        return wmaProfileDescription(std::get<int>(spec));
    }
};

// One file being written.
struct AudioFileWriter::Job {
    // Declared ahead of backend and therefore destroyed after it. Nothing is reserved in it when
    // inPlace is set.
    SiblingTempFile file;
    std::string inPlace;  // the caller's own file written where it stands; empty: `file`
    std::unique_ptr<EncoderBackend> backend;
    int outRate = 0;
    int outChannels = 0;
    int inRate = 0;
    int inChannels = 0;
    SwrContext* swr = nullptr;
    std::vector<int16_t> mixed;
    std::vector<int16_t> resampled;

    // Runs on Abort, on a failed OpenWrite and at the end of Close. After a finished encode Close
    // has already reset backend, so abandon is not called on a completed file.
    ~Job() {
        swr_free(&swr);
        if (backend) backend->abandon();  // closed before the hidden file goes
    }

    // Converts channels (mono <-> stereo) and then the rate, and hands the result to the encoder.
    bool push(const int16_t* in, std::size_t frames, std::string& error) {
        const int16_t* src = in;
        if (inChannels != outChannels) {
            mixed.resize(frames * static_cast<std::size_t>(outChannels));
            if (inChannels == 1) {
                // Assumes the output is stereo here, since the counts differ and the input is
                // mono: each sample is written to both sides.
                for (std::size_t i = 0; i < frames; ++i) mixed[2 * i] = mixed[2 * i + 1] = in[i];
            } else {
                // The sum is formed in int, so two samples of 32767 give 65534 and then 32767
                // without overflow.
                for (std::size_t i = 0; i < frames; ++i) mixed[i] = static_cast<int16_t>((in[2 * i] + in[2 * i + 1]) / 2);
            }
            src = mixed.data();
        }
        // No resampler means equal rates, and the samples go to the encoder directly. With one, a
        // call with zero frames is the request to drain it.
        if (!swr) return backend->write(src, frames, error);
        if (frames > 0) {
            resampledIn += static_cast<int64_t>(frames);
            return resample(src, frames, error);
        }
        if (!resample(nullptr, 0, error)) return false;
        // The resampler gives nothing back for input shorter than its filter: a few milliseconds
        // would vanish. Silence pushes the input's own samples out; only those are kept.
        const int64_t expected = av_rescale_rnd(resampledIn, outRate, inRate, AV_ROUND_NEAR_INF);
        if (resampledOut >= expected) return true;
        // Caps the total so that the silence itself is cut off. For 100 samples going from 22050
        // to 44100 Hz, 200 are expected; if 150 came out, at most 50 more are kept.
        limit = expected;
        // About 10 ms of input, 221 samples at 22050 Hz. It is laid out in outChannels because the
        // channel conversion comes before the resampler.
        const std::vector<int16_t> silence(static_cast<std::size_t>(inRate / 100 + 1) * outChannels, 0);
        // The bound ends the loop even if the resampler never yields the expected count.
        for (int round = 0; round < 20 && resampledOut < expected; ++round) {
            if (!resample(silence.data(), silence.size() / outChannels, error) || !resample(nullptr, 0, error))
                return false;
        }
        return true;
    }

    // Rate conversion; no input drains the resampler until it has nothing left. Never more than
    // `limit` samples in all reach the encoder.
    bool resample(const int16_t* src, std::size_t frames, std::string& error) {
        const uint8_t* inp = reinterpret_cast<const uint8_t*>(src);
        for (bool first = true;; first = false) {
            // Room for the most the resampler says it could return, plus a margin, so one pass
            // takes the output of one input block.
            const int capacity = swr_get_out_samples(swr, first ? static_cast<int>(frames) : 0) + 256;
            resampled.resize(static_cast<std::size_t>(capacity) * outChannels);
            uint8_t* out = reinterpret_cast<uint8_t*>(resampled.data());
            const bool feed = first && frames > 0;
            // A null input tells swr_convert to flush what it has buffered instead of waiting for
            // more samples.
            const int got = swr_convert(swr, &out, capacity, feed ? &inp : nullptr, feed ? static_cast<int>(frames) : 0);
            if (got < 0) {
                error = "the resampler failed";
                return false;
            }
            // With limit at INT64_MAX everything is kept. With limit 200, 150 already out and 80
            // returned, 50 reach the encoder and the rest is dropped.
            const int64_t keep = std::min<int64_t>(got, std::max<int64_t>(limit - resampledOut, 0));
            resampledOut += keep;
            if (keep > 0 && !backend->write(resampled.data(), static_cast<std::size_t>(keep), error)) return false;
            // A pass with input returns at once; a drain goes round again until the resampler
            // returns nothing.
            if (frames > 0 || got == 0) return true;
        }
    }
    int64_t resampledIn = 0;    // samples the current resampler was given
    int64_t resampledOut = 0;   // samples it handed to the encoder
    int64_t limit = INT64_MAX;  // set while silence pushes out the last of a short input

    bool setUpResampler(std::string& error) {
        swr_free(&swr);
        // The counters describe a single resampler: push compares them to see how much of its
        // input is still to come out, so they restart with each new one.
        resampledIn = resampledOut = 0;
        limit = INT64_MAX;
        // swr stays null here, which is how push, SetInputFormat and Close know there is nothing
        // to convert or drain.
        if (inRate == outRate) return true;
        AVChannelLayout layout;
        av_channel_layout_default(&layout, outChannels);
        // Both sides get the same layout because push has already brought the samples to
        // outChannels; only the rate changes.
        const int rc = swr_alloc_set_opts2(&swr, &layout, AV_SAMPLE_FMT_S16, outRate, &layout, AV_SAMPLE_FMT_S16,
                                           inRate, 0, nullptr);
        av_channel_layout_uninit(&layout);
        if (rc < 0 || swr_init(swr) < 0) {
            swr_free(&swr);
            error = "cannot convert " + std::to_string(inRate) + " Hz to " + std::to_string(outRate) + " Hz";
            return false;
        }
        return true;
    }
};

AudioFileWriter::AudioFileWriter() {
    // Start-up default of the programs: MP3, 44100 Hz, 128 kbit/s, stereo. Refused, the writer
    // starts with no format: FormatString() is empty and OpenWrite fails saying why.
    if (!SetFormatMP3(44100, 128, 2)) return;
}

// Defined where Job and Format are complete types. A file still open is dropped as in Abort, not
// finished.
AudioFileWriter::~AudioFileWriter() = default;

// Also forgets the format set before, so an OpenWrite after a refused format fails rather than
// writing in the old one. status_ is left as it was.
bool AudioFileWriter::refuseFormat(const std::string& message) {
    format_.reset();
    error_ = message;
    return false;
}

// For failures that end the current file: the negative status_ lasts until the next OpenWrite.
// Mistakes in a call, such as an incomplete block, only set error_ and leave the file usable.
bool AudioFileWriter::fail(const std::string& message) {
    status_ = -1;
    error_ = message;
    return false;
}

bool AudioFileWriter::SetFormatPCM(int sampleRate, int channels, int bitsPerSample) {
    // Tested ahead of refuseFormat, so a call made while a file is open keeps the stored format.
    if (job_) return (error_ = "the format cannot change while a file is open", false);
    if (bitsPerSample != 8 && bitsPerSample != 16 && bitsPerSample != 24 && bitsPerSample != 32)
        return refuseFormat("PCM WAV takes 8, 16, 24 or 32 bits per sample");
    if (channels < 1 || channels > 2) return refuseFormat("PCM WAV takes 1 or 2 channels");
    if (sampleRate < 1000 || sampleRate > 384000) return refuseFormat("PCM WAV takes 1000 to 384000 Hz");
    format_ = std::make_unique<Format>(Format{PcmFormatSpec{sampleRate, channels, bitsPerSample}});
    return true;
}

bool AudioFileWriter::SetFormatMP3(int sampleRate, int kbps, int channels) {
    LameSettings s;
    s.SamplingFrequency = sampleRate;
    s.Mp3Bitrate = kbps;
    s.ChannelCount = channels;
    // Selects constant bitrate; fields not set here keep the defaults of LameSettings, and
    // SetFormatMP3Ex checks and stores the result.
    s.VbrCodingMethod = -1;
    if (channels != 1 && channels != 2) return refuseFormat("MP3 takes 1 or 2 channels");
    return SetFormatMP3Ex(s);
}

bool AudioFileWriter::SetFormatMP3Ex(const LameSettings& settings) {
    if (job_) return (error_ = "the format cannot change while a file is open", false);
    std::string why;
    if (!detail::checkMp3(settings, why)) return refuseFormat(why);
    format_ = std::make_unique<Format>(Format{settings});
    return true;
}

bool AudioFileWriter::SetFormatOggVorbis(int sampleRate, int channels, int bitrate, int minBitrate, int maxBitrate,
                                         int quality) {
    if (job_) return (error_ = "the format cannot change while a file is open", false);
    // Any negative quality becomes -1, the one value used for "go by the bitrates".
    detail::OggParams p{sampleRate, channels, bitrate, minBitrate, maxBitrate, quality < 0 ? -1 : quality};
    std::string why;
    if (!detail::checkOgg(p, why)) return refuseFormat(why);
    format_ = std::make_unique<Format>(Format{p});
    return true;
}

bool AudioFileWriter::IsFormatOggVorbisAvailable(int sampleRate, int channels, int bitrate, int minBitrate,
                                                 int maxBitrate) const {
    std::string why;
    // Asks only about bitrate mode, with quality fixed at -1, and changes neither the stored
    // format nor error_.
    return detail::checkOgg(detail::OggParams{sampleRate, channels, bitrate, minBitrate, maxBitrate, -1}, why);
}

bool AudioFileWriter::SetFormatWMA(int profile) {
    if (job_) return (error_ = "the format cannot change while a file is open", false);
    // Profiles count from 1. The number is checked before it is stored because the accessors of
    // Format later look it up unchecked.
    if (profile < 1 || profile > kWmaProfileCount)
        return refuseFormat("no WMA profile " + std::to_string(profile));
    format_ = std::make_unique<Format>(Format{profile});
    return true;
}

int AudioFileWriter::WMAProfileCount() const { return kWmaProfileCount; }

std::string AudioFileWriter::FormatString() const { return format_ ? format_->describe() : std::string(); }

bool AudioFileWriter::IsOpen() const { return job_ != nullptr; }

// Empty when no format is set as well as when the format is not PCM.
std::optional<wav::PcmFormat> AudioFileWriter::PcmFormat() const {
    if (!format_) return std::nullopt;
    const auto* p = std::get_if<PcmFormatSpec>(&format_->spec);
    if (!p) return std::nullopt;
    // SetFormatPCM bounded all three, so they fit.
    return wav::PcmFormat{uint16_t(p->channels), uint32_t(p->sampleRate), uint16_t(p->bits)};
}

bool AudioFileWriter::OpenWrite(const std::string& path, int flags) {
    // Both one-time settings are taken before any check, so an open that is refused uses them up
    // too.
    const std::size_t tagRoom = std::exchange(nextTagRoom_, 0);
    const auto vorbisComment = std::exchange(nextVorbisComment_, nullptr);
    status_ = 0;
    error_.clear();
    written_.clear();
    if (job_) return (error_ = "a file is already open", false);
    if (!format_) return fail("no output format is set");
    const bool wma = std::holds_alternative<int>(format_->spec);
    if (wma && !wmaSupport_) return fail("WMA writing is switched off");
    if (path.empty()) return fail("no output file name");

    // Stays local until the backend is open: each early return destroys it, and job_ never holds a
    // half-opened file.
    auto job = std::make_unique<Job>();
    std::string why;
    // Matters only for a reserved file; with kOpenInPlace the path is used as it stands and this
    // choice is ignored.
    const temp::Commit how = (flags & kOpenNewName) ? temp::Commit::NextFree : temp::Commit::Replace;
    if (flags & kOpenInPlace)
        job->inPlace = path;
    else if (auto reserved = job->file.reserve(fs::path(path), how); !reserved.ok())
        return fail(reserved.text());

    const Format& f = *format_;
    if (auto* p = std::get_if<PcmFormatSpec>(&f.spec)) {
        job->backend = detail::makePcmBackend(p->sampleRate, p->channels, p->bits);
    } else if (auto* m = std::get_if<LameSettings>(&f.spec)) {
        job->backend = detail::makeMp3Backend(*m, tagRoom);
    } else if (auto* o = std::get_if<detail::OggParams>(&f.spec)) {
        job->backend = detail::makeOggBackend(*o, vorbisComment);
    } else {
        const WmaProfileInfo info = wmaProfile(std::get<int>(f.spec));
        job->backend = detail::makeWmaBackend(detail::WmaProfile{info.sampleRate, info.channels, info.kbps});
    }
    // Input is taken to match the output until SetInputFormat says otherwise, so by default
    // nothing is converted.
    job->outRate = job->inRate = f.sampleRate();
    job->outChannels = job->inChannels = f.channels();
    // An input format announced beforehand is consumed here, once, and does not carry over to the
    // file after this one.
    if (nextInput_) {
        job->inRate = nextInput_->first;
        job->inChannels = nextInput_->second;
        nextInput_.reset();
        if (!job->setUpResampler(why)) return fail(why);
    }
    int fd = -1;
    if (job->inPlace.empty()) {
        fd = job->file.takeFd();
    } else {
        // Never through a link put in its place, nor into a file that has another name.
        fd = ::open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) return fail(path + ": " + std::strerror(errno));
        struct stat st {};
        // The checks look at the open descriptor, not the path, so the file inspected is the one
        // emptied. ftruncate stands last in the chain: a file that fails a check keeps its
        // content.
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1 || ::ftruncate(fd, 0) != 0) {
            ::close(fd);
            return fail(path + ": not a file of the writer's own");
        }
    }
    const std::string named = job->inPlace.empty() ? job->file.path().string() : path;
    if (!job->backend->open(fd, named, why)) return fail(why);  // the job removes a file of its own
    job_ = std::move(job);
    return true;
}

bool AudioFileWriter::SetInputFormat(int sampleRate, int channels) {
    if (sampleRate < 1000 || sampleRate > 384000 || channels < 1 || channels > 2)
        return (error_ = "input format not supported: " + std::to_string(sampleRate) + " Hz, " +
                         std::to_string(channels) + " channels", false);
    // The range check above applies in both cases, so nextInput_ holds only values OpenWrite can
    // use.
    if (!job_) {
        // Some callers announce the input before opening: it holds for the next file.
        nextInput_ = {sampleRate, channels};
        return true;
    }
    if (status_ < 0) return false;
    // Whatever the resampler still holds from the previous format goes out first.
    if (job_->swr && !job_->push(nullptr, 0, error_)) return fail(error_);
    // Applies to the blocks that follow, so the input format may change in the middle of a file
    // while the output format stays fixed.
    job_->inRate = sampleRate;
    job_->inChannels = channels;
    std::string why;
    if (!job_->setUpResampler(why)) return fail(why);
    return true;
}

bool AudioFileWriter::WriteArray(std::span<const int16_t> values) {
    if (!job_) return (error_ = "no file is open", false);
    // Returns without touching error_, which still tells the first cause.
    if (status_ < 0) return false;
    if (values.empty()) return true;
    // Five values with stereo input are refused, for example. status_ stays as it is, so the
    // caller can go on with a proper block.
    if (values.size() % static_cast<std::size_t>(job_->inChannels) != 0)
        return (error_ = "a block must hold whole samples of every channel", false);
    // In slices, so the counts handed to the codec libraries stay well inside their int range.
    constexpr std::size_t kSlice = 1 << 16;
    const std::size_t channels = static_cast<std::size_t>(job_->inChannels);
    std::string why;
    // 200000 stereo values are 100000 frames, pushed as 65536 and then 34464.
    for (std::size_t frame = 0, frames = values.size() / channels; frame < frames; frame += kSlice) {
        if (!job_->push(values.data() + frame * channels, std::min(kSlice, frames - frame), why)) return fail(why);
    }
    return true;
}

bool AudioFileWriter::Checkpoint() {
    if (!job_) return (error_ = "no file is open", false);
    if (status_ < 0) return false;
    std::string why;
    // The resampler is not drained first, so the checkpoint covers only the samples that have
    // reached the encoder.
    return job_->backend->checkpoint(why) || fail(why);
}

bool AudioFileWriter::Close() {
    // With nothing open the answer is whether the last operation left a failure behind, so a
    // second Close after a good one still returns true.
    if (!job_) return status_ >= 0;
    // Moved out first: whichever way this returns, no file is open afterwards and the job's
    // destructor cleans up.
    std::unique_ptr<Job> job = std::move(job_);
    if (status_ < 0) return false;  // the partial file goes with the job
    std::string why;
    // Has to come before finish, or the last samples held by the resampler would be missing from
    // the file.
    if (job->swr && !job->push(nullptr, 0, why)) return fail(why);
    const bool done = job->backend->finish(why);
    // Released before the commit, so the encoder is gone by the time the file gets its final name.
    job->backend.reset();
    if (!done) return fail(why);
    if (!job->inPlace.empty()) {
        written_ = job->inPlace;
        return true;
    }
    // Reached only after a successful finish, so a file whose encoding failed does not take the
    // requested name.
    if (auto moved = job->file.commit(); !moved.ok()) return fail(moved.text());
    written_ = job->file.written().string();
    return true;
}

// Destroying the job abandons the encoder without finishing the file; status_, error_ and the
// chosen format are kept.
void AudioFileWriter::Abort() { job_.reset(); }

}  // namespace pl::audio
