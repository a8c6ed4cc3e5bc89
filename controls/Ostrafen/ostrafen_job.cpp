#include "controls/Ostrafen/ostrafen_job.h"

#include <atomic>

namespace pl::ostrafen {

namespace {
std::atomic<int32_t> gQuality{0};
}  // namespace

int32_t EncodeJob::encodeFile(const std::string& inFile, const std::string& outFile, const ProgressFn& progress) {
    cancelRequested_ = 0;
    EncodeRequest rq;
    rq.inFile = inFile;
    rq.outFile = outFile;
    rq.quality = gQuality.load();
    rq.progress = progress;
    rq.cancel = &cancelRequested_;
    const auto analyser = makeFrameAnalyser();
    rq.analyser = analyser.get();
    const EncodeResult r = encode(rq);
    // A stream cut where its decoder program stopped sending is kept, but is no success.
    if (!wroteStream(r.status) || r.status == EncodeStatus::DecoderStalled) {
        lastReason_ = describe(r);
        return 0;
    }
    lastReason_.clear();
    return 1;
}

void setQuality(int32_t quality) { gQuality = quality; }

}  // namespace pl::ostrafen
