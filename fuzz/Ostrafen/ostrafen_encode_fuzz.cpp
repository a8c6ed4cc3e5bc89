// Hostile input files through the Musepack encoder: it either refuses them and leaves nothing
// at the output's name, or writes a stream that libmpcdec opens and decodes to the length its
// header announces.

#include <mpc/mpcdec.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

#include "controls/Ostrafen/encoder.h"
#include "controls/Ostrafen/model/psy_analyser.h"
#include "controls/Ostrafen/simple_analyser.h"
#include "fuzz/support/work_dir.h"

namespace fs = std::filesystem;

namespace {

uint64_t decodedSamples(const fs::path& p, uint64_t* announced) {
    mpc_reader reader;
    if (mpc_reader_init_stdio(&reader, p.c_str()) != MPC_STATUS_OK) std::abort();
    mpc_demux* demux = mpc_demux_init(&reader);
    if (!demux) std::abort();
    mpc_streaminfo si;
    mpc_demux_get_info(demux, &si);
    *announced = si.samples;
    static MPC_SAMPLE_FORMAT buf[MPC_DECODER_BUFFER_LENGTH];
    uint64_t total = 0;
    for (;;) {
        mpc_frame_info fi;
        fi.buffer = buf;
        if (mpc_demux_decode(demux, &fi) != MPC_STATUS_OK || fi.bits == -1) break;
        total += fi.samples;
    }
    mpc_demux_exit(demux);
    mpc_reader_exit_stdio(&reader);
    return total;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const fs::path& dir = pl::fuzz::workDir("ostrafen-fuzz");
    const fs::path in = dir / "in.wav", out = dir / "out.mpc";
    std::ofstream(in, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(data), std::streamsize(size));
    std::error_code ec;
    fs::remove(out, ec);
    // Half the inputs go through the psychoacoustic model, half through the plain analyser.
    auto analyser = size > 1 && (data[1] & 1) ? pl::ostrafen::makePsyAnalyser() : pl::ostrafen::makeSimpleAnalyser();
    pl::ostrafen::EncodeRequest rq;
    rq.inFile = in.string();
    rq.outFile = out.string();
    rq.quality = size > 0 ? data[0] % 12 : 0;
    rq.analyser = analyser.get();
    const auto r = pl::ostrafen::encode(rq);
    if (!pl::ostrafen::wroteStream(r.status)) {
        if (fs::exists(out)) std::abort();
        return 0;
    }
    uint64_t announced = 0;
    const uint64_t got = decodedSamples(out, &announced);
    if (announced != r.samples) std::abort();
    if (announced > 0 && got != announced) std::abort();
    return 0;
}
