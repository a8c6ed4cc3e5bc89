// Our side of the Musepack encode benchmark: the encoder control's job on one WAV file.
//   bench_run_ostrafen in.wav out.mpc [quality]
#include <cstdio>
#include <cstdlib>

#include "controls/Ostrafen/ostrafen_job.h"

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s in.wav out.mpc [quality]\n", argv[0]);
        return 2;
    }
    if (argc > 3) pl::ostrafen::setQuality(std::atoi(argv[3]));
    return pl::ostrafen::EncodeJob().encodeFile(argv[1], argv[2], {}) == 1 ? 0 : 1;
}
