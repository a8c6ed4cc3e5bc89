/*
 * Publishes an AC3 decoder as a COM control. The control class adds only its dispatch table and
 * takes its behaviour from the shared decoder base, which it tells to decode AC3 and which event
 * number to use for progress. The server description ties that class to its identities and names,
 * and the macro at the end hands the description to the COM layer.
 */
#include "controls/Colmary/colmary.h"

#include "controls/common/decoder_control.h"

namespace pl::colmary {
namespace {

pl::com::Module g_module;
// Declared ahead because the constructor below needs it, while its definition needs the complete
// control class.
const pl::com::ServerInfo& serverInfo();

class CColmaryCtrl final : public pl::codecs::DecoderControl<IColmary, CColmaryCtrl> {
public:
    CColmaryCtrl() : DecoderControl(serverInfo(), pl::codecs::PercentDecoder::Kind::Ac3, kEventProgress) {}

    static const pl::com::DispatchTable<CColmaryCtrl>& dispatchTable() {
        using C = CColmaryCtrl;
        // Built on the first call and shared by all instances. A property pairs a getter with a
        // setter; a method has one handler.
        static const pl::com::DispatchTable<C> table{
            pl::com::property<C>(kOutputFile, "OutputFile", &C::OutputFile, &C::SetOutputFile),
            pl::com::property<C>(kInputFile, "InputFile", &C::InputFile, &C::SetInputFile),
            pl::com::method<C>(kDecode, "Decode", &C::Decode),
            pl::com::method<C>(kDuration, "Duration", &C::Duration),
            pl::com::method<C>(kCancel, "Cancel", &C::Cancel),
        };
        return table;
    }
};

const pl::com::ServerInfo& serverInfo() {
    // Built once, on first use. Designated initialisers must keep the order in which the fields
    // are declared, so a new entry has to go in its matching place.
    static const pl::com::ServerInfo info = pl::com::controlServerInfo<IColmary, CColmaryCtrl>(g_module, {
        .libId = pl::com::guid("{8B1C4E40-3F6A-4D2B-9E51-7A0C2D4F6B11}"),
        .libName = "COLMARYLib",
        .libHelp = "Colmary ActiveX Control module",
        .dispatchName = "_DColmary",
        .dispatchHelp = "Dispatch interface for Colmary Control",
        .eventsIid = kEventsIid,
        .eventsName = "_DColmaryEvents",
        .eventsHelp = "Event interface for Colmary Control",
        .events = {{kEventProgress, "Progress", pl::com::InvokeKind::Method}},
        .coclassName = "Colmary",
        .coclassHelp = "Colmary Control",
        .clsid = kClsid,
        .progId = kProgId,
        .displayName = "Colmary Control",
        .propPageClsid = pl::com::guid("{8B1C4E44-3F6A-4D2B-9E51-7A0C2D4F6B11}"),
        .propPageProgId = "COLMARY.ColmaryPropPage.1",
        .propPageName = "Colmary Property Page",
        .aboutCaption = "About Colmary Control",
        .aboutText = "Colmary Control, Version 1.0",
    });
    return info;
}

}  // namespace
}  // namespace pl::colmary

// Has to stay in this source file, since serverInfo sits in an unnamed namespace and cannot be
// reached from another one.
PL_COM_DEFINE_SERVER(pl::colmary::serverInfo)
