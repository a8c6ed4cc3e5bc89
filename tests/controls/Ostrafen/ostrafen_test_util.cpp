/*
 * Builds WAV files byte by byte in memory, makes the signals that go into them, and decodes
 * encoder output through libmpcdec for comparison. Samples are floats in 16-bit units throughout:
 * writeWav scales them to the file's width, and decodeMpc scales the decoder's output back to the
 * same units, so snrDb can compare input and output directly. The functions share no state.
 */
#include "ostrafen_test_util.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mpc/mpcdec.h>
#include <random>

namespace pl::ostrafen::test {

namespace {
// Appends the low n bytes of v, lowest first: 0x1234 with n = 2 becomes 34 12. Higher bytes are
// dropped, which lets callers pass wider values.
void le(std::vector<uint8_t>& o, uint64_t v, int n) {
    for (int i = 0; i < n; ++i) o.push_back(uint8_t(v >> (8 * i)));
}
}  // namespace

std::vector<uint8_t> chunk(const char id[4], const std::vector<uint8_t>& body) {
    std::vector<uint8_t> o(id, id + 4);
    // The size field counts the body without the pad byte: a body of 3 gives a size of 3 but 12
    // bytes in all, since RIFF chunks start at even offsets.
    le(o, body.size(), 4);
    o.insert(o.end(), body.begin(), body.end());
    if (body.size() & 1) o.push_back(0);
    return o;
}

std::vector<uint8_t> extensibleFmt(uint16_t subFormat, uint16_t validBits, uint32_t channelMask) {
    std::vector<uint8_t> e;
    // 22 counts what follows this field: 2 + 4 + 4 + 12 bytes.
    le(e, 22, 2);
    le(e, validBits, 2);
    le(e, channelMask, 4);
    le(e, subFormat, 4);
    for (uint8_t b : {0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}) e.push_back(b);
    return e;
}

void writeWav(const std::filesystem::path& p, const WavSpec& s, const std::vector<float>& v) {
    std::vector<uint8_t> data;
    // Rounds up to whole bytes, so 12 bits take 2 bytes and 20 bits take 3.
    const int bytes = (s.bits + 7) / 8;
    for (float x : v) {
        // Limits the value before scaling; at 32 bits the largest result is 32767 * 65536 =
        // 2147418112, which still fits an int32_t.
        const double c = std::clamp<double>(x, -32768.0, 32767.0);
        switch (bytes) {
        case 1: data.push_back(uint8_t(std::lround(c / 256.0) + 128)); break;
        case 2: le(data, uint16_t(int16_t(std::lround(c))), 2); break;
        case 3: le(data, uint32_t(int32_t(std::lround(c * 256.0))), 3); break;
        default: le(data, uint32_t(int32_t(std::lround(c * 65536.0))), 4); break;
        }
    }
    std::vector<uint8_t> fmt;
    le(fmt, s.formatTag, 2);
    le(fmt, s.channels, 2);
    le(fmt, s.rate, 4);
    // The cast widens the product to 64 bits before le() keeps its low 4 bytes.
    le(fmt, uint64_t(s.rate) * s.channels * bytes, 4);
    le(fmt, s.channels * bytes, 2);
    le(fmt, s.bits, 2);
    fmt.insert(fmt.end(), s.fmtExtension.begin(), s.fmtExtension.end());
    std::vector<uint8_t> body{'W', 'A', 'V', 'E'};
    body.insert(body.end(), s.before.begin(), s.before.end());
    auto f = chunk("fmt ", fmt);
    body.insert(body.end(), f.begin(), f.end());
    body.insert(body.end(), s.between.begin(), s.between.end());
    std::vector<uint8_t> d{'d', 'a', 't', 'a'};
    // The data chunk is put together by hand, not with chunk(), so that its size field can differ
    // from the bytes present. A negative override means the real size; 0 is a real override.
    le(d, s.dataSizeOverride >= 0 ? uint64_t(s.dataSizeOverride) : data.size(), 4);
    d.insert(d.end(), data.begin(), data.end());
    body.insert(body.end(), d.begin(), d.end());
    body.insert(body.end(), s.after.begin(), s.after.end());
    std::vector<uint8_t> file{'R', 'I', 'F', 'F'};
    // Counts "WAVE" and all chunks as they really are, even when the data size is overridden.
    le(file, body.size(), 4);
    file.insert(file.end(), body.begin(), body.end());
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
}

std::vector<float> tones(uint32_t frames, uint32_t rate, std::initializer_list<std::pair<double, double>> fa,
                         uint32_t seed, float noise) {
    std::vector<float> v(frames);
    // Seeded afresh on each call, so equal arguments give equal samples; two channels need
    // different seeds to get different noise.
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    for (uint32_t i = 0; i < frames; ++i) {
        double s = 0;
        for (auto [f, a] : fa) s += a * std::sin(2 * M_PI * f * i / rate);
        v[i] = float(s) + (noise > 0 ? noise * u(rng) : 0.0f);
    }
    return v;
}

std::vector<float> interleave(const std::vector<float>& l, const std::vector<float>& r) {
    std::vector<float> v;
    v.reserve(l.size() * 2);
    // The length comes from l, so r must be at least as long.
    for (size_t i = 0; i < l.size(); ++i) {
        v.push_back(l[i]);
        v.push_back(r[i]);
    }
    return v;
}

Decoded decodeMpc(const std::filesystem::path& p, uint64_t seekTo, uint32_t maxSamples) {
    Decoded d;
    mpc_reader reader;
    if (mpc_reader_init_stdio(&reader, p.c_str()) != MPC_STATUS_OK) return d;
    mpc_demux* demux = mpc_demux_init(&reader);
    if (!demux) {
        mpc_reader_exit_stdio(&reader);
        return d;
    }
    mpc_streaminfo si;
    mpc_demux_get_info(demux, &si);
    d.rate = si.sample_freq;
    d.channels = si.channels;
    d.maxBand = si.max_band;
    d.ms = si.ms;
    d.streamVersion = si.stream_version;
    // The header's count includes the silence at the start, which is taken off here.
    d.samples = si.samples - si.beg_silence;
    d.profile = si.profile;
    d.pns = si.pns;
    // Set once the header is read; a failed seek or decode clears it again, but the header fields
    // and the samples decoded so far stay in the result.
    d.ok = true;
    if (seekTo > 0 && mpc_demux_seek_sample(demux, seekTo) != MPC_STATUS_OK) d.ok = false;
    std::vector<MPC_SAMPLE_FORMAT> buf(MPC_DECODER_BUFFER_LENGTH);
    // The limit is tested between frames and whole frames are appended, so the result can be
    // longer than maxSamples.
    while (d.ok && d.left.size() < maxSamples) {
        mpc_frame_info fi;
        fi.buffer = buf.data();
        if (mpc_demux_decode(demux, &fi) != MPC_STATUS_OK) {
            d.ok = false;
            break;
        }
        // libmpcdec marks the end of the stream with bits == -1, which is not an error.
        if (fi.bits == -1) break;
        for (uint32_t i = 0; i < fi.samples; ++i) {
            d.left.push_back(buf[i * si.channels] * 32768.0f);
            // For mono the single channel is copied to the right, so both vectors always have the
            // same length.
            d.right.push_back(buf[i * si.channels + (si.channels > 1 ? 1 : 0)] * 32768.0f);
        }
    }
    mpc_demux_exit(demux);
    mpc_reader_exit_stdio(&reader);
    return d;
}

double snrDb(const std::vector<float>& a, const std::vector<float>& b, size_t from, size_t to) {
    double s = 0, n = 0;
    for (size_t i = from; i < to && i < a.size() && i < b.size(); ++i) {
        s += double(a[i]) * a[i];
        n += double(a[i] - b[i]) * (a[i] - b[i]);
    }
    // An error of 1 on a signal of 100 gives 40 dB. The floor on n keeps identical signals from
    // dividing by zero; a silent a or an empty range gives minus infinity.
    return 10.0 * std::log10(s / std::max(n, 1e-12));
}

std::vector<uint8_t> readBytes(const std::filesystem::path& p) {
    // A file that can't be opened gives an empty vector, not an error.
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace pl::ostrafen::test
