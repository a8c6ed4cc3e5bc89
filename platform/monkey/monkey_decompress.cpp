/*
 * Decodes a file, or the part of an image that a link points to, into a WAV, and works out the
 * playing time of the same kinds of input. Both jobs start in openInput, which turns a path into a
 * source and a range, so links and plain files are treated alike afterwards. Decoding then runs
 * with a callback that relays progress and watches the kill flag, and its status becomes a result
 * code with a reason.
 */
#include "platform/monkey/monkey_audio.h"

#include "platform/audio/pcm_source.h"
#include "platform/audio/wav_decode.h"
#include "platform/monkey/apl_link.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

namespace pl::monkey {

const char* resultText(int32_t result) {
    switch (result) {
    case kSuccess: return "success";
    case kErrorCannotOpenInput: return "the input file cannot be read";
    case kErrorCannotWriteOutput: return "the output file cannot be written";
    case kErrorDecodeFailed: return "the input file is damaged";
    case kErrorStopped: return "stopped on request";
    case kErrorBadArgument: return "invalid argument";
    case kErrorNotAvailable: return "this operation is not available";
    case kErrorBadLinkFile: return "the link file does not name a readable image and range";
    case kErrorDiskFull: return "the disk is full";
    }
    return "unknown result";
}

namespace {

// Goes by the last four characters in any case, so DISC.APL counts; the size test keeps the
// subtraction from wrapping on shorter paths.
bool isLinkFile(const std::string& path) {
    if (path.size() < 4) return false;
    std::string ext = path.substr(path.size() - 4);
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    return ext == ".apl";
}

// Opens the audio a path stands for: the file itself, or the image range a link file names.
// On failure `why` says what exactly was wrong.
std::unique_ptr<audio::PcmSource> openInput(const std::string& path, audio::DecodeRange& range, int32_t& result,
                                             std::string* imagePath = nullptr, std::string* why = nullptr) {
    range = {};
    std::string target = path;
    auto refuse = [&](int32_t code, std::string text) -> std::unique_ptr<audio::PcmSource> {
        result = code;
        if (why) *why = std::move(text);
        return nullptr;
    };
    if (isLinkFile(path)) {
        auto link = readAplLink(path);
        if (!link) return refuse(kErrorBadLinkFile, link.text());
        target = link->imagePath;
        range.start = link->startBlock;
        // The finish block is excluded, so blocks 1000 to 5000 give a count of 4000; readAplLink
        // has made sure that it is at least 1.
        range.count = link->finishBlock - link->startBlock;
    }
    if (imagePath) *imagePath = target;
    auto opened = audio::openPcmSource(target);
    // When a link was given, an image that cannot be opened is reported as a fault of the link,
    // while the text still carries the opener's reason.
    if (!opened) return refuse(isLinkFile(path) ? kErrorBadLinkFile : kErrorCannotOpenInput, opened.text());
    auto source = *std::move(opened);
    // Only an exact length can prove the start lies past the end. With an estimated one the range
    // is let through and decoding decides.
    if (range.start >= source->length() && source->exactLength() && range.count > 0)
        return refuse(kErrorBadLinkFile, "the range starts at block " + std::to_string(range.start) +
                                             ", past the end of " + target);
    result = kSuccess;
    return source;
}

}  // namespace

int32_t DecompressFile(const std::string& input, const std::string& outputWav, int32_t* percentage,
                       const ProgressCallback& progress, const pl::CancelFlag* killFlag, std::string* detail,
                       audio::AudioLoss* lost) {
    std::string why;
    // Each return after this goes through here, so `detail` is emptied on success and otherwise
    // holds the specific reason, or the general text of the code when `why` is empty.
    auto done = [&](int32_t code) {
        if (detail) *detail = code == kSuccess ? std::string() : why.empty() ? std::string(resultText(code)) : why;
        return code;
    };
    if (input.empty() || outputWav.empty()) return done(kErrorBadArgument);
    if (percentage) *percentage = 0;
    audio::DecodeRange range;
    int32_t result = kSuccess;
    std::string image;
    auto source = openInput(input, range, result, &image, &why);
    if (!source) return done(result);
    std::error_code ec;
    // Never write the WAV over the file being decoded.
    if (std::filesystem::equivalent(image, outputWav, ec) || std::filesystem::equivalent(input, outputWav, ec)) {
        why = "the output file is the input file";
        return done(kErrorCannotWriteOutput);
    }

    // No real value is -1, so the first report goes out even when it is 0.
    int32_t last = -1;
    const auto status = audio::decodeToWav(
        *source, outputWav,
        [&](int64_t done, int64_t total) {
            // 44100 of 176400 samples gives 25000; an unknown total of 0 stays at 0 rather than
            // dividing by it.
            const auto value = static_cast<int32_t>(total > 0 ? done * 100000 / total : 0);
            if (percentage) *percentage = value;
            // Report changes only: the callers repaint and pump messages on every call.
            if (progress && value != last) progress(value);
            last = value;
            // Checked on each call, after the report; the callback's own return value is ignored,
            // so only the kill flag can stop the job.
            return !(killFlag && *killFlag != 0);
        },
        range);
    switch (status) {
    case audio::DecodeStatus::Ok:
        // An estimated length may have kept the count below the end.
        if (percentage) *percentage = 100000;
        if (progress && last != 100000) progress(100000);
        if (lost) *lost = source->loss();
        return done(kSuccess);
    case audio::DecodeStatus::CannotOpenInput: return done(kErrorCannotOpenInput);
    case audio::DecodeStatus::CannotWriteOutput:
        why = "cannot write " + outputWav;
        return done(kErrorCannotWriteOutput);
    case audio::DecodeStatus::OutOfSpace:
        why = "no space left for " + outputWav;
        return done(kErrorDiskFull);
    case audio::DecodeStatus::DecodeFailed:
        why = source->LastError();
        return done(kErrorDecodeFailed);
    case audio::DecodeStatus::Cancelled: return done(kErrorStopped);
    }
    return done(kErrorDecodeFailed);
}

int32_t GetDurationTrack(const std::string& path) {
    audio::DecodeRange range;
    int32_t result = kSuccess;
    auto source = openInput(path, range, result);
    if (!source) return 0;
    // For a range of 441000 to 882000 in a long enough 44100 Hz image, the count caps the samples
    // at 441000, giving 10 seconds. Fractions are dropped, so less than a second gives 0.
    int64_t samples = source->length() - range.start;
    if (range.count >= 0) samples = std::min(samples, range.count);
    if (samples <= 0) return 0;
    return static_cast<int32_t>(std::min<int64_t>(samples / source->sampleRate(), INT32_MAX));
}

}  // namespace pl::monkey
