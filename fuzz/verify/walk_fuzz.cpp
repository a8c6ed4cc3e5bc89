// Damaged outputs through the walk that proves the converter's outputs whole. The fuzzer's input
// picks one real output of our encoders (outputs/) and a list of damages to it: a byte flipped,
// the file cut short, a run of bytes taken out, a run of bytes doubled. Whatever the damage, a
// file the walk calls whole must decode in full to at least the length the walk claims: a walk
// that accepted a file which decodes shorter would let a damaged output pass as done.
//
// Input: [output index] then 6-byte damages [kind][position, 4 bytes LE][amount].

#include "fuzz/support/work_dir.h"
#include "platform/audio/audio_file_reader.h"
#include "platform/verify/output_walk.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

struct Output {
    std::string ext;
    std::vector<uint8_t> bytes;
};

const std::vector<Output>& outputs() {
    static const std::vector<Output> all = [] {
        std::vector<Output> v;
        std::vector<fs::path> files;
        for (const auto& e : fs::directory_iterator(PL_WALK_OUTPUTS)) files.push_back(e.path());
        std::sort(files.begin(), files.end());
        for (const auto& p : files) {
            std::ifstream f(p, std::ios::binary);
            v.push_back({"." + p.filename().string(), {std::istreambuf_iterator<char>(f), {}}});
        }
        if (v.empty()) std::abort();
        return v;
    }();
    return all;
}

void damage(std::vector<uint8_t>& b, const uint8_t* op) {
    if (b.empty()) return;
    const size_t at = (uint32_t(op[1]) | uint32_t(op[2]) << 8 | uint32_t(op[3]) << 16 | uint32_t(op[4]) << 24) % b.size();
    const size_t amount = size_t(op[5]) + 1;
    switch (op[0] % 4) {
    case 0: b[at] ^= op[5] ? op[5] : 1; break;
    case 1: b.resize(at); break;
    case 2: b.erase(b.begin() + long(at), b.begin() + long(std::min(b.size(), at + amount))); break;
    default: {
        const std::vector<uint8_t> run(b.begin() + long(at), b.begin() + long(std::min(b.size(), at + amount)));
        b.insert(b.begin() + long(at), run.begin(), run.end());
        break;
    }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const Output& original = outputs()[data[0] % outputs().size()];
    std::vector<uint8_t> bytes = original.bytes;
    for (size_t i = 1; i + 6 <= size; i += 6) damage(bytes, data + i);

    const pl::verify::Walk walk = pl::verify::walkAudio(bytes);
    if (!walk.whole()) return 0;
    const std::string path = pl::fuzz::workDir("pl-walk-fuzz").string() + "/output" + original.ext;
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return 0;
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    if (std::fclose(f) != 0 || !written) return 0;

    pl::audio::AudioFileReader r;
    int64_t values = 0;
    if (r.OpenRead(path)) {
        for (;;) {
            const auto block = r.ReadArray(65536);
            if (block.empty()) break;
            values += static_cast<int64_t>(block.size());
        }
    }
    const double decoded = r.ChannelCount() > 0 && r.PCMSampleRate() > 0 && r.Status() >= 0
                               ? static_cast<double>(values) / r.ChannelCount() / r.PCMSampleRate()
                               : 0.0;
    unlink(path.c_str());
    // A decoder's trimming of the start and the end stays within a few frames.
    if (decoded + 0.05 < walk.seconds()) {
        std::fprintf(stderr, "%s walked whole at %.3f s but decodes to %.3f s\n", walk.format, walk.seconds(), decoded);
        std::abort();
    }
    return 0;
}
