/*
 * Offers WAV-to-FLAC encoding to hosts as a COM control. The dispatch table routes the host's call
 * to Encode, which runs the whole job before it returns and passes the encoder's progress on as
 * Conversion events. serverInfo() builds the one description of the control's identity, used both
 * by each instance's constructor and by the server definition at the end.
 */
#include "controls/Wendsley_Encoder/flac_encode_job.h"
#include "controls/Wendsley_Encoder/wendsley_encoder.h"

namespace pl::wendsley_encoder {

namespace {

pl::com::Module g_module;
// Declared ahead because the control's constructor calls it, while its definition needs the
// finished class as a template argument.
const pl::com::ServerInfo& serverInfo();

class CWendsleyEncoderCtrl final : public pl::com::ControlBase<IWendsleyEncoder, CWendsleyEncoderCtrl> {
public:
    CWendsleyEncoderCtrl() : ControlBase(serverInfo()) {}

    int32_t Encode(const std::string& inputWav, const std::string& outputFlac, int16_t level) override {
        // The callback borrows this control, which works because the result is only there once
        // encoding has ended.
        const auto result = pl::flacenc::encodeWavToFlac(inputWav, outputFlac, level, [this](int16_t percent) {
            fire(kEventConversion, {percent});
        });
        // The host learns why through the frame's error info.
        if (!result.ok) pl::com::setErrorInfo({result.error, false});
        // Failure is 0 here, unlike the -1 of the decoder controls.
        return result.ok ? 1 : 0;
    }

    static const pl::com::DispatchTable<CWendsleyEncoderCtrl>& dispatchTable() {
        using C = CWendsleyEncoderCtrl;
        static const pl::com::DispatchTable<C> table{
            pl::com::method(kDispEncode, "Encode", &C::Encode),
        };
        return table;
    }
};

const pl::com::ServerInfo& serverInfo() {
    using C = CWendsleyEncoderCtrl;
    // Built on the first call and then shared, so the reference handed out stays valid.
    static const pl::com::ServerInfo info = pl::com::controlServerInfo<IWendsleyEncoder, C>(g_module, {
        .libId = kLibId,
        .libName = "WENDSLEY_ENCODERLib",
        .libHelp = "Wendsley_Encoder ActiveX Control module",
        .dispatchName = "_DWendsley_Encoder",
        .dispatchHelp = "Dispatch interface for Wendsley_Encoder Control",
        .eventsIid = kEventsIid,
        .eventsName = "_DWendsley_EncoderEvents",
        .eventsHelp = "Event interface for Wendsley_Encoder Control",
        .events = {{kEventConversion, "Conversion", pl::com::InvokeKind::Method}},
        .coclassName = "Wendsley_Encoder",
        .coclassHelp = "Wendsley_Encoder Control",
        .clsid = kClsid,
        .progId = kProgId,
        .displayName = "Wendsley_Encoder Control",
        .propPageClsid = kPropPageClsid,
        .propPageProgId = "WENDSLEY_ENCODER.Wendsley_EncoderPropPage.1",
        .propPageName = "Wendsley_Encoder Property Page",
        .aboutCaption = "About Wendsley_Encoder Control",
        .aboutText = "Wendsley_Encoder Control, Version 1.0",
    });
    return info;
}

}  // namespace

}  // namespace pl::wendsley_encoder

PL_COM_DEFINE_SERVER(pl::wendsley_encoder::serverInfo)
