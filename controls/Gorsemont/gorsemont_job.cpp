/*
 * Encodes a WAV or raw PCM file to an ADTS AAC file with faac. faacInit opens an encoder,
 * faacConfig stores settings and tries them on it, and convert needs that open encoder, reopening
 * it when the source has another format. convert then pumps blocks from source to encoder to
 * destination, reporting progress and watching the cancel flag after each. Each path out of
 * convert leaves the encoder closed, so another job starts with faacInit again. Failure reasons
 * collect in failure_ for the control to read.
 */
#include "controls/Gorsemont/gorsemont_job.h"

#include "platform/cancel/cancel_flag.h"
#include "platform/faac/faac.h"
#include "platform/file/file_closer.h"
#include "platform/file/regular_file.h"
#include "platform/wav/wav_header.h"

#include <bit>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>

#include <unistd.h>

namespace pl::gorsemont {

using namespace pl::faac;

static_assert(std::endian::native == std::endian::little, "16-bit WAV samples are handed over as they are");

EncodeJob::~EncodeJob() { closeEncoder(); }

// Clearing the handle matters as much as closing: encoderOpen, faacConfig and convert all take a
// null handle to mean that no encoder is open.
void EncodeJob::closeEncoder() {
    faacEncClose(encoder_);
    encoder_ = nullptr;
}

bool EncodeJob::openEncoder(unsigned long rate, unsigned channels) {
    closeEncoder();
    // faac fills in both sizes: the values it takes per call, counted over all channels, and the
    // largest output one call can produce. convert sizes its buffers from them.
    encoder_ = faacEncOpen(rate, channels, &inputSamples_, &maxOutputBytes_);
    if (!encoder_) {
        inputSamples_ = maxOutputBytes_ = 0;
        return false;
    }
    // Recorded only on success, so that convert can compare the source's format with the one the
    // open encoder really has.
    rate_ = rate;
    numChan_ = int16_t(channels);
    return true;
}

namespace {
using File = pl::file::UniqueFile;
}  // namespace

// How the source's sample bytes reach the encoder.
struct EncodeJob::Source {
    uint64_t offset = 0;  // first sample byte
    uint64_t bytes = 0;   // sample bytes to encode (whole sample frames)
    unsigned rate = 0;
    unsigned channels = 0;
    unsigned bytesPerSample = 2;
    bool isFloat = false;  // 32-bit float samples
};

// Float input on the 16-bit scale, for every sample layout but 16-bit integers.
void EncodeJob::toFloat16Scale(const Source& s, const uint8_t* in, size_t values, float* out) {
    // There is no case for two bytes: 16-bit samples go to the encoder unconverted, and convert
    // does not call this for them.
    switch (s.bytesPerSample) {
    case 1:
        // 8-bit WAV samples are unsigned with silence at 128: 128 gives 0, 0 gives -32768 and 255
        // gives 32512.
        for (size_t i = 0; i < values; ++i) out[i] = float((int(in[i]) - 128) * 256);
        break;
    case 3:
        for (size_t i = 0; i < values; ++i) {
            const uint8_t* p = in + 3 * i;
            // The three bytes go into the top of the word so that the shift back down copies the
            // sign: FF FF FF becomes 0xFFFFFF00, then -1. Dividing by 256 brings 24 bits to the
            // 16-bit scale.
            int32_t v = int32_t(uint32_t(p[0]) << 8 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 24) >> 8;
            out[i] = float(v) * (1.0f / 256.0f);
        }
        break;
    case 4:
        for (size_t i = 0; i < values; ++i) {
            if (s.isFloat) {
                float f;
                // Copied with memcpy because the byte buffer promises no alignment for a float.
                std::memcpy(&f, in + 4 * i, 4);
                out[i] = f * 32768.0f;
            } else {
                int32_t v;
                std::memcpy(&v, in + 4 * i, 4);
                // A full 32-bit range shrinks to the 16-bit one: 0x40000000, half scale, becomes
                // 16384.
                out[i] = float(v) * (1.0f / 65536.0f);
            }
        }
        break;
    }
}

// Describes the source: the data chunk of a WAV file, or the whole of any other file as raw
// 16-bit PCM in the format given to faacInit.
bool EncodeJob::describeSource(std::FILE* f, Source& s) {
    char magic[4] = {};
    const size_t got = std::fread(magic, 1, 4, f);
    // A file that starts with RIFF must parse as WAV; it does not fall back to raw PCM, which
    // would encode its header as sound.
    if (got == 4 && std::memcmp(magic, "RIFF", 4) == 0) {
        auto info = pl::wav::readInfo(f);
        if (!info) {
            failure_.fail("the source is not a usable WAV file (" + info.text() + ")");
            return false;
        }
        const unsigned bits = info->format.bitsPerSample;
        // Format tag 3 is IEEE float; of the float widths only 32 bits is accepted.
        const bool isFloat = info->formatTag == 3 && bits == 32;
        if (!(info->isIntegerPcm && (bits == 8 || bits == 16 || bits == 24 || bits == 32)) && !isFloat) {
            failure_.fail("the source's sample format cannot be encoded (" + std::to_string(bits) +
                          "-bit, format tag " + std::to_string(info->formatTag) + ")");
            return false;
        }
        s.offset = info->dataOffset;
        s.bytes = info->dataBytes;
        s.rate = info->format.sampleRate;
        s.channels = info->format.channels;
        s.bytesPerSample = bits / 8;
        s.isFloat = isFloat;
        return true;
    }
    if (std::fseek(f, 0, SEEK_END) != 0) return false;
    const long size = std::ftell(f);
    if (size < 0) return false;
    s.offset = 0;
    s.rate = unsigned(rate_);
    s.channels = unsigned(numChan_);
    s.bytesPerSample = 2;
    // Drops a trailing partial frame: 1001 bytes of stereo leave 1001 - 1001 % 4 = 1000. The open
    // encoder guarantees a channel count above zero here.
    s.bytes = uint64_t(size) - uint64_t(size) % (2u * s.channels);
    return true;
}

faacEncConfiguration EncodeJob::configuration(unsigned channels, unsigned inputFormat) const {
    // Starts from a copy of the encoder's own configuration, so fields not set below keep its
    // values.
    faacEncConfiguration cfg = *faacEncGetCurrentConfiguration(encoder_);
    cfg.mpegVersion = settings_.mpegVersion != 0 ? MPEG2 : MPEG4;
    cfg.aacObjectType = settings_.aacObjectType != 0 ? LOW : MAIN;
    cfg.allowMidside = settings_.midSide;
    cfg.useLfe = settings_.useLfe;
    cfg.useTns = settings_.useTns;
    // The host gives kbit/s for all channels, faac wants bit/s per channel: 128 for stereo becomes
    // 128 * 1000 / 2 = 64000. Zero leaves the rate to quantqual.
    cfg.bitRate = settings_.bitrate > 0 ? static_cast<unsigned long>(settings_.bitrate) * 1000 / channels : 0;
    cfg.bandWidth = settings_.bandwidth > 0 ? unsigned(settings_.bandwidth) : 0;
    cfg.quantqual = settings_.quantQual > 0 ? static_cast<unsigned long>(settings_.quantQual) : 0;
    // 1 selects ADTS, whichever outputFormat the host stored.
    cfg.outputFormat = 1;
    cfg.inputFormat = inputFormat;
    return cfg;
}

namespace {

// Progress counts are 32-bit: sources past 2 GiB report both counts scaled down alike.
int shiftFor(uint64_t total) {
    // 3 GiB is 3221225472, too large for int32_t; one shift gives 1610612736, which fits, so the
    // result is 1.
    int shift = 0;
    while ((total >> shift) > 0x7FFFFFFFull) ++shift;
    return shift;
}

}  // namespace

void EncodeJob::setSourceFile(const std::string& path) { sourceFile_ = path; }
std::string EncodeJob::sourceFile() const { return sourceFile_; }
void EncodeJob::setDestFile(const std::string& path) { destFile_ = path; }
std::string EncodeJob::destFile() const { return destFile_; }
bool EncodeJob::encoderOpen() const { return encoder_ != nullptr; }

std::string faacGetVersion() {
    char* id = nullptr;
    faacEncGetVersion(&id, nullptr);
    return id ? id : "";
}

int32_t EncodeJob::faacInit(int32_t sampleRate, int16_t numChan) {
    failure_ = {};
    if (sampleRate <= 0 || numChan <= 0 || !openEncoder(static_cast<unsigned long>(sampleRate), unsigned(numChan))) {
        closeEncoder();
        // The refused format is kept although no encoder is open; a convert that follows stops at
        // its encoder check and reports the reason stored below.
        rate_ = sampleRate > 0 ? static_cast<unsigned long>(sampleRate) : 0;
        numChan_ = numChan;
        failure_.fail("cannot open the encoder for " + std::to_string(sampleRate) + " Hz, " +
                      std::to_string(numChan) + " channels");
        return 0;
    }
    return int32_t(inputSamples_);
}

int16_t EncodeJob::faacConfig(bool midSide, bool useLfe, int16_t outputFormat, int16_t mpegVersion,
                              int16_t aacObjectType, int32_t bandwidth, int32_t bitrate, bool useTns,
                              int32_t quantQual) {
    // Filled by position, so the order must match the members of Settings, where useTns comes
    // before outputFormat.
    settings_ = {uint8_t(midSide), uint8_t(useLfe), uint8_t(useTns), outputFormat, mpegVersion, aacObjectType,
                 bandwidth,        bitrate,         quantQual};
    // The settings are tried on the encoder FaacInit opened, so a host learns now whether they are taken.
    if (!encoder_) {
        failure_.fail("the settings cannot be tried: the encoder is not open");
        return 0;
    }
    faacEncConfiguration cfg = configuration(unsigned(numChan_), FAAC_INPUT_16BIT);
    if (!faacEncSetConfiguration(encoder_, &cfg)) {
        failure_.fail(std::string("the encoder refused the settings: ") + faacEncGetLastError(encoder_));
        return 0;
    }
    return 1;
}

// Takes effect when convert next tests the flag, between blocks. convert clears it on entry, so a
// cancel sent before the job starts is lost.
void EncodeJob::cancelConvert() { cancelRequested_ = 1; }

const std::string& EncodeJob::lastError() const { return failure_.reason; }
bool EncodeJob::lastErrorOutOfSpace() const { return failure_.outOfSpace; }

void EncodeJob::convert(const ConversionFn& conversion) {
    cancelRequested_ = 0;
    // What faacInit could not open is this job's reason.
    const std::string initError = failure_.reason;
    failure_ = {};
    if (!encoder_) return failure_.fail(initError.empty() ? std::string("the encoder was not opened") : initError);

    File src(std::fopen(sourceFile_.c_str(), "rb"));
    if (!src) {
        failure_.fail("cannot open the source " + sourceFile_);
        closeEncoder();
        return;
    }
    Source s;
    if (!describeSource(src.get(), s) || std::fseek(src.get(), long(s.offset), SEEK_SET) != 0) {
        closeEncoder();
        return;
    }
    // Reopening also changes inputSamples_ and maxOutputBytes_, so this has to precede the buffer
    // sizing. The new encoder has none of the settings faacConfig tried, hence the configuration
    // below.
    if (s.rate != rate_ || s.channels != unsigned(numChan_)) {
        if (!openEncoder(s.rate, s.channels)) {
            failure_.fail("cannot encode " + std::to_string(s.rate) + " Hz, " + std::to_string(s.channels) +
                          " channels to AAC");
            return;
        }
    }

    faacEncConfiguration cfg =
        configuration(s.channels, s.bytesPerSample == 2 && !s.isFloat ? FAAC_INPUT_16BIT : FAAC_INPUT_FLOAT);
    if (!faacEncSetConfiguration(encoder_, &cfg)) {
        failure_.fail(std::string("the encoder refused the settings: ") + faacEncGetLastError(encoder_));
        closeEncoder();
        return;
    }

    const std::filesystem::path destPath(destFile_);
    std::error_code ec;
    // Compares the files themselves, not the spelling of the paths, so links are caught too. A
    // destination that does not exist yet gives false and the job goes on.
    if (std::filesystem::equivalent(sourceFile_, destPath, ec)) {
        // Creating the output would truncate the source before it is read.
        failure_.fail("the destination " + destFile_ + " is the source file");
        closeEncoder();
        return;
    }
    // Never through a link swapped in under the name: it would empty someone's file.
    const int dstFd = file::openForRewrite(destFile_);
    File dst(dstFd >= 0 ? ::fdopen(dstFd, "wb") : nullptr);
    // When fdopen fails nobody owns the descriptor, so it is closed by hand; on success the stream
    // owns it.
    if (!dst && dstFd >= 0) ::close(dstFd);
    if (!dst) {
        failure_.fail("cannot create " + destFile_);
        closeEncoder();
        return;
    }

    const size_t blockValues = inputSamples_;
    std::vector<uint8_t> raw(blockValues * s.bytesPerSample);
    std::vector<float> floats(cfg.inputFormat == FAAC_INPUT_FLOAT ? blockValues : 0);
    std::vector<unsigned char> out(maxOutputBytes_);
    const int shift = shiftFor(s.bytes);
    const int32_t total = int32_t(s.bytes >> shift);
    uint64_t read = 0;
    bool failed = false;
    while (cancelRequested_ != 1) {
        const uint64_t left = s.bytes - read;
        const size_t want = size_t(std::min<uint64_t>(raw.size(), left));
        // Once the source is used up, want is 0 and the encoder is called with no input, which
        // makes it hand out the frames it still holds.
        const size_t got = want ? std::fread(raw.data(), 1, want, src.get()) : 0;
        // The byte count was fixed beforehand, so a short read means an error or a file that
        // shrank, not a normal end.
        if (got != want) {
            failure_.fail("cannot read the source " + sourceFile_);
            failed = true;
            break;
        }
        const size_t n = got / s.bytesPerSample;
        read += got;
        const void* input = raw.data();
        if (!floats.empty()) {
            toFloat16Scale(s, raw.data(), n, floats.data());
            input = floats.data();
        }
        const int k = faacEncEncode(encoder_, input, unsigned(n), out.data(), unsigned(out.size()));
        if (k < 0) {
            failure_.fail(std::string("encoding failed: ") + faacEncGetLastError(encoder_));
            failed = true;
            break;
        }
        if (k > 0 && std::fwrite(out.data(), 1, size_t(k), dst.get()) != size_t(k)) {
            failure_.failedWrite(destFile_);
            failed = true;
            break;
        }
        if (conversion) conversion(int32_t(read >> shift), total);
        // No input left and nothing more to flush: the stream is complete.
        if (n == 0 && k == 0) break;
    }
    src.reset();
    // Buffered bytes may reach the disk only now, so a full disk can first show here. The stream
    // is released to see the result of fclose; an earlier failure keeps its own reason.
    if (std::fclose(dst.release()) != 0 && !failed) {
        failure_.failedWrite(destFile_);
        failed = true;
    }
    closeEncoder();
    if (failed) {
        // An incomplete stream must not pass for a finished one; it is this job's own file.
        if (std::filesystem::is_regular_file(destPath, ec)) std::filesystem::remove(destPath, ec);
    }
}

}  // namespace pl::gorsemont
