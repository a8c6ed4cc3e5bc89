/*
 * Declares an ActiveX decoder control and hands its description to the COM server macro at the
 * end. The control class adds no decoding of its own: it picks the MP4 AAC kind for the shared
 * DecoderControl base and maps dispatch numbers to members. serverInfo() and the class need each
 * other, the constructor taking the description and the description naming the class, so the
 * function is declared ahead of the class.
 */
#include "controls/Pendrith/marlquin2.h"

#include "controls/common/decoder_control.h"

namespace pl::marlquin2 {
namespace {

pl::com::Module g_module;
const pl::com::ServerInfo& serverInfo();

class CMarlquin2Ctrl final : public pl::codecs::DecoderControl<IMarlquin2, CMarlquin2Ctrl> {
public:
    CMarlquin2Ctrl() : DecoderControl(serverInfo(), pl::codecs::PercentDecoder::Kind::Mp4Aac, kEventProgress) {}

    static const pl::com::DispatchTable<CMarlquin2Ctrl>& dispatchTable() {
        using C = CMarlquin2Ctrl;
        // Built on the first call and then shared. The lines do not follow the numbers: Decode is
        // 5 but comes before Duration, 3.
        static const pl::com::DispatchTable<C> table{
            pl::com::property<C>(kInputFile, "InputFile", &C::InputFile, &C::SetInputFile),
            pl::com::property<C>(kOutputFile, "OutputFile", &C::OutputFile, &C::SetOutputFile),
            pl::com::method<C>(kDecode, "Decode", &C::Decode),
            pl::com::method<C>(kDuration, "Duration", &C::Duration),
            pl::com::method<C>(kCancel, "Cancel", &C::Cancel),
        };
        return table;
    }
};

const pl::com::ServerInfo& serverInfo() {
    // Built on the first call and kept from then on, so the reference handed to each control stays
    // valid.
    static const pl::com::ServerInfo info = pl::com::controlServerInfo<IMarlquin2, CMarlquin2Ctrl>(g_module, {
        .libId = pl::com::guid("{8B1C4E30-3F6A-4D2B-9E51-7A0C2D4F6B11}"),
        .libName = "MARLQUIN2Lib",
        .libHelp = "Marlquin2 ActiveX Control module",
        .dispatchName = "_DMarlquin2",
        .dispatchHelp = "Dispatch interface for Marlquin2 Control",
        .eventsIid = kEventsIid,
        .eventsName = "_DMarlquin2Events",
        .eventsHelp = "Event interface for Marlquin2 Control",
        .events = {{kEventProgress, "Progress", pl::com::InvokeKind::Method}},
        .coclassName = "Marlquin2",
        .coclassHelp = "Marlquin2 Control",
        .clsid = kClsid,
        .progId = kProgId,
        .displayName = "Marlquin2 Control",
        .propPageClsid = pl::com::guid("{8B1C4E34-3F6A-4D2B-9E51-7A0C2D4F6B11}"),
        .propPageProgId = "MARLQUIN2.Marlquin2PropPage.1",
        .propPageName = "Marlquin2 Property Page",
        .aboutCaption = "About Marlquin2 Control",
        .aboutText = "Marlquin2 Control, Version 1.0",
    });
    return info;
}

}  // namespace
}  // namespace pl::marlquin2

PL_COM_DEFINE_SERVER(pl::marlquin2::serverInfo)
