#include "controls/Ostrafen/ostrafen_job.h"

#include <atomic>

namespace pl::ostrafen {

namespace {
pl::CancelFlag gCancelRequested{0};
std::atomic<int32_t> gQuality{0};
std::string gLastReason;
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
        gLastReason = describe(r);
        return 0;
    }
    gLastReason.clear();
    return 1;
}

std::string lastReason() { return gLastReason; }

void setQuality(int32_t quality) { gQuality = quality; }
void cancel() { gCancelRequested = 1; }

}  // namespace pl::ostrafen
