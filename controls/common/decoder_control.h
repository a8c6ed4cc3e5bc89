#pragma once

#include <string>

#include "controls/common/decoder_interface.h"
#include "controls/common/percent_decoder.h"
#include "platform/com/error_info.h"

namespace pl::codecs {

// One control instance's job: each instance owns its own, so two instances decode two files at
// once and a cancel reaches only its own decode.
struct DecoderJob {
    explicit DecoderJob(PercentDecoder::Kind kind) : decoder(kind) {}
    PercentDecoder decoder;
    std::string input;
    std::string output;
};

// The members of IDecoderControl on the instance's job. Derived adds what only it has and its
// dispatch table, binding these members with pl::com::method<Derived> / property<Derived>.
template <class Iface, class Derived>
class DecoderControl : public pl::com::ControlBase<Iface, Derived> {
public:
    DecoderControl(const pl::com::ServerInfo& info, PercentDecoder::Kind kind, pl::com::DispId progressEvent)
        : pl::com::ControlBase<Iface, Derived>(info), job_(kind), progressEvent_(progressEvent) {}

    std::string InputFile() override { return job_.input; }
    void SetInputFile(const std::string& path) override { job_.input = path; }
    std::string OutputFile() override { return job_.output; }
    void SetOutputFile(const std::string& path) override { job_.output = path; }
    int32_t Decode() override {
        const int32_t result =
            job_.decoder.decode(job_.input, job_.output, [this](int16_t p) { this->fire(progressEvent_, {p}); });
        // The host learns why through the frame's error info; the answer stays as it was.
        if (result != PercentDecoder::kSuccess)
            pl::com::setErrorInfo({job_.decoder.lastError(), job_.decoder.outOfSpace()});
        else if (const auto& lost = job_.decoder.lastLoss(); lost.any() || lost.endMissing || !lost.unmeasured.empty())
            pl::com::setErrorInfo({{}, false, lost.seconds, lost.from, lost.cut, lost.unmeasured, lost.endMissing});
        return result;
    }
    float Duration() override { return job_.decoder.duration(job_.input); }
    void Cancel() override { job_.decoder.cancel(); }

protected:
    const DecoderJob& job() const { return job_; }

private:
    DecoderJob job_;
    pl::com::DispId progressEvent_;
};

}  // namespace pl::codecs
