#include "controls/Ostrafen/ostrafen_job.h"

#include <atomic>
#include <cstdio>

namespace pl::ostrafen {

namespace {
std::atomic<uint8_t> gCancelRequested{0};
std::atomic<int32_t> gQuality{0};
}  // namespace

int32_t encodeFile(const std::string& inFile, const std::string& outFile, const ProgressFn& progress) {
    gCancelRequested = 0;
    EncodeRequest rq;
    rq.inFile = inFile;
    rq.outFile = outFile;
    rq.quality = gQuality.load();
    rq.progress = progress;
    rq.cancel = &gCancelRequested;
    const auto analyser = makeFrameAnalyser();
    rq.analyser = analyser.get();
    const EncodeResult r = encode(rq);
    if (!wroteStream(r.status)) {
        std::fprintf(stderr, "Ostrafen: %s: %s\n", inFile.c_str(), statusText(r.status));
        return 0;
    }
    return 1;
}

void setQuality(int32_t quality) { gQuality = quality; }
void cancel() { gCancelRequested = 1; }

}  // namespace pl::ostrafen
