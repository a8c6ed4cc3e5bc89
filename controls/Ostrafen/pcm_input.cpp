#include "controls/Ostrafen/pcm_input.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "controls/Ostrafen/decoder_table.h"
#include "platform/file/regular_file.h"
#include "platform/wav/wav_header.h"

namespace pl::ostrafen {

namespace {

std::string lowerExtension(const std::string& name) {
    const size_t slash = name.find_last_of('/');
    const size_t dot = name.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
    std::string e = name.substr(dot);
    for (char& c : e) c = char(std::tolower(static_cast<unsigned char>(c)));
    return e;
}

bool riffWave(std::FILE* f) {
    uint8_t head[12] = {};
    return std::fread(head, 1, sizeof head, f) == 12 && std::memcmp(head, "RIFF", 4) == 0 &&
           std::memcmp(head + 8, "WAVE", 4) == 0;
}

constexpr InputInfo kRawDefaults{44100.0, 16, 2, 2, 3810240000ull, true};

// A decoder whose audio is whole gets this long to close its output and end by itself; one that
// lingers longer is ended, and its audio kept.
constexpr std::chrono::seconds kDecoderEndPatience{3};
// A decoder that sends nothing for this long while its audio is awaited has stopped: one that
// still runs is ended and the input ends there; one that has ended left something holding its
// output, after all its audio.
constexpr std::chrono::seconds kDecoderStallLimit{5};

std::string stallText(const std::string& program) {
    return program + " sent nothing for " + std::to_string(kDecoderStallLimit.count()) + " s while it ran";
}
// What a decoder may still write after the audio its header announced (trailing chunks).
constexpr uint64_t kMaxTrailingBytes = 1 << 20;

// Front channels and surround in the WAV order: FL FR FC LFE BL BR (5 channels: FL FR FC BL BR).
constexpr float kFront = 0.4142f, kCentre = 0.2928f, kSameBack = 0.2928f, kOtherBack = -0.1464f;

}  // namespace

uint64_t fallbackSampleCount(uint32_t sampleRate) { return uint64_t(uint32_t(uint64_t(sampleRate) * 36000000u)); }

PcmInput::~PcmInput() {
    if (f_ && ownsFile_) std::fclose(f_);
}

void PcmInput::fail(EncodeStatus s, std::string why) {
    if (failure_ != EncodeStatus::Finished) return;  // the first reason is the cause
    failure_ = s;
    reason_ = std::move(why);
}

EncodeStatus PcmInput::open(const std::string& name, const pl::CancelFlag* cancel) {
    cancel_ = cancel;
    if (name == "-" || name == "/dev/stdin") {
        const int fd = ::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 0);
        if (fd >= 0) stdin_ = std::make_unique<pl::process::PipeStream>(fd, cancel);
        f_ = stdin_ ? stdin_->get() : nullptr;
        if (!f_) {
            fail(EncodeStatus::CannotOpenInput, "standard input cannot be read");
            return failure_;
        }
        if (readWavHeader()) return EncodeStatus::Finished;
        fail(stdin_->stopped() == pl::process::ReadStop::Cancelled ? EncodeStatus::Cancelled : EncodeStatus::NotPcmWav,
             headerProblem_);
        return failure_;
    }
    // Only a regular file: a named pipe would block the open until someone writes to it.
    pl::file::FileCheck check = pl::file::FileCheck::Regular;
    f_ = pl::file::openRegularFile(name, &check);
    if (!f_) {
        fail(EncodeStatus::CannotOpenInput, pl::file::fileCheckText(check));
        return failure_;
    }
    ownsFile_ = true;
    // A RIFF/WAVE file is read as one whatever its name says; anything else by its name.
    if (riffWave(f_)) {
        if (fseeko(f_, 0, SEEK_SET) == 0 && readWavHeader()) return EncodeStatus::Finished;
        fail(EncodeStatus::NotPcmWav, headerProblem_);
        return failure_;
    }
    const std::string ext = lowerExtension(name);
    if (ext == ".raw" || ext == ".cdr" || ext == ".pcm") {
        if (fseeko(f_, 0, SEEK_SET) != 0) return EncodeStatus::NotPcmWav;
        info_ = kRawDefaults;
        return EncodeStatus::Finished;
    }
    const DecoderEntry* entry = findDecoder(ext);
    if (!entry) return EncodeStatus::NotPcmWav;
    std::fclose(f_);
    f_ = nullptr;
    ownsFile_ = false;
    if (const EncodeStatus s = startDecoder(name, *entry); s != EncodeStatus::Finished) return s;
    decoder_->setOutputIdleLimit(kDecoderStallLimit);
    if (entry->raw) {
        info_ = kRawDefaults;
        return EncodeStatus::Finished;
    }
    if (readWavHeader()) return EncodeStatus::Finished;
    if (decoder_->outputStop() == pl::process::ReadStop::Cancelled) {
        f_ = nullptr;
        (void)decoder_->stop();
        fail(EncodeStatus::Cancelled, {});
        return failure_;
    }
    if (decoder_->outputStop() == pl::process::ReadStop::Idle) {
        f_ = nullptr;
        (void)decoder_->stop();
        const std::string said = decoder_->lastErrorLine();
        fail(EncodeStatus::DecoderFailed,
             stallText(decoderName_) + " and gave no WAV header" + (said.empty() ? "" : ": " + said));
        return failure_;
    }
    // Its exit status, when it has one, says more than the missing header. A program whose
    // output has ended is let end by itself; one still writing something else is stopped.
    const bool ended = std::feof(f_);
    f_ = nullptr;
    const pl::process::ExitStatus exit =
        ended ? decoder_->wait(kDecoderEndPatience, pl::process::kDefaultStopGrace, cancel_) : decoder_->stop();
    if (exit.stopped && cancelRaised()) {
        fail(EncodeStatus::Cancelled, {});
        return failure_;
    }
    const std::string said = decoder_->lastErrorLine();
    const bool ownFailure = !exit.ok() && !exit.stopped;
    fail(EncodeStatus::DecoderFailed,
         decoderName_ + (ownFailure ? " " + exit.text() : " gave " + headerProblem_) + (said.empty() ? "" : ": " + said));
    return failure_;
}

EncodeStatus PcmInput::startDecoder(const std::string& name, const DecoderEntry& entry) {
    // The input must be a readable file before any program is started for it.
    pl::file::FileCheck check = pl::file::FileCheck::Regular;
    const int fd = pl::file::openRegularFd(name, &check);
    if (fd < 0) {
        fail(EncodeStatus::CannotOpenInput, pl::file::fileCheckText(check));
        return failure_;
    }
    const auto dirs = pl::process::searchDirectoriesFromEnvironment();
    std::string names, startError;
    for (const std::string_view tmpl : entry.templates) {
        const DecoderCommand c = expandTemplate(tmpl, name);
        names += (names.empty() ? "" : " or ") + c.program;
        const auto path = pl::process::findProgram(c.program, dirs);
        if (!path) continue;
        auto child = std::make_unique<pl::process::ChildProcess>();
        std::string why;
        if (child->start({*path, c.args, c.inputOnStdin ? fd : -1}, &why) != pl::process::ProcessStatus::Ok) {
            if (startError.empty()) startError = c.program + " cannot be started: " + why;
            continue;
        }
        ::close(fd);
        decoder_ = std::move(child);
        decoderName_ = c.program;
        f_ = decoder_->output(cancel_);
        if (!f_) {
            (void)decoder_->stop();
            fail(EncodeStatus::DecoderFailed, decoderName_ + ": its output cannot be read");
            return failure_;
        }
        return EncodeStatus::Finished;
    }
    ::close(fd);
    if (!startError.empty())
        fail(EncodeStatus::DecoderFailed, startError);
    else
        fail(EncodeStatus::DecoderNotFound, names + " not found in PATH");
    return failure_;
}

bool PcmInput::audioWhole() const {
    const uint64_t frameBytes = uint64_t(info_.channels) * info_.bytesPerSample;
    return bytesLeft_ == UINT64_MAX || bytesLeft_ < frameBytes;
}

bool PcmInput::decoderEnded() {
    if (!decoder_ || !decoder_->running()) return !failed();
    namespace proc = pl::process;
    const bool closed = f_ && std::feof(f_);  // it closed its output
    const proc::ReadStop why = decoder_->outputStop();
    // Nothing came for a while: the program has stopped sending, or it has ended and left
    // something holding its output.
    const bool quiet = why == proc::ReadStop::Idle;
    f_ = nullptr;  // closed with the pipe
    // A program that has closed its output may take a moment to end; one that lingers after
    // that, or that stopped writing without closing, is ended. How it ended because we ended
    // it is no fault of its audio.
    const proc::ExitStatus exit =
        closed  ? decoder_->wait(kDecoderEndPatience, proc::kDefaultStopGrace, cancel_)
        : quiet ? decoder_->wait(std::chrono::milliseconds(0), proc::kDefaultStopGrace, cancel_)
                : decoder_->stop();
    if (why == proc::ReadStop::Cancelled || (exit.stopped && cancelRaised())) {
        fail(EncodeStatus::Cancelled, {});
        return false;
    }
    const std::string said = decoder_->lastErrorLine();
    const std::string words = said.empty() ? "" : ": " + said;
    const uint64_t frameBytes = uint64_t(info_.channels) * info_.bytesPerSample;
    if (quiet && exit.stopped && bytesRead_ > 0) {
        // Still running and silent: what it sent is kept, and the input says where it stopped.
        stalled_ = true;
        char kept[64];
        std::snprintf(kept, sizeof kept, "%.1f s", double(bytesRead_ / std::max<uint64_t>(frameBytes, 1)) /
                                                       std::max(info_.sampleRate, 1.0));
        reason_ = stallText(decoderName_) + " and was ended; the " + kept + " it sent are kept" + words;
    } else if (quiet && exit.stopped)
        fail(EncodeStatus::DecoderFailed, stallText(decoderName_) + " and gave no audio" + words);
    else if (!exit.ok() && !exit.stopped)
        fail(EncodeStatus::DecoderFailed, decoderName_ + " " + exit.text() + words);
    else if (!closed && !quiet)
        fail(EncodeStatus::DecoderFailed, decoderName_ + "'s output could not be read" + words);
    else if (info_.raw && bytesRead_ == 0)
        fail(EncodeStatus::DecoderFailed, decoderName_ + " gave no audio" + words);
    else if (!audioWhole() && frameBytes > 0)
        fail(EncodeStatus::DecoderFailed, decoderName_ + " gave " + std::to_string(bytesRead_ / frameBytes) + " of the " +
                                              std::to_string(info_.totalSamples) + " samples its header announced" +
                                              words);
    return !failed();
}

bool PcmInput::finish(bool abandon) {
    if (!decoder_ || !decoder_->running()) return !failed();
    if (abandon) {
        f_ = nullptr;
        (void)decoder_->stop();
        return !failed();
    }
    // The audio is whole. What follows it (trailing chunks) is read so that the program can
    // close its output and end by itself and tell how it went, for a little while at most.
    decoder_->setOutputDeadline(std::chrono::steady_clock::now() + kDecoderEndPatience);
    uint64_t drained = 0;
    while (drained < kMaxTrailingBytes) {
        const size_t n = std::fread(buffer_, 1, sizeof buffer_, f_);
        if (n == 0) break;
        drained += n;
    }
    if (std::feof(f_) || decoder_->outputStop() == pl::process::ReadStop::Cancelled) return decoderEnded();
    // Still writing, silent for too long, or far more than trailing chunks: the announced audio
    // is complete and the rest is not ours.
    f_ = nullptr;
    const pl::process::ExitStatus exit = decoder_->stop();
    if (!exit.ok() && !exit.stopped) {
        const std::string said = decoder_->lastErrorLine();
        fail(EncodeStatus::DecoderFailed, decoderName_ + " " + exit.text() + (said.empty() ? "" : ": " + said));
    }
    return !failed();
}

bool PcmInput::readWavHeader() {
    // Chunks are walked by their sizes: anything before "fmt " or between it and "data" is
    // skipped, never read as audio.
    const auto header = pl::wav::readStreamInfo(f_);
    if (!header) {
        headerProblem_ = decoder_ ? "no WAV header" : header.text();
        return false;
    }
    // An extensible header of PCM samples is a PCM header; its channel mask is not needed, the
    // channels are taken in their stored order as for any WAV file.
    if (!header->isIntegerPcm) {
        headerProblem_ = pl::wav::sampleFormatText(*header);
        return false;
    }
    info_.channels = header->format.channels;
    info_.sampleRate = double(header->format.sampleRate);
    info_.bitsPerSample = header->format.bitsPerSample;
    info_.bytesPerSample = (info_.bitsPerSample + 7) / 8;
    const uint32_t size = uint32_t(header->declaredBytes);
    const uint64_t frameBytes = uint64_t(info_.channels) * info_.bytesPerSample;
    uint64_t usable = size;
    // A size past the end of a file ends at the file's end.
    struct stat st{};
    const off_t here = ftello(f_);
    if (here >= 0 && fstat(fileno(f_), &st) == 0 && S_ISREG(st.st_mode))
        usable = std::min<uint64_t>(usable, uint64_t(std::max<off_t>(0, st.st_size - here)));
    if (size == 0 || size >= 0xFFFFFF00u || frameBytes == 0) {
        // Streamed or unknown length: up to the end of the input.
        info_.totalSamples = fallbackSampleCount(uint32_t(info_.sampleRate));
        bytesLeft_ = UINT64_MAX;
    } else {
        info_.totalSamples = usable / frameBytes;
        bytesLeft_ = info_.totalSamples * frameBytes;
    }
    return true;
}

uint32_t PcmInput::readBlock(uint32_t n, PcmWindow& w, bool& silent) {
    const uint32_t frameBytes = info_.channels * info_.bytesPerSample;
    n = std::min<uint32_t>(n, kFrameSamples);
    uint64_t want = uint64_t(n) * frameBytes;
    if (want > bytesLeft_) want = bytesLeft_ - bytesLeft_ % frameBytes;
    size_t got = 0;
    if (want > 0 && !atEnd_) {
        got = std::fread(buffer_, 1, size_t(want), f_);
        bytesRead_ += got;
        if (got < want) {
            atEnd_ = true;
            if (decoder_)
                (void)decoderEnded();
            else if (stdin_ && stdin_->stopped() == pl::process::ReadStop::Cancelled)
                fail(EncodeStatus::Cancelled, {});
            else if (std::ferror(f_))
                fail(EncodeStatus::ReadFailed, std::strerror(errno));
        }
    }
    if (bytesLeft_ != UINT64_MAX) {
        bytesLeft_ -= got;
        if (bytesLeft_ < frameBytes) atEnd_ = true;
    }
    const uint32_t frames = uint32_t(got / frameBytes);
    const size_t used = size_t(frames) * frameBytes;
    silent = true;
    if (info_.bytesPerSample == 1) {
        silent = frames == 0;  // 8-bit silence sits at 128: zero bytes are a full-scale level
    } else {
        for (size_t i = 0; i < used; ++i)
            if (buffer_[i] != 0) {
                silent = false;
                break;
            }
    }
    // Frames not read are zero levels.
    std::memset(buffer_ + used, info_.bytesPerSample == 1 ? 0x80 : 0, size_t(n) * frameBytes - used);
    convert(buffer_, n, w);
    return frames;
}

void PcmInput::convert(const uint8_t* bytes, uint32_t frames, PcmWindow& w) const {
    const uint32_t bps = info_.bytesPerSample, chans = info_.channels;
    auto sample = [bps](const uint8_t* p) -> float {
        switch (bps) {
        case 1: return float(int(p[0]) - 128) * 256.0f;
        case 2: return float(int16_t(uint16_t(p[0] | p[1] << 8)));
        case 3: return float(int32_t(uint32_t(p[0]) << 8 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 24) >> 8) / 256.0f;
        default:
            return float(int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24)) /
                   65536.0f;
        }
    };
    for (uint32_t i = 0; i < frames; ++i) {
        const uint8_t* p = bytes + size_t(i) * chans * bps;
        float l, r;
        if (chans == 1) {
            l = r = sample(p);
        } else if (chans < 5) {
            l = sample(p);
            r = sample(p + bps);
        } else {
            const float fl = sample(p), fr = sample(p + bps), fc = sample(p + 2 * bps);
            const int back = chans == 5 ? 3 : 4;
            const float bl = sample(p + back * bps), br = sample(p + (back + 1) * bps);
            l = kFront * fl + kCentre * fc + kSameBack * bl + kOtherBack * br;
            r = kFront * fr + kCentre * fc + kSameBack * br + kOtherBack * bl;
        }
        // Small offsets keep silence from being exact zeros.
        l += 0.001953125f;
        r += 0.0009765625f;
        const int at = kLeadIn + int(i);
        w.L[at] = l;
        w.R[at] = r;
        w.M[at] = (l + r) * 0.5f;
        w.S[at] = (l - r) * 0.5f;
    }
}

}  // namespace pl::ostrafen
