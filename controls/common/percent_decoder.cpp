/*
 * Runs one decode of a compressed audio file into a WAV and answers questions about such files.
 * Each query opens the input afresh through openPcmSource and judges it by the codec and container
 * found there, not by the file's extension. decode() resets the state of the previous job, then
 * leaves its error or its loss report in the members that the accessors read.
 */
#include "controls/common/percent_decoder.h"

#include "platform/audio/pcm_source.h"
#include "platform/audio/wav_decode.h"

#include <filesystem>

namespace pl::codecs {

// Aac ignores the container, so it takes an MP4 too, while Mp4Aac needs both to match.
bool PercentDecoder::accepts(const std::string& codec, const std::string& container) const {
    switch (kind_) {
    case Kind::Aac: return codec == "aac";
    case Kind::Mp4Aac: return codec == "aac" && container == "mp4";
    case Kind::Ac3: return codec == "ac3" || codec == "eac3";
    }
    return false;
}

int32_t PercentDecoder::decode(const std::string& input, const std::string& output,
                               const std::function<void(int16_t)>& progress) {
    // A cancel made before this point is forgotten; only one that arrives during the job counts.
    cancelled_ = 0;
    error_.clear();
    outOfSpace_ = false;
    loss_ = {};
    if (input.empty() || output.empty()) return failure("no input or output file named");
    auto opened = audio::openPcmSource(input);
    if (!opened) return failure(opened.text());
    auto source = *std::move(opened);
    if (!accepts(source->codecName(), source->containerName()))
        return failure("the file holds " + source->codecName() + " in " + source->containerName() +
                       ", which this decoder does not take");
    std::error_code ec;
    // Compares the files themselves, so two spellings of one path are caught before anything is
    // written. With an error code, a missing output gives false instead of throwing.
    if (std::filesystem::equivalent(input, output, ec)) return failure("the output file is the input file");
    // No percentage equals -1, so the first callback reports even 0.
    int last = -1;
    const auto status = audio::decodeToWav(*source, output, [&](int64_t done, int64_t total) {
        // Multiplies first, since done / total alone would be 0 until the end: 441 of 1000 gives
        // 44. An unknown total reports 0.
        const int percent = total > 0 ? static_cast<int>(done * 100 / total) : 0;
        if (percent != last && progress) progress(static_cast<int16_t>(percent));
        last = percent;
        // Read after the progress call, so a cancel made inside it takes effect at once.
        return !cancelled_;
    });
    switch (status) {
    case audio::DecodeStatus::Ok: break;
    case audio::DecodeStatus::OutOfSpace: return failure("no space left for " + output, true);
    case audio::DecodeStatus::CannotWriteOutput: return failure("cannot write " + output);
    case audio::DecodeStatus::Cancelled: return failure("cancelled");
    case audio::DecodeStatus::CannotOpenInput:
    case audio::DecodeStatus::DecodeFailed: {
        const std::string why = source->LastError();
        return failure(why.empty() ? std::string("the file is damaged") : why);
    }
    }
    loss_ = source->loss();
    // A length estimated from the bitrate may never have reached 100 on its own.
    if (last != 100 && progress) progress(100);
    return kSuccess;
}

float PercentDecoder::duration(const std::string& input) const {
    if (input.empty()) return 0;
    auto source = audio::openPcmSource(input).take().value_or(nullptr);
    if (!source || !accepts(source->codecName(), source->containerName())) return 0;
    // Divides as double before narrowing: a length of 441000 at rate 44100 gives 10 seconds.
    return static_cast<float>(static_cast<double>(source->length()) / source->sampleRate());
}

bool PercentDecoder::isMp4(const std::string& input) {
    if (input.empty()) return false;
    auto source = audio::openPcmSource(input).take().value_or(nullptr);
    return source && source->containerName() == "mp4";
}

}  // namespace pl::codecs
