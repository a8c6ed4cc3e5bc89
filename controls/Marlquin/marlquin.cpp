/*
 * Exposes an AAC decoder as a COM control. The shared DecoderControl base supplies the file
 * properties, Decode, Duration and Cancel; this class adds the MP4 test and the table that ties
 * dispatch numbers to members. One server description, built on first use, feeds both the
 * control's constructor and the server macro.
 */
#include "controls/Marlquin/marlquin.h"

#include "controls/common/decoder_control.h"

namespace pl::marlquin {
namespace {

pl::com::Module g_module;
// Declared ahead because the constructor below needs it, while its definition needs the complete
// class.
const pl::com::ServerInfo& serverInfo();

class CMarlquinCtrl final : public pl::codecs::DecoderControl<IMarlquin, CMarlquinCtrl> {
public:
    CMarlquinCtrl() : DecoderControl(serverInfo(), pl::codecs::PercentDecoder::Kind::Aac, kEventProgress) {}

    // Looks at the job's current input on each call, so the answer follows a changed InputFile.
    bool IsMP4() override { return pl::codecs::PercentDecoder::isMp4(job().input); }

    static const pl::com::DispatchTable<CMarlquinCtrl>& dispatchTable() {
        using C = CMarlquinCtrl;
        // Inherited members need the explicit <C>, since their pointers name a base class; IsMP4
        // is declared in C itself, so C is deduced.
        static const pl::com::DispatchTable<C> table{
            pl::com::property<C>(kInputFile, "InputFile", &C::InputFile, &C::SetInputFile),
            pl::com::property<C>(kOutputFile, "OutputFile", &C::OutputFile, &C::SetOutputFile),
            pl::com::method<C>(kDecode, "Decode", &C::Decode),
            pl::com::method<C>(kDuration, "Duration", &C::Duration),
            pl::com::method(kIsMp4, "IsMP4", &C::IsMP4),
            pl::com::method<C>(kCancel, "Cancel", &C::Cancel),
        };
        return table;
    }
};

const pl::com::ServerInfo& serverInfo() {
    // Initialised once, even under concurrent first calls, and the returned reference stays valid
    // afterwards.
    static const pl::com::ServerInfo info = pl::com::controlServerInfo<IMarlquin, CMarlquinCtrl>(g_module, {
        .libId = pl::com::guid("{8B1C4E20-3F6A-4D2B-9E51-7A0C2D4F6B11}"),
        .libName = "MARLQUINLib",
        .libHelp = "Marlquin ActiveX Control module",
        .dispatchName = "_DMarlquin",
        .dispatchHelp = "Dispatch interface for Marlquin Control",
        .eventsIid = kEventsIid,
        .eventsName = "_DMarlquinEvents",
        .eventsHelp = "Event interface for Marlquin Control",
        .events = {{kEventProgress, "Progress", pl::com::InvokeKind::Method}},
        .coclassName = "Marlquin",
        .coclassHelp = "Marlquin Control",
        .clsid = kClsid,
        .progId = kProgId,
        .displayName = "Marlquin Control",
        .propPageClsid = pl::com::guid("{8B1C4E24-3F6A-4D2B-9E51-7A0C2D4F6B11}"),
        .propPageProgId = "MARLQUIN.MarlquinPropPage.1",
        .propPageName = "Marlquin Property Page",
        .aboutCaption = "About Marlquin Control",
        .aboutText = "Marlquin Control, Version 1.0",
    });
    return info;
}

}  // namespace
}  // namespace pl::marlquin

PL_COM_DEFINE_SERVER(pl::marlquin::serverInfo)
