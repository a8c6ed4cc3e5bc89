/*
 * Offers the WAV to FLAC job as a control with a single method. Encode receives the paths and the
 * level as arguments and keeps nothing between calls, so this class holds no job state of its own.
 * Progress flows from the job through a lambda to the Conversion event, and the outcome comes back
 * as a number, with the reason for a failure going to stderr. serverInfo() describes the control
 * to the server macro at the end.
 */
#include <cstdio>

#include "platform/codecs/Wendsley_Encoder/flac_encode_job.h"
#include "platform/codecs/Wendsley_Encoder/wendsley_encoder.h"

namespace pl::wendsley_encoder {

namespace {

pl::com::Module g_module;
const pl::com::ServerInfo& serverInfo();

class CWendsleyEncoderCtrl final : public pl::com::ControlBase<IWendsleyEncoder, CWendsleyEncoderCtrl> {
public:
    CWendsleyEncoderCtrl() : ControlBase(serverInfo()) {}

    // Answers 1 for success and 0 for failure. The level is not checked here: 9, for instance, is
    // turned down by the job's own range check and comes back as 0.
    int32_t Encode(const std::string& inputWav, const std::string& outputFlac, int16_t level) override {
        // Capturing this is sound because the job calls the lambda only while it runs and keeps no
        // copy after it returns.
        const auto result = pl::flacenc::encodeWavToFlac(inputWav, outputFlac, level, [this](int16_t percent) {
            fire(kEventConversion, {percent});
        });
        if (!result.ok) std::fprintf(stderr, "Wendsley_Encoder: %s\n", result.error.c_str());
        return result.ok ? 1 : 0;
    }

    static const pl::com::DispatchTable<CWendsleyEncoderCtrl>& dispatchTable() {
        using C = CWendsleyEncoderCtrl;
        // A late-bound call must bring exactly three arguments; with another count the table
        // answers kBadParamCount and Encode does not run.
        static const pl::com::DispatchTable<C> table{
            pl::com::method(kDispEncode, "Encode", &C::Encode),
        };
        return table;
    }
};

const pl::com::ServerInfo& serverInfo() {
    // Built on the first call and shared afterwards, so the returned reference stays valid for
    // later callers.
    static const pl::com::ServerInfo info = [] {
        pl::com::ServerInfo i;
        i.module = &g_module;
        i.typeLib.libId = kLibId;
        i.typeLib.name = "WENDSLEY_ENCODERLib";
        i.typeLib.help = "Wendsley_Encoder ActiveX Control module";
        i.typeLib.dispatch = {IWendsleyEncoder::iid(), "_DWendsley_Encoder",
                              "Dispatch interface for Wendsley_Encoder Control"};
        i.typeLib.events = {kEventsIid, "_DWendsley_EncoderEvents", "Event interface for Wendsley_Encoder Control"};
        i.typeLib.coclassName = "Wendsley_Encoder";
        i.typeLib.coclassHelp = "Wendsley_Encoder Control";
        i.typeLib.members = pl::com::describeMembers<CWendsleyEncoderCtrl>();
        i.typeLib.eventMembers = {{kEventConversion, "Conversion", pl::com::InvokeKind::Method}};
        i.clsid = kClsid;
        i.progId = kProgId;
        i.displayName = "Wendsley_Encoder Control";
        i.propPageClsid = kPropPageClsid;
        i.propPageProgId = "WENDSLEY_ENCODER.Wendsley_EncoderPropPage.1";
        i.propPageName = "Wendsley_Encoder Property Page";
        i.aboutCaption = "About Wendsley_Encoder Control";
        i.aboutText = "Wendsley_Encoder Control, Version 1.0";
        i.createControl = []() -> pl::com::IUnknown* {
            return static_cast<IWendsleyEncoder*>(new CWendsleyEncoderCtrl());
        };
        return i;
    }();
    return info;
}

}  // namespace

}  // namespace pl::wendsley_encoder

PL_COM_DEFINE_SERVER(pl::wendsley_encoder::serverInfo)
