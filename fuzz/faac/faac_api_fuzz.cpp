// Drives the faac-compatible API with fuzzed formats, configurations, call sequences and
// samples, and checks its rules: a refused format gives no encoder, the configuration is fixed
// once encoding starts, a failure is final, output never exceeds the buffer, and every ADTS
// frame starts with a header that states its own length.

#include "platform/faac/faac.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

using namespace pl::faac;

namespace {

class Bytes {
public:
    Bytes(const uint8_t* d, size_t n) : d_(d), n_(n) {}
    uint8_t next() { return pos_ < n_ ? d_[pos_++] : 0; }
    uint16_t next16() { return uint16_t(next() | next() << 8); }
    bool done() const { return pos_ >= n_; }
    const uint8_t* rest(size_t& n) const {
        n = n_ - pos_;
        return d_ + pos_;
    }

private:
    const uint8_t* d_;
    size_t n_;
    size_t pos_ = 0;
};

void check(bool ok) {
    if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const unsigned long rates[] = {96000, 88200, 64000, 48000, 44100, 32000, 24000,
                                          22050, 16000, 12000, 11025, 8000, 7350, 44000};
    Bytes in(data, size);
    const unsigned long rate = rates[in.next() % 14];
    const unsigned channels = in.next() % 10;
    unsigned long inputSamples = 0, maxOut = 0;
    faacEncHandle h = faacEncOpen(rate, channels, &inputSamples, &maxOut);
    if (!h) return 0;
    check(inputSamples == 1024ul * channels && maxOut > 0);

    faacEncConfiguration cfg = *faacEncGetCurrentConfiguration(h);
    cfg.mpegVersion = in.next() % 3;
    cfg.aacObjectType = in.next() % 5;
    cfg.inputFormat = in.next() % 5;
    cfg.outputFormat = in.next() % 3;
    cfg.allowMidside = in.next() & 1;
    cfg.useTns = in.next() & 1;
    cfg.bitRate = in.next() * 1000ul;
    cfg.quantqual = in.next() * 4ul;
    cfg.bandWidth = in.next16();
    const int accepted = faacEncSetConfiguration(h, &cfg);
    const faacEncConfiguration now = *faacEncGetCurrentConfiguration(h);
    if (accepted) check(now.inputFormat == cfg.inputFormat && now.outputFormat == cfg.outputFormat);

    std::vector<uint8_t> samples(4 * inputSamples + 64);
    std::vector<unsigned char> out(maxOut);
    bool failed = false, started = false;
    for (int op = 0; op < 48 && !in.done(); ++op) {
        const uint8_t kind = in.next() % 8;
        if (kind == 7) {
            faacEncConfiguration again = *faacEncGetCurrentConfiguration(h);
            const int r = faacEncSetConfiguration(h, &again);
            if (started) check(r == 0);
            continue;
        }
        unsigned n = 0;
        if (kind < 5) {
            n = unsigned(inputSamples);
        } else if (kind == 5) {
            n = in.next16() % unsigned(inputSamples + 8);  // may be too many or part of a frame
        }
        size_t left = 0;
        const uint8_t* src = in.rest(left);
        for (size_t i = 0; i < samples.size(); ++i) samples[i] = left ? src[i % left] : 0;
        unsigned bufferSize = unsigned(out.size());
        if (in.next() == 0xFF) bufferSize = in.next();  // sometimes too small
        const int k = faacEncEncode(h, samples.data(), n, out.data(), bufferSize);
        started = true;
        if (failed) check(k < 0);
        if (k < 0) {
            failed = true;
            check(faacEncGetLastError(h)[0] != '\0');
            continue;
        }
        check(unsigned(k) <= bufferSize);
        if (k > 0 && now.outputFormat == 1) {
            check(out[0] == 0xFF && (out[1] & 0xF6) == 0xF0);
            const int len = (out[3] & 3) << 11 | out[4] << 3 | out[5] >> 5;
            check(len == k);
        }
    }
    // Drain what is left; a finished encoder keeps answering 0.
    for (int i = 0; i < 8 && !failed; ++i) {
        const int k = faacEncEncode(h, nullptr, 0, out.data(), unsigned(out.size()));
        if (k < 0) failed = true;
        if (k == 0) break;
    }
    faacEncClose(h);
    return 0;
}
