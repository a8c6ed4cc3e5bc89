// bench_run_cutter FILE: opens FILE as the cutter's document (one decoding pass into the private
// temporary WAV while the peaks are gathered), prints its length and peak count, and closes it.
#include "engine/cutter/cut_document.h"

#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: bench_run_cutter FILE\n");
        return 2;
    }
    pl::cutter::KeepRunningFlag keep{false};
    pl::cutter::CutDocument doc(keep);
    const auto status = doc.Open(argv[1], nullptr);
    if (status != pl::cutter::OpenStatus::Opened) {
        std::fprintf(stderr, "%s: %s\n", argv[1], doc.LastError().c_str());
        return 1;
    }
    std::printf("%lld samples, %zu peaks\n", static_cast<long long>(doc.TotalSamples()), doc.Peaks().size());
    return 0;
}
